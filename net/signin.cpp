/*
 * Signs an agent in through the cloud, through a LAN server the cloud names, or from settings
 * stored earlier, and reports the result to the login window as a message. SignInThread does the
 * blocking exchanges and fills the session inside the shared login object, not the global one.
 * AcceptSignIn later copies that session into SessionInfo. The error text or session is always
 * written before the message is posted, so its handler finds it complete.
 */
#include "net/signin.h"

#include "base/fileutil.h"
#include "base/messageids.h"
#include "base/oplog.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/timing.h"
#include "net/networkclient.h"
#include "net/signinanswer.h"
#include "platform/filesystem.h"
#include "platform/profile.h"
#include "storage/accountstore.h"
#include "storage/appconfig.h"

#include <fmt/format.h>
#include <openssl/evp.h>

namespace {

constexpr int kAttempts = 3;

// Up to three attempts of the client's request, with a pause after each failed one (the last included).
template <typename Usable> bool PerformWithRetries(NetworkClient& client, std::string& answer, Usable usable)
{
    std::string header;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Perform returns 0 for any HTTP status, so an error page also counts as a transfer;
        // usable decides whether the text is an answer at all.
        if (client.Perform(answer, header) == 0 && usable(answer))
            return true;
        timing::Pause(timing::Periods().signInRetryPause);
    }
    return false;
}

void PostResult(const SLoginMembers& login, bool signedIn)
{
    // The message carries only 0 for success or 1 for failure; the details are in the login
    // object.
    platform::PostMessage(login.window, WM_SIGNIN_DONE, signedIn ? 0 : 1, 0);
}

void Fail(SLoginMembers& login, const std::wstring& error)
{
    login.m_strError = error;
    PostResult(login, false);
}

// One line of the operations log per sign-in attempt: who, which road, what came of it. Never the
// password or its digest.
void LogSignIn(const SLoginMembers& login, const wchar_t* road, const std::wstring& outcome)
{
    OpLog(L"sign-in of %s/%s %s: %s", login.m_strCompanyId, login.m_strLoginName, road, outcome);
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
    // A failed digest gives an empty string, which callers can tell from a real one: MD5 always
    // yields 32 hex digits.
    if (EVP_Digest(utf8Password.data(), utf8Password.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half of the byte first: 0x3A becomes "3a".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

// Holding the login by shared_ptr keeps it alive while the exchanges run, even if other holders
// let go of it. The return value is 0 on every path; the outcome travels by PostResult alone.
unsigned SignInThread(const std::shared_ptr<SLoginMembers>& login)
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
    const wchar_t* road = L"through the cloud";
    // Three attempts that fail here end the sign-in; the LAN server is known only from the cloud's
    // answer.
    if (!PerformWithRetries(client, answer, CloudAnswerUsable)) {
        LogSignIn(*login, road, L"failed, no usable answer from " + WideFromUtf8(CloudSignInUrl()));
        Fail(*login, L"登录时网络错误，请重试！");
        return 0;
    }

    const std::string version = SignInVersionMarker(answer);
    std::string host;
    // Marker "1" means the cloud's answer only points to the LAN server, which then decides. With
    // any other marker the cloud's answer itself is read below.
    if (version == "1") {
        // Taken out now, because the second exchange overwrites answer.
        host = LanHost(answer);
        road = L"through the call centre's LAN server";
        client.SetUrl(fmt::format("http://{0}/mcall/callcenter/call", host));
        client.SetPostFields(
            fmt::format("data=companyid={0},loginname={1},password={2}", companyId, loginName, digest));
        if (!PerformWithRetries(client, answer, LanAnswerUsable)) {
            LogSignIn(*login, road, L"failed, no usable answer from " + WideFromUtf8(host));
            Fail(*login, L"本地登录时网络错误，请重试！");
            return 0;
        }
    }

    // version and host still come from the cloud's answer, while answer may by now be the LAN
    // server's.
    const SSignInAnswer reply = ReadSignInAnswer(answer, version, host);
    if (reply.refused) {
        LogSignIn(*login, road, L"refused: " + reply.refusal);
        Fail(*login, reply.refusal);
        return 0;
    }
    // Stored before success is reported: an account that cannot be saved makes the whole sign-in
    // fail, though the server accepted it.
    const std::wstring saveError =
        SaveAccount(companyId, loginName, password, login->m_bSavePwd ? 1 : 0, login->m_bAutoLogin ? 1 : 0);
    if (!saveError.empty()) {
        LogSignIn(*login, road, L"failed, the account could not be stored: " + saveError);
        Fail(*login, saveError);
        return 0;
    }
    // Filled only after every check has passed, so a failed attempt leaves the session untouched.
    login->m_session.ccip = reply.ccip;
    login->m_session.host = reply.host;
    login->m_session.serverport = reply.serverPort;
    login->m_session.localport = reply.localPort;
    login->m_session.companyid = companyId;
    login->m_session.loginname = loginName;
    login->m_session.password = password;
    LogSignIn(*login, road,
              FormatPrintf(L"signed in, call centre %s:%s, local port %s, back office %s",
                           {WideFromUtf8(reply.ccip), WideFromUtf8(reply.serverPort), WideFromUtf8(reply.localPort),
                            WideFromUtf8(reply.host)}));
    PostResult(*login, true);
    return 0;
}

// Returns false without posting a message or setting an error text, so the caller must handle that
// case itself; on true the window has been sent the same success message as after an online
// sign-in.
bool OfflineSignIn(SLoginMembers& login)
{
    const wchar_t* road = L"offline (the cloud was unreachable at the version check)";
    const std::wstring path = UserIniPath(login.m_strLoginName);
    // A settings file that cannot be opened (a folder of that name, say) is no record of an earlier sign-in.
    std::string settings;
    // The text read into settings is not used; the read only proves that the file opens. The
    // values come from the profile calls below, which give an empty string for a missing key.
    if (!FileExists(path) || !ReadWholeFile(Utf8FromWide(path), settings)) {
        LogSignIn(login, road, L"refused, no settings of an earlier sign-in of this user on this machine");
        return false;
    }
    login.m_session.ccip = Utf8FromWide(platform::ReadProfileString(path, L"MAIN", L"ccip", L""));
    // The back office host is stored under the key localip.
    login.m_session.host = Utf8FromWide(platform::ReadProfileString(path, L"MAIN", L"localip", L""));
    login.m_session.serverport = Utf8FromWide(platform::ReadProfileString(path, L"MAIN", L"serverport", L""));
    login.m_session.localport = Utf8FromWide(platform::ReadProfileString(path, L"MAIN", L"localport", L""));
    login.m_session.companyid = Utf8FromWide(login.m_strCompanyId);
    login.m_session.loginname = Utf8FromWide(login.m_strLoginName);
    login.m_session.password = Utf8FromWide(login.m_strPassword);
    LogSignIn(login, road,
              FormatPrintf(L"signed in from the stored settings, call centre %s:%s, back office %s",
                           {WideFromUtf8(login.m_session.ccip), WideFromUtf8(login.m_session.serverport),
                            WideFromUtf8(login.m_session.host)}));
    PostResult(login, true);
    return true;
}

void AcceptSignIn(const SLoginMembers& login)
{
    // These two fields belong to the running session and are not set by either sign-in road, so
    // they are saved across the assignment, which would otherwise replace them with the login's
    // values.
    const std::string phone = SessionInfo.phone;
    const std::string fenji = SessionInfo.fenji;
    SessionInfo = login.m_session;
    SessionInfo.phone = phone;
    SessionInfo.fenji = fenji;
}
