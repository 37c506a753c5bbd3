#pragma once

#include "platform/windowmessages.h"

// An upgrade is only worth downloading where it may be installed: the updater replaces files in the program
// folder, which the package manager owns in a system install (/opt/vlbrowser, whoever runs the program) and
// which another folder may not let the agent write. There the offer is declined: the decision is logged, the
// agent is told in a message box over owner that the administrator installs new versions, and the package
// URL is dropped, so the program goes on as if no upgrade had been offered. True when declined; false, with
// nothing done, for a program folder of the agent's own (a per-user install).
bool DeclineUpgradeThatCannotBeInstalled(platform::WindowHandle owner);
