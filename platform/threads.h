#pragma once

#include <functional>

namespace platform {

// Starts work on a new thread that is never joined. False when the thread cannot be created.
bool StartDetachedThread(std::function<void()> work);

} // namespace platform
