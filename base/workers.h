#pragma once

#include <chrono>
#include <functional>

// The program's worker threads (version check, package download, sign-in). Each runs on a thread of its
// own and ends with one posted message; the threads are kept so that at shutdown the program can ask them
// to stop and join them within a bound, and none outlives the libraries it uses. Safe from any thread.

// False when no thread could be started, or when the workers have been asked to stop.
bool StartWorker(std::function<void()> work);

// From here on StopRequested() is true, no worker starts, pauses end at once, and transfers that look
// at the flag end at their next report.
void RequestWorkersStop();
bool StopRequested();

// Waits until every worker has ended, up to bound, and joins the ended ones. True when none runs.
bool WaitForWorkers(std::chrono::milliseconds bound);

// Waits for span, or less when a stop is requested meanwhile; true when the whole span passed.
bool WaitUnlessStopped(std::chrono::milliseconds span);

// For tests that stop the workers and then go on: workers may start again.
void AllowWorkersAgain();
