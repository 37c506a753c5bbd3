#pragma once

#include "platform/installsteps.h"

namespace platform {

// Ends the process for an injected Kill or Terminate fault, the way that system ends a program.
void EndProcessAtStep(EStepFault fault);

} // namespace platform
