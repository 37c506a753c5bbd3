#include "base/timing.h"
#include "base/workers.h"
#include "net/networkclient.h"
#include "platform/windowmessages.h"
#include "tests/net/nettest.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

// The net tests' main: an event loop for the workers' posted messages, libcurl with its TLS session cache as
// at start-up, and the shared ground.
// No test waits out a pause of the program in real time.
int main(int argc, char** argv)
{
    timing::CTestTimings instantPauses;
    platform::CMessageLoop loop(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    curl_global_init(CURL_GLOBAL_ALL);
    InitOpenSslLocks();
    PrepareNetTestGround();
    const int result = RUN_ALL_TESTS();
    // As the program does at its end: no worker outlives libcurl, and every one is joined.
    RequestWorkersStop();
    WaitForWorkers(std::chrono::seconds(30));
    ReleaseOpenSslLocks();
    curl_global_cleanup();
    return result;
}
