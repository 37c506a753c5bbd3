// The cloud sign-in service's answer and the LAN server's: a sign-in either ends with the call centre's
// endpoints or is refused with a text the agent can read.
// Input: the cloud's answer 0x1E the LAN server's answer (read when the cloud sends the agent there).
#include "net/signinanswer.h"
#include "tests/fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> input = SplitInput(data, size, 2);
    std::string answer = input[0];
    if (!CloudAnswerUsable(answer))
        return 0;
    const std::string version = SignInVersionMarker(answer);
    std::string host;
    if (version == "1") {
        host = LanHost(answer);
        answer = input[1];
        if (!LanAnswerUsable(answer))
            return 0;
    }
    const SSignInAnswer reply = ReadSignInAnswer(answer, version, host);
    if (reply.refused)
        Require(!reply.refusal.empty(), "a refused sign-in tells the agent why");
    else
        Require(!reply.ccip.empty() && !reply.serverPort.empty() && !reply.localPort.empty(),
                "a sign-in succeeds only with the call centre's endpoints");
    return 0;
}
