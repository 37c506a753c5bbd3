#include "platform/installstepend.h"

#include <windows.h>

namespace platform {

void EndProcessAtStep(bool kill)
{
    // A Windows program has no signals: it ends at once, with the exit status a shell gives a program
    // ended by SIGKILL or SIGTERM.
    TerminateProcess(GetCurrentProcess(), kill ? 137 : 143);
}

} // namespace platform
