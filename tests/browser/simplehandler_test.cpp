/*
 * Drives the browser handler with a real web engine against a local peer server and checks loads,
 * error pages, pop-ups, downloads and F5. The fixture makes a new child browser for each of its
 * tests; the load-end callback writes into one list for the whole file, which tests empty before
 * the step they measure. Requests work alike: DrainRequests drops what earlier steps asked for,
 * then NextRequest shows that the new step reached the server. Results arrive asynchronously, so
 * most conditions are polled with WaitUntil. The generated texts are tested apart, without an
 * engine.
 */
#include "browser/simplehandler.h"

#include "tests/browser/browsertestenv.h"

#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

// One call of the load-end callback. The pointers are kept for comparison alone and are not
// followed, because an entry may outlive the view it names.
struct LoadEnd
{
    QWebEngineView* browser;
    int status;
    QWidget* context;
};
// Lives outside the fixture because the callback is a free function with no fixture object to
// write to. It therefore also outlives each test, and SetUp has to empty it.
std::vector<LoadEnd> g_loadEnds;

bool RecordLoadEnd(QWebEngineView* browser, QWebEnginePage*, int status, QWidget* context)
{
    g_loadEnds.push_back({browser, status, context});
    return true;
}

class SimpleHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An entry left by the test before would end the wait for the first load below at once.
        g_loadEnds.clear();
        m_host.resize(800, 600);
        m_host.show();
        m_handler = CreateChildBrowser(&m_host, QRect(0, 0, 800, 600), "", RecordLoadEnd);
        ASSERT_NE(m_handler, nullptr);
        m_browser = m_handler->GetBrowser();
        ASSERT_NE(m_browser, nullptr);
        // The browser's first load has to end before the list is emptied again. Its late callback
        // would otherwise count as the test's own, and a check for exactly one entry would find
        // two.
        ASSERT_TRUE(WaitUntil([]() { return !g_loadEnds.empty(); })) << "about:blank never loaded";
        g_loadEnds.clear();
    }
    // Drops the fixture's reference while the host widget still exists.
    void TearDown() override { m_handler.reset(); }

    // Results come back as text: the number 1 arrives as "1", and null or undefined as an empty
    // string, which the polling conditions read as "not yet".
    QString Script(const QString& script) { return RunScript(m_browser->page(), script).toString(); }

    void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // The view passes its focus to an inner widget of the engine, and that widget is the one
        // that takes the keys. It is missing until the engine has made it, so tests that depend on
        // a key reaching the page wait for focusProxy first.
        QWidget* target = m_browser->focusProxy() ? m_browser->focusProxy() : m_browser;
        QTest::keyPress(target, key, modifiers);
        QTest::keyRelease(target, key, modifiers);
    }

    // The agent's click in the middle of the page, once the page has been painted: until its first frame
    // the engine has nothing to hit and drops the click.
    void ClickWhenPainted()
    {
        // An ASSERT that fails in here returns from this helper alone; the calling test goes on
        // with its next step.
        ASSERT_TRUE(WaitUntil([this]() { return m_browser->focusProxy() != nullptr; }, 60000));
        // A requestAnimationFrame callback runs before its frame is painted, so one callback would
        // be too early. The second, requested inside the first, runs in the following frame, when
        // the first has been through the painting step. The closing 0 gives the script a plain
        // result.
        RunScript(m_browser->page(), QStringLiteral("window.painted = false; requestAnimationFrame(function () { "
                                                    "requestAnimationFrame(function () { window.painted = true; }); "
                                                    "}); 0"));
        ASSERT_TRUE(WaitUntil(
            [this]() { return RunScript(m_browser->page(), QStringLiteral("window.painted")).toBool(); }, 60000));
        QWidget* surface = m_browser->focusProxy();
        QTest::mouseMove(surface, surface->rect().center());
        QTest::mouseClick(surface, Qt::LeftButton, {}, surface->rect().center());
    }

    QWidget m_host;
    std::shared_ptr<SimpleHandler> m_handler;
    // Not owned by the fixture. The pop-up test deletes the view, and from there on this pointer
    // dangles and must not be used.
    QWebEngineView* m_browser = nullptr;
};

} // namespace

TEST(SimpleHandlerTexts, ErrorPageEscapesTheUrlAndTheErrorText)
{
    // Between them the two texts hold the five characters that HTML treats specially: < > & and '
    // in the URL, " in the error text. Left as it is, <b> would become an element of the page. The
    // code goes between the parentheses as a plain number.
    EXPECT_EQ(
        ErrorPageHtml(QStringLiteral("http://h/a?x=<b>&y='1'"), QStringLiteral("bad \"thing\""), -105),
        QStringLiteral("<html><body bgcolor=\"white\"><h2>Failed to load URL http://h/a?x=&lt;b&gt;&amp;y=&#39;1&#39;"
                       " with error bad &quot;thing&quot; (-105).</h2></body></html>"));
}

TEST(SimpleHandlerTexts, PageNoticeKeepsTheTextInsideItsString)
{
    // The text ends up inside a single-quoted JavaScript string. The first row doubles each
    // backslash of the path and escapes the apostrophe; C++ doubles them once more, so four in the
    // literal are two in the script. In the second row an unescaped ' would end the string and
    // alert(1) would run. U+2028 in the third counted as a line end inside string literals before
    // ES2019.
    const std::pair<std::wstring, QString> rows[] = {
        {L"操作成功，文件路径：C:\\Users\\a\\Documents\\it's.txt",
         QStringLiteral("BJUI.alertmsg('ok', '操作成功，文件路径：C:\\\\Users\\\\a\\\\Documents\\\\it\\'s.txt')")},
        {L"/tmp/a\n');alert(1);//\r.txt", QStringLiteral("BJUI.alertmsg('ok', '/tmp/a\\n\\');alert(1);//\\r.txt')")},
        {L"a\u2028b", QStringLiteral("BJUI.alertmsg('ok', 'a\\u2028b')")},
    };
    for (const auto& [text, script] : rows)
        EXPECT_EQ(PageNoticeScript(text), script);
}

TEST(SimpleHandlerTexts, NoHostNoBrowser)
{
    // Without a host the factory answers null instead of a handler, which is why SetUp tests the
    // result before using it.
    EXPECT_EQ(CreateChildBrowser(nullptr, QRect(0, 0, 10, 10), "", nullptr), nullptr);
}

TEST_F(SimpleHandlerTest, LoadEndReportsTheFirstBrowsersPageWithItsStatus)
{
    ASSERT_TRUE(LoadAndWait(m_browser, PeerUrl(QStringLiteral("/plain"))));
    // Checked without a wait: the callback has to have run by the time LoadAndWait returns. The
    // size of 1 also relies on SetUp having removed the first load.
    ASSERT_EQ(g_loadEnds.size(), 1u);
    EXPECT_EQ(g_loadEnds[0].browser, m_browser);
    EXPECT_EQ(g_loadEnds[0].status, 200);
    EXPECT_EQ(g_loadEnds[0].context, &m_host);

    // The load of a sub-frame is not the page's.
    g_loadEnds.clear();
    DrainRequests();
    ASSERT_TRUE(LoadAndWait(m_browser, PeerUrl(QStringLiteral("/framed"))));
    EXPECT_FALSE(NextRequest(QStringLiteral("/bare")).isEmpty());
    // The frame's document can be read because it shares the page's origin. The count is taken
    // after that document is complete, so that a callback for the frame's load has had its chance
    // to appear.
    ASSERT_TRUE(WaitUntil([this]() {
        return Script(QStringLiteral("document.querySelector('iframe').contentDocument.readyState")) ==
               QStringLiteral("complete");
    }));
    EXPECT_EQ(g_loadEnds.size(), 1u);

    // An HTTP error answer is a loaded page showing the server's text, not the error page.
    g_loadEnds.clear();
    // The result is left aside, since the point here is the callback: it has to come with status
    // 404 although the server refused the page.
    LoadAndWait(m_browser, PeerUrl(QStringLiteral("/missing")));
    ASSERT_TRUE(WaitUntil([]() { return !g_loadEnds.empty(); }));
    EXPECT_EQ(g_loadEnds[0].status, 404);
    EXPECT_EQ(Script(QStringLiteral("document.body.textContent")), QStringLiteral("no such page"));
}

TEST_F(SimpleHandlerTest, FailedLoadShowsTheErrorPageUnderTheFailedUrl)
{
    // The address has an & in its query, which has to survive the escaping: textContent gives the
    // decoded heading, so it can be compared with the plain URL below.
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/a?x=1&y=2").arg(ClosedPort()));
    LoadAndWait(m_browser, url.toString());
    ASSERT_TRUE(WaitUntil([this]() {
        // While one document replaces another there may be no body yet; the empty string keeps the
        // wait going instead of raising a script error.
        return Script(QStringLiteral("document.body ? document.body.innerHTML : ''"))
            .startsWith(QStringLiteral("<h2>"));
    }));
    const QString heading = Script(QStringLiteral("document.querySelector('h2').textContent"));
    EXPECT_TRUE(
        heading.startsWith(QStringLiteral("Failed to load URL ") + url.toString() + QStringLiteral(" with error ")))
        << heading.toStdString();
    EXPECT_TRUE(heading.endsWith(QStringLiteral(" (-102)."))) << heading.toStdString();
    // The heading is the single element in the body, so no part of the address or the error text
    // was parsed as markup.
    EXPECT_EQ(Script(QStringLiteral("document.querySelectorAll('body *').length")).toInt(), 1);
    // The error page is a load of its own, yet the view has to go on reporting the address that
    // failed.
    EXPECT_EQ(m_browser->url(), url);
}

// The error page of a load that failed: the refresh, F5 and the engine's own reload ask for the address
// that failed again, and the error page is drawn once for each failure, never for its own load.
TEST_F(SimpleHandlerTest, RefreshOnTheErrorPageLoadsTheFailedAddressAgain)
{
    const QString failed = PeerUrl(QStringLiteral("/drop"));
    // Gives an empty string as long as there is no heading, which the wait below takes as "no
    // error page yet".
    const QString heading = QStringLiteral("document.querySelector('h2') ? "
                                           "document.querySelector('h2').textContent : ''");
    int errorPages = 0;
    // Error pages are loaded from a data: address, so each start of such a load counts as one
    // drawing of the page.
    QObject::connect(m_browser->page(), &QWebEnginePage::loadingChanged, m_browser,
                     [&](const QWebEngineLoadingInfo& info) {
                         if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus &&
                             info.url().scheme() == QLatin1String("data"))
                             ++errorPages;
                     });
    const auto showsTheErrorPageOfTheFailedAddress = [&]() {
        QString shown;
        const bool ok = WaitUntil([&]() {
            shown = Script(heading);
            // Both conditions matter: the heading can already be readable while its load is still
            // running, and the count of error pages should be compared when the page has settled.
            return !shown.isEmpty() && !m_browser->page()->isLoading();
        });
        EXPECT_TRUE(ok) << "no error page";
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Failed to load URL ") + failed + QStringLiteral(" with error ")))
            << shown.toStdString();
        EXPECT_EQ(m_browser->url(), QUrl(failed));
    };
    DrainRequests();
    m_browser->load(QUrl(failed));
    EXPECT_FALSE(NextRequest(QStringLiteral("/drop")).isEmpty());
    showsTheErrorPageOfTheFailedAddress();
    // The F5 row needs the engine's inner widget; without it the key would go to the view itself.
    ASSERT_TRUE(WaitUntil([this]() { return m_browser->focusProxy() != nullptr; }, 60000));

    const struct
    {
        const char* name;
        std::function<void()> reload;
    } rows[] = {
        {"the refresh", [this]() { m_handler->Reload(m_browser); }},
        {"F5", [this]() { PressKey(Qt::Key_F5, {}); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DrainRequests();
        // Taken anew in each round, so the check is about this reload alone. If the first failure
        // left the count at 1, the refresh has to bring it to 2 and F5 to 3.
        const int before = errorPages;
        row.reload();
        EXPECT_FALSE(NextRequest(QStringLiteral("/drop")).isEmpty()) << "the failed address was not asked for";
        // Waits for any increase and compares exactly after the page has settled. Polling for
        // before + 1 would already be content with the first drawing and miss a second one.
        ASSERT_TRUE(WaitUntil([&]() { return errorPages > before; }));
        showsTheErrorPageOfTheFailedAddress();
        EXPECT_EQ(errorPages, before + 1);
    }

    // Three failed loads and their error pages have gone by since SetUp emptied the list, and none
    // of them may have called back.
    EXPECT_TRUE(g_loadEnds.empty()) << "an error page was taken for a loaded back-office page";

    // Once the address answers, the refresh shows its page and the error page is gone.
    m_handler->Load(m_browser, QUrl(PeerUrl(QStringLiteral("/bare"))));
    ASSERT_TRUE(WaitUntil([this]() { return Script(QStringLiteral("document.body.textContent")) == "bare"; }));
    // Removes the request that Load made, so the one found below can come from Reload alone. It
    // has to be for /bare: the refresh follows the latest address, not the earlier failed one.
    DrainRequests();
    m_handler->Reload(m_browser);
    EXPECT_FALSE(NextRequest(QStringLiteral("/bare")).isEmpty());
}

TEST_F(SimpleHandlerTest, PopupJoinsTheListBehindTheBackOfficeBrowser)
{
    ASSERT_TRUE(LoadAndWait(m_browser, PeerUrl(QStringLiteral("/popup"))));
    g_loadEnds.clear();
    DrainRequests();
    ClickWhenPainted();
    // Bounds for a machine that runs many engines at once.
    ASSERT_TRUE(WaitUntil([this]() { return m_handler->Browsers().size() == 2; }, 60000));
    // The list keeps the order of creation: the back-office browser is at 0 and the pop-up comes
    // after it.
    QWebEngineView* popup = m_handler->Browsers()[1];
    EXPECT_FALSE(NextRequest(QStringLiteral("/bare"), 60000).isEmpty());
    ASSERT_TRUE(WaitUntil([popup]() { return popup->url().path() == QStringLiteral("/bare"); }, 60000));
    // Give the pop-up's load its end before looking for callbacks.
    ASSERT_TRUE(WaitUntil([popup]() {
        return RunScript(popup->page(), QStringLiteral("document.readyState")).toString() == QStringLiteral("complete");
    }));
    // The page stops loading as it reports the load's end, to the handler first.
    ASSERT_TRUE(WaitUntil([popup]() { return !popup->page()->isLoading(); }));
    // The list was emptied after the opening page had loaded. Entries of the back-office browser
    // would be no fault here, so the check goes by view instead of asking for an empty list.
    for (const LoadEnd& end : g_loadEnds)
        EXPECT_NE(end.browser, popup) << "a pop-up's load reached the callback";
    EXPECT_EQ(m_handler->GetBrowser(), m_browser);

    // Once the back-office browser is gone the pop-up is first.
    delete m_browser;
    EXPECT_EQ(m_handler->GetBrowser(), popup);
    EXPECT_EQ(m_handler->Browsers().size(), 1u);
}

TEST_F(SimpleHandlerTest, PopupOfTheAgentsClickIsAWindowOfItsOwnWithItsTitleAndTheAgentClosesIt)
{
    // A script that opens a window by itself stays blocked.
    ASSERT_TRUE(LoadAndWait(m_browser, PeerUrl(QStringLiteral("/bare"))));
    // No click stands behind this call. Whether it was blocked shows in the first round below,
    // where a window opened by it would make three browsers instead of two.
    RunScript(m_browser->page(), QStringLiteral("window.open('/titled'); 0"));

    QSize fitting(1024, 768);
    // boundedTo takes the smaller value for width and height separately: an available area of
    // 1280x720 turns 1024x768 into 1024x720.
    fitting = fitting.boundedTo(QGuiApplication::primaryScreen()->availableGeometry().size());
    const struct
    {
        const char* name;
        QString page;
        QSize size;
    } rows[] = {
        {"a link with a target: the default size", QStringLiteral("/popup?to=/titled"), fitting},
        {"window.open in the click: the size it asks for", QStringLiteral("/popup?to=/titled&size=500x400"),
         QSize(500, 400)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(LoadAndWait(m_browser, PeerUrl(row.page)));
        ClickWhenPainted();
        // Accepts more than two, so that a surplus window fails on the next line with its message
        // rather than here as a timeout.
        ASSERT_TRUE(WaitUntil([this]() { return m_handler->Browsers().size() >= 2; }, 60000));
        ASSERT_EQ(m_handler->Browsers().size(), 2u) << "the blocked window.open opened a window";
        // The view is deleted during this round. QPointer turns null when that happens, and the
        // wait at the end of the round looks for exactly that.
        QPointer<QWebEngineView> popup = m_handler->Browsers()[1];
        EXPECT_TRUE(popup->isWindow());
        EXPECT_TRUE(popup->isVisible());
        EXPECT_TRUE(WaitUntil([&]() { return popup->windowTitle() == QStringLiteral("弹出的页面"); }, 60000))
            << popup->windowTitle().toStdString();
        EXPECT_TRUE(WaitUntil([&]() { return popup->size() == row.size; }, 60000))
            << popup->width() << "x" << popup->height();
        EXPECT_EQ(popup->url().path(), QStringLiteral("/titled"));

        // The agent closes it like any window: it leaves the list, the back-office browser stays.
        EXPECT_TRUE(popup->close());
        // The program's main loop deletes it; the tests' nested loops do so when asked.
        ASSERT_TRUE(WaitUntil([&]() {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return popup.isNull();
        }));
        // Besides checking the close, this is what the next round builds on: its pop-up is looked
        // up at place 1 again.
        EXPECT_EQ(m_handler->Browsers(), std::vector<QWebEngineView*>{m_browser});
    }
}

TEST_F(SimpleHandlerTest, DownloadAsksWhereAndTellsThePage)
{
    TempDir target;
    // The apostrophe is deliberate: the chosen path goes into the script that notifies the page
    // and has to be escaped there.
    const QString chosen = QString::fromStdString(target.File("it's.txt"));
    QString suggested;
    // Stands in for the save dialog: it receives the suggested path and returns the chosen one.
    SetSaveAsHook([&](const QString& path) {
        suggested = path;
        return chosen;
    });
    ASSERT_TRUE(LoadAndWait(m_browser, PeerUrl(QStringLiteral("/jq"))));
    m_browser->load(QUrl(PeerUrl(QStringLiteral("/download?name=report.txt"))));
    // The page shows the notice as its title, kind and text joined by |, so this one comparison
    // covers both the call and the unescaped path.
    const QString expected = QStringLiteral("ok|操作成功，文件路径：") + chosen;
    EXPECT_TRUE(WaitUntil([&]() { return m_browser->title() == expected; })) << m_browser->title().toStdString();
    // The hook refers to local variables of this test, so it is removed before they go out of
    // scope.
    SetSaveAsHook(nullptr);
    // Just the end is compared, because the folder in front of the name depends on the machine.
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("/report.txt"))) << suggested.toStdString();
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("downloaded text\n"));
    // The download did not replace the page.
    EXPECT_EQ(m_browser->url().path(), QStringLiteral("/jq"));
}

TEST_F(SimpleHandlerTest, DownloadRefusedInTheDialogWritesNothing)
{
    bool asked = false;
    SetSaveAsHook([&](const QString&) {
        asked = true;
        // An empty path is how the dialog reports that the agent refused.
        return QString();
    });
    ASSERT_TRUE(LoadAndWait(m_browser, PeerUrl(QStringLiteral("/jq"))));
    DrainRequests();
    m_browser->load(QUrl(PeerUrl(QStringLiteral("/download?name=no.txt"))));
    EXPECT_FALSE(NextRequest(QStringLiteral("/download")).isEmpty());
    // That nothing happens cannot be waited for. The test therefore first makes sure that the
    // download got as far as the question, and looks at the page after that.
    ASSERT_TRUE(WaitUntil([&]() { return asked; }));
    SetSaveAsHook(nullptr);
    // A script of our own runs after any that the refusal made the handler run in the page before it.
    const QString title = RunScript(m_browser->page(), QStringLiteral("document.title")).toString();
    EXPECT_FALSE(title.startsWith(QStringLiteral("ok|"))) << title.toStdString();
}

TEST_F(SimpleHandlerTest, F5ReloadsWithAnyModifierButAlt)
{
    ASSERT_TRUE(LoadAndWait(m_browser, PeerUrl(QStringLiteral("/bare"))));
    ASSERT_TRUE(WaitUntil([this]() { return m_browser->focusProxy() != nullptr; }, 60000));
    for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        DrainRequests();
        // A new spy for each round, so the wait below cannot be satisfied by the end of an earlier
        // load. Waiting for that end also keeps the next F5 from interrupting this reload.
        QSignalSpy finished(m_browser, &QWebEngineView::loadFinished);
        PressKey(Qt::Key_F5, modifiers);
        EXPECT_FALSE(NextRequest(QStringLiteral("/bare")).isEmpty()) << "modifiers " << int(modifiers);
        EXPECT_TRUE(finished.wait(20000));
    }
    // Created after the loop, so the count covers the three key presses below and nothing before
    // them.
    QSignalSpy started(m_browser, &QWebEngineView::loadStarted);
    QSignalSpy finished(m_browser, &QWebEngineView::loadFinished);
    PressKey(Qt::Key_F5, Qt::AltModifier);
    PressKey(Qt::Key_F4, {});
    // Keys are handled in order: once the reload of the plain F5 behind them has ended, a reload of
    // either key before it would have started too.
    PressKey(Qt::Key_F5, {});
    ASSERT_TRUE(WaitUntil([&]() {
        // An interrupted load also reports its end, with false. The wait goes on until one load
        // has ended well.
        for (const QList<QVariant>& result : finished) {
            if (result.at(0).toBool())
                return true;
        }
        return false;
    }));
    EXPECT_EQ(started.count(), 1) << "Alt+F5 or F4 reloaded too";
}
