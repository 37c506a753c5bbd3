/*
 * Signs an agent in at a back office and collects what the session yields: the start page, the
 * cookies and the phone numbers. Requests go through one client that holds its form fields and
 * cookie lines between calls, so each step sets its own fields first. The entry page has to come
 * first, because its cookies are loaded into the client for both forms. The client writes received
 * cookies to the working cookie file, and CookiePairs reads them back from there.
 */
#include "net/backofficesignin.h"

#include "base/fileutil.h"
#include "base/oplog.h"
#include "base/textconv.h"
#include "base/textutil.h"
#include "base/timing.h"
#include "base/workers.h"
#include "net/cookiedomain.h"
#include "net/httpstatus.h"
#include "net/jsonbody.h"
#include "platform/filesystem.h"

#include <fmt/format.h>
#include <json/json.h>

namespace {

constexpr int kAttempts = 3;

// The text of a top-level member; empty for a body that is not a JSON object or a member that is
// missing or not a text.
std::string JsonText(const Json::Value& root, const char* member)
{
    // Looking up a name in a JSON array or number makes jsoncpp throw, so such a body ends here.
    if (!root.isObject())
        return std::string();
    const Json::Value& value = root[member];
    return value.isString() ? value.asString() : std::string();
}

} // namespace

std::string UrlEncode(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        // A char may be signed, and a negative one shifted right would index before the digits;
        // byte C3 must give 12 and 3, so "%C3".
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == ' ') {
            encoded += '+';
        } else if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                   byte == '-' || byte == '.' || byte == '_') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0x0F];
        }
    }
    return encoded;
}

std::string BuildCookiePairs(const std::string& cookieText, const std::string& host)
{
    std::string pairs;
    if (cookieText.empty() || host.empty())
        return pairs;
    const std::string domain = CookieDomainOfHost(host);
    for (const std::string& line : SplitString("\n", cookieText)) {
        if (line.find(domain) == std::string::npos)
            continue;
        const std::vector<std::string> fields = SplitString("\t", line);
        if (fields.size() < 7)
            continue;
        const std::string name = TrimSpace(fields[5]);
        std::string value = TrimSpace(fields[6]);
        // Keeps a single "=" between name and value: name "x" with value "a=b" gives "x=a%3Db".
        ReplaceAll("=", "%3D", value);
        if (name.empty() || value.empty())
            continue;
        if (!pairs.empty())
            pairs += ';';
        pairs += name + "=" + value;
    }
    return pairs;
}

std::string GotoUrlOfAnswer(const std::string& body)
{
    if (body.find("gotourl") == std::string::npos)
        return std::string();
    return JsonText(ParseJsonBody(body), "gotourl");
}

bool ReadUserPhoneAnswer(const std::string& body, SUserPhone& numbers)
{
    if (body.find("phone") == std::string::npos)
        return false;
    const Json::Value root = ParseJsonBody(body);
    // From here all four texts are overwritten, with an empty text for a member that is missing or
    // not a string.
    numbers.phone = JsonText(root, "phone");
    numbers.fenji = JsonText(root, "fenji");
    numbers.userId = JsonText(root, "user_id");
    numbers.seatId = JsonText(root, "seat_id");
    return true;
}

std::string StartPageUrl(const std::string& host, std::string startPage)
{
    if (!startPage.empty() && startPage[0] == '/')
        startPage.erase(0, 1);
    return fmt::format("http://{0}/{1}", host, startPage);
}

CBackOfficeSignIn::CBackOfficeSignIn(const std::string& host, const std::string& cookieFilePath)
    : m_strHost(host), m_strCookieFile(cookieFilePath)
{
    // The file name also switches on the client's cookie handling; without one Perform neither
    // loads nor captures cookies.
    m_client.SetCookieFile(m_strCookieFile);
    KeepCookieFilePrivate();
}

void CBackOfficeSignIn::KeepCookieFilePrivate() const
{
    // The file holds the back-office session: whatever an earlier run left there is kept, but only its
    // owner may read it.
    std::string text;
    ReadWholeFile(m_strCookieFile, text);
    WritePrivateFile(m_strCookieFile, text);
}

std::string CBackOfficeSignIn::Request(const std::string& url)
{
    m_client.SetUrl(url);
    std::string body;
    std::string header;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (m_attemptHook)
            m_attemptHook(attempt);
        const std::int32_t result = m_client.Perform(body, header);
        // Perform leaves only the last header block of a redirect chain, so a 302 that led to a
        // 200 counts as success. An empty body is retried even with status 200.
        if (result == 0 && !body.empty() && IsOkAnswer(header))
            break;
        // A pause cut short means the program is ending: no attempt more.
        if (!timing::Pause(timing::Periods().backOfficeRetryPause))
            break;
    }
    // After failed attempts this may be empty or an error page, so callers look for the member
    // they need.
    return body;
}

std::string CBackOfficeSignIn::CredentialsForm(const std::string& loginName, const std::string& password) const
{
    // Unencoded, an "&" in a password would start a new field; "a&b" is sent as "a%26b".
    return fmt::format("username={0}&password={1}", UrlEncode(loginName), UrlEncode(password));
}

void CBackOfficeSignIn::OpenEntryPage()
{
    // Empty fields make Perform send a GET instead of a POST.
    m_client.SetPostFields(std::string());
    Request(fmt::format("http://{0}/", m_strHost));
    std::string lines;
    // Read only after the request, since Perform writes the received cookies to this file.
    ReadWholeFile(m_strCookieFile, lines);
    m_client.SetCookieLines(lines);
}

std::string CBackOfficeSignIn::SignIn(const std::string& loginName, const std::string& password)
{
    m_client.SetPostFields(CredentialsForm(loginName, password));
    std::string startPage = GotoUrlOfAnswer(Request(fmt::format("http://{0}/admin/login/checklogin", m_strHost)));
    // The start page without its query, which may carry a session token.
    if (startPage.empty() && StopRequested())
        OpLog(L"back-office sign-in of %s at %s: given up, the program ends", WideFromUtf8(loginName),
              WideFromUtf8(m_strHost));
    else if (startPage.empty())
        OpLog(L"back-office sign-in of %s at %s: refused, the answer names no start page", WideFromUtf8(loginName),
              WideFromUtf8(m_strHost));
    else
        OpLog(L"back-office sign-in of %s at %s: signed in, start page %s", WideFromUtf8(loginName),
              WideFromUtf8(m_strHost), WideFromUtf8(startPage.substr(0, startPage.find('?'))));
    return startPage;
}

std::string CBackOfficeSignIn::CookiePairs() const
{
    // Read from the file, not the client, whose lines still date from the entry page.
    std::string text;
    ReadWholeFile(m_strCookieFile, text);
    return BuildCookiePairs(text, m_strHost);
}

bool CBackOfficeSignIn::QueryUserPhone(const std::string& loginName, const std::string& password, SUserPhone& numbers)
{
    m_client.SetPostFields(CredentialsForm(loginName, password));
    return ReadUserPhoneAnswer(Request(fmt::format("http://{0}/api/userinfo/userphone", m_strHost)), numbers);
}
