#pragma once

#include "platform/windowmessages.h"

// An upgrade is only worth downloading where it can be installed: the updater replaces files in the program
// folder, which a system install (/opt/vlbrowser) does not let the agent write. There the offer is declined:
// the decision is logged, the agent is told in a message box over owner that the administrator installs
// new versions, and the package URL is dropped, so the program goes on as if no upgrade had been offered.
// True when declined; false, with nothing done, when the program folder is writable.
bool DeclineUpgradeThatCannotBeInstalled(platform::WindowHandle owner);
