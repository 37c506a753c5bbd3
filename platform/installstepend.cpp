/*
 * Raises SIGKILL, which no handler can catch, or SIGTERM, whose handler may return here.
 */
#include "platform/installstepend.h"

#include <csignal>

namespace platform {

void EndProcessAtStep(bool kill)
{
    std::raise(kill ? SIGKILL : SIGTERM);
}

} // namespace platform
