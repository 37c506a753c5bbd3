#pragma once

#include "platform/windowmessages.h"

// What an offered upgrade does, as the setting update says (lockable by the administrator): "auto" (the
// default) downloads and installs it; "notify" tells the agent once in a message box over owner, as a
// system install does, and downloads nothing; "off" only logs it. With notify and off the package URL is
// dropped and the program goes on to the sign-in as if no upgrade had been offered; both are logged.
// True when the offer is declined this way; false, with nothing done, for auto (and for a value that is
// none of the three, which the log names).
bool DeclineUpgradeBySetting(platform::WindowHandle owner);
