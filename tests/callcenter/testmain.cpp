#include "base/processstate.h"
#include "callcenter/dovrinsocket.h"

#include "platform/windowmessages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// The link's tests share the program's one socket, opened here once as the program does after sign-in.
int main(int argc, char** argv)
{
    platform::CMessageLoop loop(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!g_callCenterSocket.Open(0)) {
        std::fprintf(stderr, "cannot open the call-centre socket\n");
        return 1;
    }
    SessionInfo.localport = std::to_string(g_callCenterSocket.LocalPort());
    return RUN_ALL_TESTS();
}
