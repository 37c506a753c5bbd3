/*
 * Checks the back-office sign-in at two levels: tables of inputs for the text helpers, then
 * sign-ins over HTTP against a peer process that the test starts. A full sign-in runs in order:
 * entry page, login, then the query for the user's numbers. The working cookie file ties these
 * steps together, since the session received in one step is sent with the next and read back as
 * cookie pairs. Pauses between attempts go to test timings, so retries are counted rather than
 * waited for.
 */
#include "net/backofficesignin.h"

#include "base/fileutil.h"
#include "base/timing.h"
#include "platform/filesystem.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

namespace {

struct EncodeCase
{
    const char* name;
    std::string text;
    std::string encoded;
};

TEST(UrlEncode, FormEncodingOfEveryByteClass)
{
    // Escaping works on UTF-8 bytes, not characters: the one character 张 is the bytes E5 BC A0 and
    // becomes three escapes.
    const EncodeCase cases[] = {
        {"letters digits and -._ stay", "Az09-._", "Az09-._"},
        {"space becomes plus", "agent 01", "agent+01"},
        {"reserved characters are escaped", "a&b=c+d%", "a%26b%3Dc%2Bd%25"},
        {"tilde and slash are escaped", "~/", "%7E%2F"},
        {"non-ASCII as upper-case UTF-8 bytes", "张", "%E5%BC%A0"},
        {"control bytes", std::string("\n\x01", 2), "%0A%01"},
        {"empty", "", ""},
    };
    for (const EncodeCase& c : cases)
        EXPECT_EQ(UrlEncode(c.text), c.encoded) << c.name;
}

struct PairsCase
{
    const char* name;
    std::string text;
    std::string host;
    std::string pairs;
};

TEST(BuildCookiePairs, PicksTheHostsCookiesFromCookieFileLines)
{
    // A cookie line has seven tab-separated fields, the last two being name and value. The
    // #HttpOnly_ prefix marks a cookie, not a comment, so such a line must still count. An "="
    // inside a value is escaped, which leaves the first plain "=" of a pair as the separator:
    // x=y== becomes sid=x%3Dy%3D%3D.
    const std::string a = "127.0.0.1\tFALSE\t/\tFALSE\t0\ta\t1\n";
    const std::string b = "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tx=y==\n";
    const std::string other = "10.0.0.9\tFALSE\t/\tFALSE\t0\tforeign\t9\n";
    const PairsCase cases[] = {
        {"pairs joined by semicolons", a + b, "127.0.0.1", "a=1;sid=x%3Dy%3D%3D"},
        {"line of another host left out", a + other, "127.0.0.1", "a=1"},
        {"host with a port matches the lines of its bare host", a + b, "127.0.0.1:8080", "a=1;sid=x%3Dy%3D%3D"},
        {"fewer than seven fields skipped", "127.0.0.1\tFALSE\t/\tFALSE\t0\tname\n" + a, "127.0.0.1", "a=1"},
        {"blanks around name and value removed", "127.0.0.1\tF\t/\tF\t0\t n \t v \n", "127.0.0.1", "n=v"},
        {"empty value skipped", "127.0.0.1\tF\t/\tF\t0\tn\t \n" + a, "127.0.0.1", "a=1"},
        {"empty text", "", "127.0.0.1", ""},
        {"empty host", a, "", ""},
    };
    for (const PairsCase& c : cases)
        EXPECT_EQ(BuildCookiePairs(c.text, c.host), c.pairs) << c.name;
}

TEST(StartPageUrl, DropsOneLeadingSlash)
{
    EXPECT_EQ(StartPageUrl("10.0.0.5", "admin/index"), "http://10.0.0.5/admin/index");
    EXPECT_EQ(StartPageUrl("10.0.0.5", "/admin/index"), "http://10.0.0.5/admin/index");
    // One slash is dropped and one is put in by the join, so "//admin" keeps two.
    EXPECT_EQ(StartPageUrl("10.0.0.5:8080", "//admin"), "http://10.0.0.5:8080//admin");
}

// Reads the peer's event lines until one holds wanted; that line is left in line.
bool WaitForEvent(PeerProcess& peer, const std::string& wanted, std::string& line)
{
    // Lines passed over are used up, so waits on one peer must follow the order in which it
    // reports its events.
    while (peer.ReadLine(line, 20))
        if (line.find(wanted) != std::string::npos)
            return true;
    return false;
}

class BackOfficeSignInTest : public ::testing::Test
{
protected:
    // The peer's port is part of the host here, while cookie lines carry the bare address;
    // matching has to ignore the port.
    std::string Host(PeerProcess& peer) const { return "127.0.0.1:" + std::to_string(peer.Number()); }
    TempDir m_dir;
    timing::CTestTimings m_instantPauses; // no test waits out the retry pauses in real time
};

TEST_F(BackOfficeSignInTest, SignsInSendsTheEntryCookieAndQueriesThePhone)
{
    PeerProcess peer(PeerScript("backoffice_peer.py"),
                     {"--user", "agent 张", "--password", "p&ss=1", "--phone", "", "--fenji", "8001"});
    ASSERT_TRUE(peer.Ready());
    const std::string cookieFile = m_dir.File("temp_cookie_ff.cookie");
    CBackOfficeSignIn signIn(Host(peer), cookieFile);

    // The entry page comes first because its session cookie must go out with the login request,
    // which the peer confirms as session_sent.
    signIn.OpenEntryPage();
    EXPECT_EQ(signIn.SignIn("agent 张", "p&ss=1"), "/admin/index");
    std::string line;
    ASSERT_TRUE(WaitForEvent(peer, "\"checklogin\"", line));
    EXPECT_NE(line.find("\"session_sent\": true"), std::string::npos) << line;
    // The "&" and "=" of the password must arrive escaped, or p&ss=1 would split into a second
    // form field.
    EXPECT_NE(line.find("username=agent+%E5%BC%A0&password=p%26ss%3D1"), std::string::npos) << line;

    // The session set at sign-in replaces the entry page's, "=" of its value written as %3D.
    const std::string pairs = signIn.CookiePairs();
    EXPECT_EQ(pairs.rfind("BOSESSID=s", 0), 0u) << pairs;
    EXPECT_NE(pairs.find("%3D%3D"), std::string::npos) << pairs;
    // Pairs are joined by semicolons, so none here means a single cookie: the old session was
    // replaced, not kept beside the new one.
    EXPECT_EQ(pairs.find(';'), std::string::npos) << pairs;

    unsigned mode = 0;
    ASSERT_TRUE(platform::FilePermissions(cookieFile, mode));
    // The file holds a live session, so only its owner may read or write it.
    EXPECT_EQ(mode & 0777, 0600u);

    SUserPhone numbers;
    // The peer was started with an empty phone, so the query must succeed on an answer whose phone
    // is empty.
    ASSERT_TRUE(signIn.QueryUserPhone("agent 张", "p&ss=1", numbers));
    EXPECT_EQ(numbers.phone, "");
    EXPECT_EQ(numbers.fenji, "8001");
    EXPECT_EQ(numbers.userId, "17");
    EXPECT_EQ(numbers.seatId, "305");
}

TEST_F(BackOfficeSignInTest, WrongPasswordNamesNoStartPageAndNoPhone)
{
    PeerProcess peer(PeerScript("backoffice_peer.py"));
    ASSERT_TRUE(peer.Ready());
    CBackOfficeSignIn signIn(Host(peer), m_dir.File("temp_cookie_ff.cookie"));
    signIn.OpenEntryPage();
    EXPECT_EQ(signIn.SignIn("agent01", "wrong"), "");
    // Filled beforehand so that a failed query which cleared the caller's numbers would show.
    SUserPhone numbers{"kept", "kept", "kept", "kept"};
    EXPECT_FALSE(signIn.QueryUserPhone("agent01", "wrong", numbers));
    EXPECT_EQ(numbers.phone, "kept");
    EXPECT_EQ(numbers.seatId, "kept");
}

TEST_F(BackOfficeSignInTest, ThirdAttemptAfterTwoServerErrorsSignsIn)
{
    PeerProcess peer(PeerScript("backoffice_peer.py"), {"--fail-checklogin", "2"});
    ASSERT_TRUE(peer.Ready());
    CBackOfficeSignIn signIn(Host(peer), m_dir.File("temp_cookie_ff.cookie"));
    signIn.OpenEntryPage();
    // Made after the entry page is opened, so the pauses it records are those of the sign-in
    // alone.
    timing::CTestTimings timings;
    EXPECT_EQ(signIn.SignIn("agent01", "demo123"), "/admin/index");
    // One pause of a second after each failed attempt.
    EXPECT_EQ(timings.Pauses(), std::vector<timing::Milliseconds>(2, std::chrono::seconds(1)));
}

// A back office that answers with what no back office should: the sign-in ends as for an answer without
// a start page, the numbers stay empty, and nothing ends the program.
TEST_F(BackOfficeSignInTest, HostileAnswersAreAnswersThatCannotBeRead)
{
    // The arrays are opened and never closed, so a reader that goes one call deeper per bracket
    // meets 1,000 levels before the text ends.
    const std::string nested = std::string(1000, '[');
    struct Row
    {
        const char* name;
        std::string checklogin;
        std::string userphone;
    };
    // The route's value is itself JSON whose body is a string, hence the escaped quotes inside. In
    // the second row the damage comes after a readable start: the peer sends {"phone": "1",
    // "fenji": [[[ and so on.
    const Row rows[] = {
        {"1,000 nested arrays", R"({"body": ")" + nested + R"("})", R"({"body": ")" + nested + R"("})"},
        {"nesting inside the wanted member", R"({"body": "{\"gotourl\": )" + nested + R"("})",
         R"({"body": "{\"phone\": \"1\", \"fenji\": )" + nested + R"("})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PeerProcess peer(PeerScript("http_behaviour_peer.py"), {"--quiet", "--route", R"(/={"body": "entry"})",
                                                                "--route", "/admin/login/checklogin=" + row.checklogin,
                                                                "--route", "/api/userinfo/userphone=" + row.userphone});
        ASSERT_TRUE(peer.Ready());
        CBackOfficeSignIn signIn(Host(peer), m_dir.File("temp_cookie_ff.cookie"));
        signIn.OpenEntryPage();
        EXPECT_EQ(signIn.SignIn("agent01", "demo123"), "");
        SUserPhone numbers{"kept", "kept", "kept", "kept"};
        // Either result is accepted, but a query that reports success must not hand over the "1"
        // read before the damage.
        if (signIn.QueryUserPhone("agent01", "demo123", numbers)) {
            EXPECT_EQ(numbers.phone, "");
            EXPECT_EQ(numbers.fenji, "");
        }
    }
}

TEST_F(BackOfficeSignInTest, ErrorStatusCarryingA200OkHeaderIsAFailedAttempt)
{
    // The status is 500 while another header contains the text "200 OK"; success must be read from
    // the status, not found by searching the header block.
    PeerProcess peer(
        PeerScript("http_behaviour_peer.py"),
        {"--route", R"(/={"body": "entry"})", "--route",
         R"(/admin/login/checklogin={"status": 500, "headers": [["X-Note", "200 OK"]], "body": "{\"code\": 1}"})"});
    ASSERT_TRUE(peer.Ready());
    CBackOfficeSignIn signIn(Host(peer), m_dir.File("temp_cookie_ff.cookie"));
    signIn.OpenEntryPage();
    EXPECT_EQ(signIn.SignIn("agent01", "demo123"), "");
    // Every failed attempt is tried again: three requests reach the back office.
    int attempts = 0;
    std::string line;
    // Counting stops at the third request or when no further line comes, so a missing attempt
    // shows as a lower count.
    while (attempts < 3 && peer.ReadLine(line, 20))
        if (line.find("\"/admin/login/checklogin\"") != std::string::npos)
            ++attempts;
    EXPECT_EQ(attempts, 3);
}

TEST_F(BackOfficeSignInTest, UnreachableBackOfficeGivesUpAfterThreeAttempts)
{
    int freePort = 0;
    {
        // The peer is started only to learn a port; once it goes out of scope nobody listens
        // there.
        PeerProcess gone(PeerScript("backoffice_peer.py"));
        ASSERT_TRUE(gone.Ready());
        freePort = gone.Number();
    }
    const std::string cookieFile = m_dir.File("temp_cookie_ff.cookie");
    ASSERT_TRUE(WriteWholeFile(cookieFile, "127.0.0.1\tFALSE\t/\tFALSE\t0\told\tv\n"));
    CBackOfficeSignIn signIn("127.0.0.1:" + std::to_string(freePort), cookieFile);
    timing::CTestTimings timings;
    EXPECT_EQ(signIn.SignIn("agent01", "demo123"), "");
    // Three attempts give three pauses: the last failure is followed by one as well.
    EXPECT_EQ(timings.Pauses(), std::vector<timing::Milliseconds>(3, std::chrono::seconds(1)));
    // What an earlier run left in the working cookie file is read again, now owner-only.
    EXPECT_EQ(signIn.CookiePairs(), "old=v");
    unsigned mode = 0;
    ASSERT_TRUE(platform::FilePermissions(cookieFile, mode));
    EXPECT_EQ(mode & 0777, 0600u);
}

} // namespace
