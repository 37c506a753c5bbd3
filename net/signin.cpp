#include "net/signin.h"

#include "base/fileutil.h"
#include "base/messageids.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/textutil.h"
#include "net/networkclient.h"
#include "platform/filesystem.h"
#include "platform/profile.h"
#include "storage/accountstore.h"
#include "storage/appconfig.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <chrono>
#include <thread>

namespace {

constexpr int kAttempts = 3;
constexpr std::chrono::milliseconds kPauseAfterFailedAttempt{1000};

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The version marker of a cloud answer: everything after the first "version=", "0" without one.
std::string VersionMarker(const std::string& answer)
{
    const size_t at = answer.find("version=");
    return at == std::string::npos ? std::string("0") : answer.substr(at + 8);
}

bool CloudAnswerUsable(const std::string& answer)
{
    if (answer.empty())
        return false;
    if (VersionMarker(answer) == "0")
        return Contains(answer, "ccip=") || Contains(answer, "msg=");
    return Contains(answer, "host=");
}

bool LanAnswerUsable(const std::string& answer)
{
    return !answer.empty() && (Contains(answer, "ccip=") || Contains(answer, "code="));
}

// Up to three attempts of the client's request, with a pause after each failed one (the last included).
template <typename Usable> bool PerformWithRetries(NetworkClient& client, std::string& answer, Usable usable)
{
    std::string header;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (client.Perform(answer, header) == 0 && usable(answer))
            return true;
        std::this_thread::sleep_for(kPauseAfterFailedAttempt);
    }
    return false;
}

// The host of a cloud answer that sends the agent to the LAN: from the first "host=" to one character
// before the first "version=".
std::string LanHost(const std::string& answer)
{
    const size_t start = answer.find("host=") + 5;
    const size_t version = answer.find("version=");
    if (version == std::string::npos || version < start + 1)
        return std::string();
    return answer.substr(start, version - 1 - start);
}

std::string ItemValue(const std::string& item)
{
    const size_t equals = item.find('=');
    return equals == std::string::npos ? std::string() : item.substr(equals + 1);
}

void PostResult(const SLoginMembers& login, bool signedIn)
{
    platform::PostMessage(login.window, WM_SIGNIN_DONE, signedIn ? 0 : 1, 0);
}

void Fail(SLoginMembers& login, const std::wstring& error)
{
    login.m_strError = error;
    PostResult(login, false);
}

} // namespace

std::string CloudSignInUrl()
{
    const std::wstring host = AppSetting(g_bDebug ? L"cloud_test_host" : L"cloud_host");
    return "https://" + Utf8FromWide(host) + "/mcall/callcenter/call";
}

std::string PasswordDigest(const std::string& utf8Password)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(utf8Password.data(), utf8Password.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

unsigned SignInThread(std::shared_ptr<SLoginMembers> login)
{
    const std::string companyId = Utf8FromWide(login->m_strCompanyId);
    const std::string loginName = Utf8FromWide(login->m_strLoginName);
    const std::string password = Utf8FromWide(login->m_strPassword);
    const std::string digest = PasswordDigest(password);

    NetworkClient client;
    client.SetUrl(CloudSignInUrl());
    client.SetPostFields(fmt::format("data=companyid={0},loginname={1},password={2},version={3}", companyId, loginName,
                                     digest, g_strSignInVersion));
    std::string answer;
    if (!PerformWithRetries(client, answer, CloudAnswerUsable)) {
        Fail(*login, L"登录时网络错误，请重试！");
        return 0;
    }

    const std::string version = VersionMarker(answer);
    std::string host;
    if (version == "1") {
        host = LanHost(answer);
        client.SetUrl(fmt::format("http://{0}/mcall/callcenter/call", host));
        client.SetPostFields(
            fmt::format("data=companyid={0},loginname={1},password={2}", companyId, loginName, digest));
        if (!PerformWithRetries(client, answer, LanAnswerUsable)) {
            Fail(*login, L"本地登录时网络错误，请重试！");
            return 0;
        }
    }

    std::string msg, ccip, serverPort, localPort;
    for (const std::string& item : SplitString(",", answer)) {
        if (item.empty())
            continue;
        const std::string value = ItemValue(item);
        if (version == "0" && !Contains(item, "error") && Contains(item, "host"))
            host = value;
        if (Contains(item, "msg"))
            msg = value == "'SUCCESS'" ? std::string() : value;
        else if (Contains(item, "ccip"))
            ccip = value;
        else if (Contains(item, "serverport"))
            serverPort = value;
        else if (Contains(item, "localport"))
            localPort = value;
    }

    if (!msg.empty()) {
        Fail(*login, WideFromUtf8(msg));
        return 0;
    }
    if (ccip.empty() || serverPort.empty() || localPort.empty()) {
        Fail(*login, L"获取内网呼叫中心数据发生错误，请重试！");
        return 0;
    }
    const std::wstring saveError =
        SaveAccount(companyId, loginName, password, login->m_bSavePwd ? 1 : 0, login->m_bAutoLogin ? 1 : 0);
    if (!saveError.empty()) {
        Fail(*login, saveError);
        return 0;
    }
    SessionInfo.ccip = ccip;
    SessionInfo.host = host;
    SessionInfo.serverport = serverPort;
    SessionInfo.localport = localPort;
    SessionInfo.companyid = companyId;
    SessionInfo.loginname = loginName;
    SessionInfo.password = password;
    PostResult(*login, true);
    return 0;
}

bool OfflineSignIn(SLoginMembers& login)
{
    const std::wstring path = UserIniPath(login.m_strLoginName);
    if (!FileExists(path))
        return false;
    SessionInfo.ccip = Utf8FromWide(platform::ReadProfileString(path, L"MAIN", L"ccip", L""));
    SessionInfo.host = Utf8FromWide(platform::ReadProfileString(path, L"MAIN", L"localip", L""));
    SessionInfo.serverport = Utf8FromWide(platform::ReadProfileString(path, L"MAIN", L"serverport", L""));
    SessionInfo.localport = Utf8FromWide(platform::ReadProfileString(path, L"MAIN", L"localport", L""));
    SessionInfo.companyid = Utf8FromWide(login.m_strCompanyId);
    SessionInfo.loginname = Utf8FromWide(login.m_strLoginName);
    SessionInfo.password = Utf8FromWide(login.m_strPassword);
    PostResult(login, true);
    return true;
}
