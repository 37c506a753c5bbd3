#pragma once

// How an injected Kill or Terminate fault of the installation's steps ends the process: the way that system
// ends a program. One form per system.
namespace platform {

// kill: at once, as SIGKILL does; otherwise as the end of the desktop session does.
void EndProcessAtStep(bool kill);

} // namespace platform
