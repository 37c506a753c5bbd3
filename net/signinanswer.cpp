/*
 * Reads the sign-in answers by plain substring search, keeping no state between calls. The version
 * marker of the cloud answer picks the road: with "0" that answer carries the endpoints itself,
 * with "1" LanHost takes the LAN server from it and that server's answer decides. ReadSignInAnswer
 * turns the deciding answer into endpoints or a refusal text.
 */
#include "net/signinanswer.h"

#include "base/textconv.h"
#include "base/textutil.h"

namespace {

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

std::string ItemValue(const std::string& item)
{
    const size_t equals = item.find('=');
    return equals == std::string::npos ? std::string() : item.substr(equals + 1);
}

} // namespace

std::string SignInVersionMarker(const std::string& answer)
{
    const size_t at = answer.find("version=");
    return at == std::string::npos ? std::string("0") : answer.substr(at + 8);
}

bool CloudAnswerUsable(const std::string& answer)
{
    if (answer.empty())
        return false;
    if (SignInVersionMarker(answer) == "0")
        return Contains(answer, "ccip=") || Contains(answer, "msg=");
    return Contains(answer, "host=");
}

bool LanAnswerUsable(const std::string& answer)
{
    return !answer.empty() && (Contains(answer, "ccip=") || Contains(answer, "code="));
}

std::string LanHost(const std::string& answer)
{
    const size_t host = answer.find("host=");
    const size_t version = answer.find("version=");
    // For "host=lan1,version=1" host is 0 and version 10, so 10 - 1 - 5 = 4 characters, "lan1",
    // are taken. Below host + 6 there is no room for the separator, and the unsigned length would
    // wrap around.
    if (host == std::string::npos || version == std::string::npos || version < host + 6)
        return std::string();
    return answer.substr(host + 5, version - 1 - (host + 5));
}

SSignInAnswer ReadSignInAnswer(const std::string& answer, const std::string& version, const std::string& lanHost)
{
    SSignInAnswer result;
    result.host = lanHost;
    std::string msg;
    for (const std::string& item : SplitString(",", answer)) {
        if (item.empty())
            continue;
        const std::string value = ItemValue(item);
        // Only version "0" may replace lanHost, and an item containing "error" never does.
        if (version == "0" && !Contains(item, "error") && Contains(item, "host"))
            result.host = value;
        // The single quotes are part of the compared value. The last msg item counts, so a later
        // 'SUCCESS' clears an earlier message.
        if (Contains(item, "msg"))
            msg = value == "'SUCCESS'" ? std::string() : value;
        else if (Contains(item, "ccip"))
            result.ccip = value;
        else if (Contains(item, "serverport"))
            result.serverPort = value;
        else if (Contains(item, "localport"))
            result.localPort = value;
    }
    if (!msg.empty()) {
        result.refused = true;
        // A message that does not come out as text (a zero byte first, say) must not give an empty box.
        result.refusal = WideFromUtf8(msg);
        if (result.refusal.empty())
            result.refusal = version == "1" ? L"本地登录时网络错误，请重试！" : L"登录时网络错误，请重试！";
    } else if (result.ccip.empty() || result.serverPort.empty() || result.localPort.empty()) {
        // These three values are required; a missing host alone does not refuse.
        result.refused = true;
        result.refusal = L"获取内网呼叫中心数据发生错误，请重试！";
    }
    return result;
}
