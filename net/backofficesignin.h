#pragma once

#include "net/networkclient.h"

#include <functional>
#include <string>

// Form encoding of one value: a space becomes "+", A-Z a-z 0-9 and "-", ".", "_" stay, every other byte
// (UTF-8 bytes of non-ASCII text included) becomes "%" and two upper-case hexadecimal digits.
std::string UrlEncode(const std::string& text);

// The name=value pairs ("a=1;b=2") of the cookie-file lines that mention host (without its port, as
// cookie files name hosts) anywhere, for the browser's cookie import. Lines with fewer than seven tab-separated fields,
// or an empty name or value, are left out; "=" inside a value is written as %3D.
std::string BuildCookiePairs(const std::string& cookieText, const std::string& host);

// The agent's numbers from the back office's user-phone query.
struct SUserPhone
{
    std::string phone;
    std::string fenji;
    std::string userId;
    std::string seatId;
};

// The "gotourl" text of the sign-in form's answer; empty when the answer does not name one (wrong
// credentials, no answer, not JSON, not a text).
std::string GotoUrlOfAnswer(const std::string& body);
// The numbers of the user-phone query's answer. False when the answer does not contain "phone": then
// numbers is left as it was.
bool ReadUserPhoneAnswer(const std::string& body, SUserPhone& numbers);

// The HTTP side of the back-office sign-in, in the order the agent's session runs it: the entry page (for
// its cookies), the sign-in form, the user-phone query. One object per sign-in, used by one thread at a
// time. Each request is tried up to three times, with a 1000 ms pause after every attempt that fails (the
// last one included); the sequence then goes on with the last attempt's answer. When the program asks its
// workers to stop, no further attempt starts. The working cookie file keeps the session's cookies
// between the requests and is readable by its owner only.
class CBackOfficeSignIn
{
public:
    // Told the number (1 to 3) of every attempt before it starts, on the requesting thread.
    using AttemptHook = std::function<void(int attempt)>;

    CBackOfficeSignIn(const std::string& host, const std::string& cookieFilePath);

    void SetAttemptHook(AttemptHook hook) { m_attemptHook = std::move(hook); }

    // GET "http://<host>/", then takes the working cookie file's lines for the two form requests.
    void OpenEntryPage();
    // POST the credentials to "/admin/login/checklogin"; the answer's "gotourl" text, or empty when the
    // answer does not name one (wrong credentials, no answer, not JSON, not a text).
    std::string SignIn(const std::string& loginName, const std::string& password);
    // The pairs of the working cookie file for the host, as it stands after the sign-in.
    std::string CookiePairs() const;
    // POST the credentials to "/api/userinfo/userphone". False when the answer does not contain "phone":
    // then numbers is left as it was.
    bool QueryUserPhone(const std::string& loginName, const std::string& password, SUserPhone& numbers);

private:
    // One request with its three attempts; the body of the last attempt.
    std::string Request(const std::string& url);
    std::string CredentialsForm(const std::string& loginName, const std::string& password) const;
    void KeepCookieFilePrivate() const;

    NetworkClient m_client;
    AttemptHook m_attemptHook;
    std::string m_strHost;
    std::string m_strCookieFile;
};

// "http://<host>/<start page>", one leading "/" of the start page text dropped.
std::string StartPageUrl(const std::string& host, std::string startPage);
