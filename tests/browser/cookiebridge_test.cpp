#include "browser/cookiebridge.h"

#include "base/textutil.h"
#include "tests/browser/browsertestenv.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// The back office of these tests listens on the peer's port, never on 80: the host carries its port.
std::string PeerHost()
{
    return "127.0.0.1:" + std::to_string(PagePeer().Number());
}

// The Cookie header the browser sends to the peer's /cookies page.
QString CookieHeaderSent()
{
    ProfileView view;
    DrainRequests();
    if (!LoadAndWait(&view, PeerUrl(QStringLiteral("/cookies"))))
        return QStringLiteral("<no load>");
    return NextRequest(QStringLiteral("/cookies")).value(QStringLiteral("cookie")).toString();
}

} // namespace

TEST(CookieDomain, IsTheHostWithoutItsPort)
{
    const std::pair<std::string, std::string> rows[] = {
        {"10.1.2.20:8080", "10.1.2.20"},
        {"10.0.0.5", "10.0.0.5"},
        {"backoffice.example:81", "backoffice.example"},
        {"[::1]:8080", "[::1]"},
        {"", ""},
    };
    for (const auto& [host, domain] : rows)
        EXPECT_EQ(CookieDomainOfHost(host), domain) << host;
}

TEST(CookieBridge, ImportedPairsReachABackOfficeOnItsOwnPort)
{
    CookieBridge bridge;
    ASSERT_TRUE(bridge.ImportCookies(PeerHost(), ""));
    // Kept: a, b; skipped: two "=" signs, no "=" at all, the empty piece of the trailing ";".
    ASSERT_TRUE(bridge.ImportCookies(PeerHost(), "a=1;b=2;t=x=y;noeq;"));
    EXPECT_EQ(CookieHeaderSent(), QStringLiteral("a=1; b=2"));

    // A later import replaces the value of a cookie of the same name.
    ASSERT_TRUE(CookieBridge().ImportCookies(PeerHost(), "a=9"));
    EXPECT_EQ(CookieHeaderSent(), QStringLiteral("b=2; a=9"));
}

TEST(CookieBridge, EmptyPairsDeleteEveryCookie)
{
    CookieBridge bridge;
    ASSERT_TRUE(bridge.ImportCookies(PeerHost(), "a=1"));
    ASSERT_TRUE(bridge.ImportCookies("other.example:8080", "o=1"));
    ASSERT_TRUE(bridge.ImportCookies(PeerHost(), ""));
    EXPECT_EQ(CookieHeaderSent(), QString());
    std::string out = "kept";
    EXPECT_FALSE(bridge.ExportCookies(out, "other.example:8080"));
    EXPECT_EQ(out, "kept");
}

TEST(CookieBridge, ExportWritesNetscapeLinesForTheHostWithoutItsPort)
{
    CookieBridge bridge;
    ASSERT_TRUE(bridge.ImportCookies(PeerHost(), ""));
    ASSERT_TRUE(bridge.ImportCookies(PeerHost(), "a=1"));
    // Cookies the back office sets itself, an HttpOnly one among them, are exported too.
    ProfileView view;
    ASSERT_TRUE(LoadAndWait(&view, PeerUrl(QStringLiteral("/setcookie"))));
    ASSERT_TRUE(WaitUntil([]() { return CookieHeaderSent().contains(QStringLiteral("sid=s1")); }));

    const long long before = std::time(nullptr) + 604800;
    std::string out;
    ASSERT_TRUE(bridge.ExportCookies(out, PeerHost()));
    const long long after = std::time(nullptr) + 604800;

    std::vector<std::string> lines = SplitAll("\n", out);
    ASSERT_EQ(lines.back(), "");
    lines.pop_back();
    ASSERT_EQ(lines.size(), 3u) << out;
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        const std::vector<std::string> fields = SplitAll("\t", line);
        ASSERT_EQ(fields.size(), 7u) << line;
        EXPECT_EQ(fields[0], ".127.0.0.1");
        EXPECT_EQ(fields[1], "TRUE");
        EXPECT_EQ(fields[2], "/");
        EXPECT_EQ(fields[3], "FALSE");
        EXPECT_GE(std::stoll(fields[4]), before);
        EXPECT_LE(std::stoll(fields[4]), after);
        EXPECT_EQ(fields[4], SplitAll("\t", lines[0])[4]) << "one expiry per export";
        names.push_back(fields[5] + "=" + fields[6]);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a=1", "lang=zh", "sid=s1"}));
}

TEST(CookieBridge, ExportForAHostWithoutCookiesAppendsNothing)
{
    CookieBridge bridge;
    std::string out = "before";
    EXPECT_FALSE(bridge.ExportCookies(out, "nobody.example:8080"));
    EXPECT_FALSE(bridge.ExportCookies(out, ""));
    EXPECT_EQ(out, "before");
}
