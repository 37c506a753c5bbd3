/*
 * Asks the update service once whether this version may run and turns the answer into one of the
 * VERSION_ results. CheckVersionThread prepares TLS, sends the request, lets DecideVersionCheck
 * judge the answer, logs the outcome and posts it to the window. The decision also leaves its
 * details in g_bOnline and g_strUpdateUrl, which the log reads, so logging has to follow deciding.
 * The post comes last, when both are settled.
 */
#include "net/versioncheck.h"

#include "base/messageids.h"
#include "base/oplog.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/timing.h"
#include "net/httpstatus.h"
#include "net/jsonbody.h"
#include "net/networkclient.h"
#include "net/sharedtls.h"
#include "platform/filesystem.h"
#include "platform/threads.h"
#include "storage/appconfig.h"

#include <fmt/format.h>
#include <json/json.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Reads a number the way atoi does: blanks, an optional sign, digits; 0 when there are none.
int AtoiText(const std::string& text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // Where long is wider than int, a plain cast would wrap: "3000000000" would turn negative and,
    // as a min_version, read as too low. It is held at INT_MAX instead.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// A member read as text: absent or null is the empty text. False when it is there but not a string.
bool ReadTextMember(const Json::Value& object, const char* name, std::string& text)
{
    text.clear();
    if (!object.isObject() || !object.isMember(name) || object[name].isNull())
        return true;
    // A bare JSON number is refused too: "code": 200 fails here, while "code": "200" is accepted.
    if (!object[name].isString())
        return false;
    text = object[name].asString();
    return true;
}

bool TestMarkerPresent()
{
    FILE* marker = platform::OpenFile(Utf8FromWide(AppSetting(L"test_marker")), "rb");
    if (!marker)
        return false;
    std::fclose(marker);
    return true;
}

// The outcome for the operations log.
void LogVersionCheck(int decision, std::int32_t performResult, const std::string& url)
{
    const std::wstring at = WideFromUtf8(url);
    // An unreachable service also gives VERSION_OK, so g_bOnline has to be tested before the plain
    // VERSION_OK branch.
    if (decision == VERSION_OK && !g_bOnline)
        OpLog(L"version check at %s: the update service could not be reached (result %d): the agent goes on offline",
              at, static_cast<int>(performResult));
    else if (decision == VERSION_OK)
        OpLog(L"version check at %s: version %s may be used", at, WideFromUtf8(g_version));
    else if (decision == VERSION_UPGRADE)
        OpLog(L"version check at %s: an upgrade is required, package %s", at, WideFromUtf8(g_strUpdateUrl));
    else if (decision == VERSION_TOO_LOW)
        OpLog(L"version check at %s: version %s is below the minimum: the program ends", at, WideFromUtf8(g_version));
    else
        OpLog(L"version check at %s: the answer could not be used: the program ends", at);
}

} // namespace

std::string VersionCheckUrl()
{
    const std::wstring host = AppSetting(g_bDebug ? L"cloud_test_host" : L"cloud_host");
    return "https://" + Utf8FromWide(host) + "/mupdate/update/update";
}

std::string VersionCheckBody()
{
    return fmt::format("version_code={0}&device_type={1}&is_test={2}", g_version, 8, TestMarkerPresent() ? 1 : 0);
}

int DecideVersionCheck(std::int32_t performResult, const std::string& header, const std::string& body)
{
    // A failed transfer or a header that IsOkAnswer turns down does not stop the agent: the result
    // is VERSION_OK with g_bOnline cleared. Nothing here sets g_bOnline back to true.
    if (performResult != 0 || !IsOkAnswer(header)) {
        g_bOnline = false;
        return VERSION_OK;
    }
    // From here on the service has answered, so unusable content fails the check instead of
    // counting as offline.
    if (body.empty())
        return VERSION_CHECK_FAILED;

    const Json::Value root = ParseJsonBody(body);
    std::string code, message, status, minVersion, updateUrl;
    if (!ReadTextMember(root, "code", code) || !ReadTextMember(root, "message", message) ||
        !ReadTextMember(root, "status", status) || !ReadTextMember(root, "min_version", minVersion))
        return VERSION_CHECK_FAILED;
    // An absent or null content is accepted at this point; the missing URL matters only if status
    // asks for an upgrade.
    if (root.isObject() && root.isMember("content") && !root["content"].isNull()) {
        if (!root["content"].isObject() || !ReadTextMember(root["content"], "update_url", updateUrl))
            return VERSION_CHECK_FAILED;
    }

    // Absent members read as 0. A missing code therefore fails here, while a missing min_version
    // passes the next test and a missing status means no upgrade.
    if (AtoiText(code) != 200)
        return VERSION_CHECK_FAILED;
    // Only the sign counts: "-1" ends the program, "0" or "5" does not. It is tested before
    // status, so a version that is too low is never offered an upgrade.
    if (AtoiText(minVersion) < 0)
        return VERSION_TOO_LOW;
    if (AtoiText(status) == 0)
        return VERSION_OK;
    if (updateUrl.empty())
        return VERSION_CHECK_FAILED;
    // The package is installed and run by the updater: it must come over verified HTTPS.
    if (!IsHttpsUrl(updateUrl) && AppSetting(L"update_allow_http") != L"1")
        return VERSION_CHECK_FAILED;
    // Stored only once every test has passed, so a refused answer leaves the earlier value
    // untouched.
    g_strUpdateUrl = updateUrl;
    return VERSION_UPGRADE;
}

unsigned CheckVersionThread(platform::WindowHandle window)
{
    // The trust store and the TLS library are made ready during the wait, off the request's path; on
    // this thread after it when no thread can be had.
    std::thread tls;
    const bool preparing = platform::StartThread(tls, PrepareTls);
    timing::Pause(timing::Periods().versionCheckWait);
    // The join makes TLS ready before the request, and a std::thread that is still joinable when
    // destroyed would terminate the program.
    if (preparing)
        tls.join();
    else
        PrepareTls();
    NetworkClient client;
    client.SetUrl(VersionCheckUrl());
    client.SetPostFields(VersionCheckBody());
    std::string body, header;
    const std::int32_t result = client.Perform(body, header);
    const int decision = DecideVersionCheck(result, header, body);
    LogVersionCheck(decision, result, VersionCheckUrl());
    platform::PostMessage(window, WM_CHECK_VERSION_DONE, static_cast<std::uintptr_t>(decision), 0);
    return 0;
}
