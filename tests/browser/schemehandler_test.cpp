/*
 * Drives pages that request "qlt:" URLs and checks what reaches the dial callback: in which form,
 * in which order and how often. The callback set up in main appends each URL to the shared list
 * behind DialedUrls, so the list is emptied before each test and again before each row of a table.
 * The tests have a page of the local peer make the request, mostly by a script, then poll the list
 * while the event loop runs, as a dial need not have arrived when the script returns. The suite
 * runs once for each of the two kinds of view.
 */
#include "browser/schemehandler.h"

#include "tests/browser/browsertestenv.h"

#include <QWebEnginePage>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Every case runs on a bare page, where each "qlt:" request reaches the scheme handler, and on the
// program's own page, whose navigation hook dials main-frame navigations itself.
class SchemeHandlerTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { DialedUrls().clear(); }

    // Makes a new view for the caller to own. A true parameter selects the page with the
    // navigation hook, false the bare one.
    static std::unique_ptr<QWebEngineView> View()
    {
        if (GetParam())
            return std::make_unique<DialPageView>();
        return std::make_unique<ProfileView>();
    }

    // The dials a /dial page makes: n location changes "qlt:callee=<1000+i>&rec-id=<i>", gap ms apart,
    // after replace calls of history.replaceState.
    std::vector<std::string> DialPage(int n, int gap, int replace)
    {
        // The first dial may end the page's own load: each failed "qlt:" navigation reports loadFinished(false).
        const auto view = View();
        view->load(QUrl(PeerUrl(QStringLiteral("/dial?n=%1&gap=%2&replace=%3").arg(n).arg(gap).arg(replace))));
        // The bound must exceed the dialing time itself: 250 dials 20 ms apart already take about
        // 5 seconds.
        WaitUntil([n]() { return DialedUrls().size() >= size_t(n); }, 60000);
        // Dials beyond n would be faults too: a last dial of the test's own comes after any of them.
        RunScript(view->page(), QStringLiteral("location.href = 'qlt:end-of-test'; 0"));
        const auto marked = []() { return !DialedUrls().empty() && DialedUrls().back() == "qlt:end-of-test"; };
        EXPECT_TRUE(WaitUntil(marked, 60000)) << "the test's own last dial did not arrive";
        std::vector<std::string> urls = DialedUrls();
        // Only the marker is removed, so after a time-out the real dials are still returned. With
        // n = 3 and one dial too many, four entries come back and the comparison with Expected(3)
        // fails.
        if (marked())
            urls.pop_back();
        return urls;
    }

    // The list DialPage should return, in order: for n = 2 it is "qlt:callee=1000&rec-id=0", then
    // "qlt:callee=1001&rec-id=1".
    static std::vector<std::string> Expected(int n)
    {
        std::vector<std::string> urls;
        for (int i = 0; i < n; ++i)
            urls.push_back("qlt:callee=" + std::to_string(1000 + i) + "&rec-id=" + std::to_string(i));
        return urls;
    }
};

} // namespace

TEST_P(SchemeHandlerTest, LocationChangeDialsOnceWithTheWholeUrlAndLeavesThePage)
{
    const auto owned = View();
    QWebEngineView& view = *owned;
    ASSERT_TRUE(LoadAndWait(&view, PeerUrl(QStringLiteral("/plain"))));
    const QUrl before = view.url();
    // The %2B has to arrive as written; decoded it would be a plus sign and the comparison would
    // fail.
    RunScript(view.page(), QStringLiteral("location.href = 'qlt:callee=13800000000&rec-id=7&tell_guid=G-1%2Bx'"));
    ASSERT_TRUE(WaitUntil([]() { return !DialedUrls().empty(); }));
    // Waiting for another answer from the page keeps the event loop running a little longer, which
    // gives a second dial a chance to show before the exact comparison.
    RunScript(view.page(), QStringLiteral("1"));
    EXPECT_EQ(DialedUrls(), (std::vector<std::string>{"qlt:callee=13800000000&rec-id=7&tell_guid=G-1%2Bx"}));
    EXPECT_EQ(view.url(), before);
    // The URL alone would not show a document that was emptied or replaced, so an element of the
    // loaded page is looked up too.
    EXPECT_EQ(RunScript(view.page(), QStringLiteral("document.getElementById('logout_qlt') !== null")).toBool(), true);
}

TEST_P(SchemeHandlerTest, UrlArrivesInTheEnginesFormOfWhatThePageWrote)
{
    struct Row
    {
        const char* name;
        QString written;
        std::string dialed;
    };
    // The form is neither fully decoded nor left untouched. An escaped space is decoded (r%20x
    // gives r x), escaped delimiters such as %26 stay, hex digits become upper case (%e8 gives
    // %E8), and a lone percent sign survives as it is.
    const Row rows[] = {
        {"braces of a GUID as written", QStringLiteral("qlt:callee=1&tell_guid={6F9619FF-8B86}"),
         "qlt:callee=1&tell_guid={6F9619FF-8B86}"},
        {"percent escapes and escaped delimiters kept", QStringLiteral("qlt:callee=1&rec-id=%26%3D%23%3F%25%e8%2F"),
         "qlt:callee=1&rec-id=%26%3D%23%3F%25%E8%2F"},
        {"non-ASCII text percent-encoded in UTF-8", QStringLiteral("qlt:callee=1&rec-id=张"),
         "qlt:callee=1&rec-id=%E5%BC%A0"},
        {"spaces in the number stay raw", QStringLiteral("qlt:callee=138 0000 1234&rec-id=r%20x"),
         "qlt:callee=138 0000 1234&rec-id=r x"},
        {"escaped quote and angle brackets stay escaped", QStringLiteral("qlt:callee=1&rec-id=%22%3C%3E"),
         "qlt:callee=1&rec-id=%22%3C%3E"},
        {"raw quote and angle brackets come out escaped", QStringLiteral("qlt:callee=1&rec-id=\"<>"),
         "qlt:callee=1&rec-id=%22%3C%3E"},
        {"a lone percent leaves the other escapes alone",
         QStringLiteral("qlt:callee=138%200000&rec-id=50%&tell_guid=%E8%AE%B0"),
         "qlt:callee=138 0000&rec-id=50%&tell_guid=%E8%AE%B0"},
        {"scheme with two slashes", QStringLiteral("qlt://callee=703&tell_guid=S1"), "qlt://callee=703&tell_guid=S1"},
        {"two slashes and escapes", QStringLiteral("qlt://callee=703&rec-id=%E8%AE%B0%26/p?q=%22#f"),
         "qlt://callee=703&rec-id=%E8%AE%B0%26/p?q=%22#f"},
        {"two slashes, a space and braces", QStringLiteral("qlt://callee=70 3&tell_guid={S1}"),
         "qlt://callee=70 3&tell_guid={S1}"},
        {"scheme with one slash", QStringLiteral("qlt:/callee=704"), "qlt:/callee=704"},
    };
    const auto owned = View();
    QWebEngineView& view = *owned;
    ASSERT_TRUE(LoadAndWait(&view, PeerUrl(QStringLiteral("/plain"))));
    for (const Row& row : rows) {
        DialedUrls().clear();
        // The text goes in with a single arg call; a further one would take escapes such as %26 in
        // it for placeholders. It lands in a single-quoted script string, so a row must not
        // contain an apostrophe or a backslash. The final 0 makes the script's value a plain
        // number.
        RunScript(view.page(), QStringLiteral("location.href = '%1'; 0").arg(row.written));
        ASSERT_TRUE(WaitUntil([]() { return !DialedUrls().empty(); })) << row.name;
        EXPECT_EQ(DialedUrls(), std::vector<std::string>{row.dialed}) << row.name;
    }
}

TEST_P(SchemeHandlerTest, TwoSlashFormDialsFromLinksFramesAndImages)
{
    // A clicked link, a frame and an image reach the engine as different kinds of request. After
    // two slashes the text stands where a URL has its host, which browsers turn into lower case
    // for web addresses, so the capital S of S1 must survive.
    const QString requests[] = {
        QStringLiteral("var a = document.createElement('a'); a.href = 'qlt://callee=703&tell_guid=S1'; "
                       "document.body.appendChild(a); a.click(); 0"),
        QStringLiteral("var f = document.createElement('iframe'); f.src = 'qlt://callee=703&tell_guid=S1'; "
                       "document.body.appendChild(f); 0"),
        QStringLiteral("new Image().src = 'qlt://callee=703&tell_guid=S1'; 0"),
    };
    const auto owned = View();
    QWebEngineView& view = *owned;
    ASSERT_TRUE(LoadAndWait(&view, PeerUrl(QStringLiteral("/plain"))));
    for (const QString& request : requests) {
        DialedUrls().clear();
        RunScript(view.page(), request);
        ASSERT_TRUE(WaitUntil([]() { return !DialedUrls().empty(); })) << request.toStdString();
        EXPECT_EQ(DialedUrls(), std::vector<std::string>{"qlt://callee=703&tell_guid=S1"}) << request.toStdString();
    }
}

TEST_P(SchemeHandlerTest, ImageRequestsDialToo)
{
    const auto owned = View();
    QWebEngineView& view = *owned;
    ASSERT_TRUE(LoadAndWait(&view, PeerUrl(QStringLiteral("/plain"))));
    // An image request is no navigation, so the page's hook does not see it and both kinds of view
    // depend on the scheme handler here.
    RunScript(view.page(), QStringLiteral("new Image().src = 'qlt:callee=1&ip=10.0.0.2'; 0"));
    ASSERT_TRUE(WaitUntil([]() { return !DialedUrls().empty(); }));
    EXPECT_EQ(DialedUrls(), (std::vector<std::string>{"qlt:callee=1&ip=10.0.0.2"}));
}

TEST_P(SchemeHandlerTest, TwoHundredFiftyDialsWithinTenSecondsAllArriveInOrder)
{
    const std::vector<std::string> dialed = DialPage(250, 20, 0);
    // Checked first, so that lost or extra dials are reported as a count; the comparison after it
    // then finds wrong order or content.
    ASSERT_EQ(dialed.size(), 250u);
    EXPECT_EQ(dialed, Expected(250));
}

TEST_P(SchemeHandlerTest, PageThatRewroteItsHistoryThreeHundredTimesStillDials)
{
    // The 300 history.replaceState calls come before the first dial, so a navigation limit used up
    // by them would show as missing dials.
    EXPECT_EQ(DialPage(3, 20, 300), Expected(3));
}

// The duplicate that a navigation could cause would be a request the engine makes after the hook or the
// handler dialed; a sentinel image dial, made after the first dial arrived, arrives behind it.
TEST_P(SchemeHandlerTest, EveryKindOfRequestOfTheSchemeDialsExactlyOnce)
{
    struct Row
    {
        const char* name;
        QString script; // empty: the view loads the URL itself
        std::string dialed;
    };
    // The %26 keeps the ampersand inside the "to" parameter. A bare one would end that parameter
    // and the redirect would lose its rec-id.
    const QString redirect = PeerUrl(QStringLiteral("/redirect?to=qlt:callee=707%26rec-id=r7"));
    const Row rows[] = {
        {"location change", QStringLiteral("location.href = 'qlt:callee=701&rec-id=r1'"), "qlt:callee=701&rec-id=r1"},
        {"location replace", QStringLiteral("location.replace('qlt:callee=702&rec-id=r2')"),
         "qlt:callee=702&rec-id=r2"},
        {"link clicked",
         QStringLiteral("var a = document.createElement('a'); a.href = 'qlt:callee=703&rec-id=r3'; "
                        "document.body.appendChild(a); a.click()"),
         "qlt:callee=703&rec-id=r3"},
        {"form sent",
         QStringLiteral("var f = document.createElement('form'); f.action = 'qlt:callee=704'; "
                        "f.method = 'post'; document.body.appendChild(f); f.submit()"),
         "qlt:callee=704"},
        {"frame",
         QStringLiteral("var f = document.createElement('iframe'); f.src = 'qlt:callee=705&rec-id=r5'; "
                        "document.body.appendChild(f)"),
         "qlt:callee=705&rec-id=r5"},
        {"image", QStringLiteral("new Image().src = 'qlt:callee=706&rec-id=r6'"), "qlt:callee=706&rec-id=r6"},
        {"server redirect", QStringLiteral("location.href = '%1'").arg(redirect), "qlt:callee=707&rec-id=r7"},
        {"load by the program", QString(), "qlt:callee=708&rec-id=r8"},
    };
    const std::string sentinel = "qlt:callee=799&rec-id=sentinel";
    const auto owned = View();
    QWebEngineView& view = *owned;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(LoadAndWait(&view, PeerUrl(QStringLiteral("/plain"))));
        // Emptied only after the fresh page has loaded, so that nothing an earlier row dialed, its
        // sentinel included, ends the wait below too soon.
        DialedUrls().clear();
        // This load comes from the view rather than from a script, and its URL is the very text
        // expected in the list.
        if (row.script.isEmpty())
            view.load(QUrl(QString::fromStdString(row.dialed)));
        else
            RunScript(view.page(), row.script + QStringLiteral("; 0"));
        ASSERT_TRUE(WaitUntil([]() { return !DialedUrls().empty(); }));
        RunScript(view.page(), QStringLiteral("new Image().src = '%1'; 0").arg(QString::fromStdString(sentinel)));
        ASSERT_TRUE(WaitUntil([&]() { return !DialedUrls().empty() && DialedUrls().back() == sentinel; }));
        // Exactly two entries: if the first row dialed twice, the list would be r1, r1, sentinel
        // and the comparison would fail.
        EXPECT_EQ(DialedUrls(), (std::vector<std::string>{row.dialed, sentinel}));
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, SchemeHandlerTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    // These names replace the default suffixes 0 and 1 in the test names. GoogleTest needs them to
    // be unique and free of spaces and punctuation.
    return info.param ? "ProgramPageWithItsNavigationHook" : "BarePageOnlyTheSchemeHandler";
});
