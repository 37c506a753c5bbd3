/*
 * Tests the web widget and the control that places it in a window: layout, the script run after
 * loads, the request that reports a record, recovery from a dead render process, and calls made
 * before a browser exists. The fixture's widget gets its browser from Create, and tests reach it
 * through Handler. Most checks look at the far end, meaning what the peer server was asked for and
 * what the page shows afterwards. The record script is checked twice, first as text and then by
 * what the server's side reads from the request.
 */
#include "ui/webdlg.h"
#include "ui/wndui.h"

#include "browser/simplehandler.h"
#include "tests/browser/browsertestenv.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class WebDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_window.resize(900, 700);
        m_window.show();
        // Creates the browser; until then Handler() is null, so the checks below have to come
        // after it.
        m_dlg.Create(&m_window);
        // The position is deliberately not 0,0: a browser geometry of 0,0,600,400 then shows that
        // it is relative to this widget and not to the window.
        m_dlg.setGeometry(10, 20, 600, 400);
        ASSERT_NE(m_dlg.Handler(), nullptr);
        m_browser = m_dlg.Handler()->GetBrowser();
        ASSERT_NE(m_browser, nullptr);
    }

    QVariant Script(const QString& script) { return RunScript(m_browser->page(), script); }

    QWidget m_window;
    // Declared after the window that Create receives, so it is destroyed first. A Qt parent
    // deletes the children it still has, which must not happen to a member.
    CWebDlg m_dlg;
    QWebEngineView* m_browser = nullptr;
};

} // namespace

TEST(RecordTellScriptText, FillsTheTemplateWithTheValuesAsTheyAreSafeInsideTheString)
{
    const struct
    {
        const char* name;
        std::string recId;
        std::string guid;
        std::string script;
    } rows[] = {
        {"plain values", "42", "0A1B-2C", "$.ajax({url:'/waihu/record/tell?rec_id=42&tell_guid=0A1B-2C'})"},
        {"empty values", "", "", "$.ajax({url:'/waihu/record/tell?rec_id=&tell_guid='})"},
        {"# and @ become braces", "a#b@c", "@", "$.ajax({url:'/waihu/record/tell?rec_id=a{b}c&tell_guid=}'})"},
        {"escapes stay escapes", "r%20x", "%E8%AE%B0",
         "$.ajax({url:'/waihu/record/tell?rec_id=r%20x&tell_guid=%E8%AE%B0'})"},
        {"non-ASCII text stays", "记录", "&=?", "$.ajax({url:'/waihu/record/tell?rec_id=记录&tell_guid=&=?'})"},
        {"a quote cannot end the string", "1'});alert(1);//", "\"",
         "$.ajax({url:'/waihu/record/tell?rec_id=1\\'});alert(1);//&tell_guid=\\\"'})"},
        {"backslash and line breaks are escaped", "a\\b\nc\rd", "x\xE2\x80\xA8y\xE2\x80\xA9z",
         "$.ajax({url:'/waihu/record/tell?rec_id=a\\\\b\\nc\\rd&tell_guid=x\\u2028y\\u2029z'})"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(RecordTellScript(row.recId, row.guid), row.script) << row.name;
}

TEST_F(WebDlgTest, BrowserFillsTheWidgetAndFollowsItsSize)
{
    EXPECT_EQ(m_browser->geometry(), QRect(0, 0, 600, 400));
    m_dlg.resize(300, 200);
    // Compared right after the resize, without a wait: the browser has to follow within the call
    // itself.
    EXPECT_EQ(m_browser->geometry(), QRect(0, 0, 300, 200));
}

TEST_F(WebDlgTest, HideScriptRunsAfterEveryLoad)
{
    // Yields "none,none" once both elements are hidden. While one is missing the expression fails
    // and gives no text, so the polling simply goes on.
    const QString hidden = QStringLiteral(
        "[document.getElementById('logout_qlt').style.display, document.getElementById('download-qlt').style.display]"
        ".join()");
    QSignalSpy finished(m_browser, &QWebEngineView::loadFinished);
    m_dlg.LoadUrl(PeerUrl(QStringLiteral("/plain")).toStdString());
    ASSERT_TRUE(finished.wait(20000));
    // The load's end and the script's effect are separate events, so the style is polled after the
    // signal instead of being read once.
    EXPECT_TRUE(WaitUntil([&]() { return Script(hidden).toString() == QStringLiteral("none,none"); }));

    // A reload (empty URL) brings the elements back from the server; the script hides them again.
    finished.clear();
    m_dlg.LoadUrl("");
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(WaitUntil([&]() { return Script(hidden).toString() == QStringLiteral("none,none"); }));

    // A page without them loads without a script error.
    ASSERT_TRUE(LoadAndWait(m_browser, PeerUrl(QStringLiteral("/bare"))));
    EXPECT_EQ(Script(QStringLiteral("document.body.textContent")).toString(), QStringLiteral("bare"));
}

TEST_F(WebDlgTest, RecordTellReachesTheBackOfficeWithTheValuesTheDialGave)
{
    // The script calls $.ajax, so the page has to be one that provides it.
    ASSERT_TRUE(LoadAndWait(m_browser, PeerUrl(QStringLiteral("/jq"))));
    // The values as the dial entry stored them, and what the back office reads out of the request.
    const struct
    {
        const char* name;
        std::string recId;
        std::string guid;
        // What remains after the whole way: "7#8@" is sent as 7{8}, and G%2B1 is read as G+1
        // because the script leaves percent escapes alone. A line break is escaped for the string,
        // becomes a real one when the script runs, and is dropped by the URL parser, so "a\nb" is
        // read as ab.
        QString readRecId;
        QString readGuid;
    } rows[] = {
        {"plain values", "1024", "6F9619FF-8B86-D011-B42D-00C04FC964FF", QStringLiteral("1024"),
         QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
        {"# and @ become braces", "7#8@", "{G}", QStringLiteral("7{8}"), QStringLiteral("{G}")},
        {"an escaped space", "r%20x", "G%2B1", QStringLiteral("r x"), QStringLiteral("G+1")},
        {"non-ASCII text as the engine reports it", "%E8%AE%B0", "G", QStringLiteral("记"), QStringLiteral("G")},
        {"non-ASCII text as written", "记", "G", QStringLiteral("记"), QStringLiteral("G")},
        {"quotes and a backslash", "x'y\"\\z", "'", QStringLiteral("x'y\"\\z"), QStringLiteral("'")},
        {"line separators",
         "a\xE2\x80\xA8"
         "b",
         "c\xE2\x80\xA9"
         "d",
         QStringLiteral("a\u2028b"), QStringLiteral("c\u2029d")},
        {"a line break, which URLs drop", "a\nb", "c\r\nd", QStringLiteral("ab"), QStringLiteral("cd")},
        {"empty values", "", "", QString(), QString()},
    };
    for (const auto& row : rows) {
        // Drops leftovers, so the request found below belongs to this row.
        DrainRequests();
        m_dlg.RunRecordTellScript(row.recId, row.guid);
        const QJsonObject request = NextRequest(QStringLiteral("/waihu/record/tell"));
        ASSERT_FALSE(request.isEmpty()) << row.name;
        const QUrlQuery query(request.value(QStringLiteral("query")).toString());
        // FullyDecoded undoes the percent escapes that the browser adds for characters such as 记,
        // which lets the rows state plain text.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("rec_id"), QUrl::FullyDecoded), row.readRecId) << row.name;
        EXPECT_EQ(query.queryItemValue(QStringLiteral("tell_guid"), QUrl::FullyDecoded), row.readGuid) << row.name;
    }
}

// The render process of the back-office page dies (killed, out of memory): the error page says the page
// stopped, and the refresh (an empty URL, as the main window's button and F5 give it) or F5 in the page
// loads the start page again.
TEST_F(WebDlgTest, StoppedPageShowsTheErrorPageAndRefreshOrF5LoadTheStartPageAgain)
{
    const QString start = PeerUrl(QStringLiteral("/plain"));
    QSignalSpy finished(m_browser, &QWebEngineView::loadFinished);
    m_dlg.LoadUrl(start.toStdString());
    ASSERT_TRUE(finished.wait(20000));
    const QString text = QStringLiteral("document.body.textContent");
    for (const char* reload : {"refresh", "F5 in the page"}) {
        SCOPED_TRACE(reload);
        // Read in each round, because the process of the round before was killed and the page now
        // runs in another one.
        const qint64 pid = m_browser->page()->renderProcessPid();
        // Guards the kill below: process id 0 would address the whole process group, the test
        // program included.
        ASSERT_GT(pid, 0);
        // Has to be listening before the kill, or the signal could be missed.
        QSignalSpy stopped(m_browser->page(), &QWebEnginePage::renderProcessTerminated);
        finished.clear();
        ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
        ASSERT_TRUE(stopped.wait(20000));
        // Nothing is asked of the dead page: the error page's load comes first.
        ASSERT_TRUE(WaitUntil([&]() { return !finished.isEmpty(); })) << "no error page after the render process died";
        QString shown;
        EXPECT_TRUE(WaitUntil([&]() {
            shown = Script(text).toString();
            return shown.contains(QStringLiteral("the page stopped"));
        })) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Failed to load URL ") + start)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("its process was killed"))) << shown.toStdString();

        DrainRequests();
        // Removes the end of the error page's load, so that a non-empty spy below means the start
        // page's load.
        finished.clear();
        if (std::string(reload) == "refresh") {
            m_dlg.LoadUrl("");
        } else {
            // The key has to go to the engine's inner widget, which may not be there yet for the
            // page that replaced the dead one.
            ASSERT_TRUE(WaitUntil([&]() { return m_browser->focusProxy() != nullptr; }));
            QTest::keyClick(m_browser->focusProxy(), Qt::Key_F5);
        }
        EXPECT_FALSE(NextRequest(QStringLiteral("/plain")).isEmpty()) << "the start page was not asked for again";
        // The start page's own load ends before the next round kills its process.
        EXPECT_TRUE(WaitUntil([&]() {
            // The address alone would not tell the two pages apart if the error page is shown
            // under the address it reports on, so the text must also have lost the word "stopped".
            return !finished.isEmpty() && m_browser->url() == QUrl(start) &&
                   !Script(text).toString().contains(QStringLiteral("stopped"));
        })) << Script(text).toString().toStdString();
    }
}

// The agent refreshes at once after the render process died, before the error page came: the start page
// loads and stays; the dead page's error page does not replace it afterwards.
TEST_F(WebDlgTest, RefreshRightAfterThePageStoppedLoadsTheStartPageThatNoErrorPageReplaces)
{
    const QString start = PeerUrl(QStringLiteral("/plain"));
    QSignalSpy finished(m_browser, &QWebEngineView::loadFinished);
    m_dlg.LoadUrl(start.toStdString());
    ASSERT_TRUE(finished.wait(20000));
    const qint64 pid = m_browser->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    QSignalSpy stopped(m_browser->page(), &QWebEnginePage::renderProcessTerminated);
    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
    // Waits for the death alone and not, as the test above does, for the load that follows it.
    // That puts the refresh between the two.
    ASSERT_TRUE(stopped.wait(20000));
    DrainRequests();
    finished.clear();
    m_dlg.LoadUrl(""); // the refresh, handled before anything else the death set going
    EXPECT_FALSE(NextRequest(QStringLiteral("/plain")).isEmpty()) << "the start page was not asked for again";
    const QString text = QStringLiteral("document.body.textContent");
    // The spy was emptied before the refresh, so an entry means that a load has ended since;
    // address and text then tell that the start page is the one showing.
    ASSERT_TRUE(WaitUntil([&]() {
        return !finished.isEmpty() && m_browser->url() == QUrl(start) &&
               !Script(text).toString().contains(QStringLiteral("stopped"));
    })) << Script(text).toString().toStdString();
}

TEST_F(WebDlgTest, EnterAndEscapeLeaveTheWidgetShown)
{
    // In an ordinary QDialog Escape rejects and so hides the dialog, and Return can accept it.
    // This widget is part of a window, where a key press must not leave an empty area.
    QTest::keyClick(&m_dlg, Qt::Key_Return);
    QTest::keyClick(&m_dlg, Qt::Key_Escape);
    EXPECT_TRUE(m_dlg.isVisible());
}

TEST(WebDlgWithoutBrowser, PageOperationsDoNothing)
{
    CWebDlg dlg;
    // Create was never called. Each of these calls has to return without a browser, and the null
    // handler at the end shows that none of them made one on the side.
    dlg.LoadUrl("http://127.0.0.1:1/");
    dlg.ResizeBrowser();
    dlg.RunRecordTellScript("1", "2");
    EXPECT_EQ(dlg.Handler(), nullptr);
}

TEST(WndUI, HostsTheBrowserWidgetOverItsAreaAndShowsItWithTheControl)
{
    QWidget window;
    window.resize(900, 700);
    window.show();
    // Declared before the control, which refers to it, so the widget also outlives the control if
    // the test returns early.
    CWebDlg dlg;
    std::unique_ptr<CWndUI> control(CreateWebControl(dlg, &window));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetClass(), L"Wnd");
    // The control now has a Qt parent as well as the unique_ptr. Deleting it through the pointer
    // takes it off the window's list of children, so it is not deleted twice.
    control->setParent(&window);
    control->show();
    // The test itself never calls Create: the browser has to exist by now through the control.
    ASSERT_NE(dlg.Handler(), nullptr);
    QWebEngineView* browser = dlg.Handler()->GetBrowser();

    // Maximising or resizing the main window moves the control: the widget and its browser follow.
    for (const QRect& area : {QRect(5, 40, 600, 400), QRect(5, 40, 890, 655)}) {
        control->SetPos(area);
        // The position is compared in window coordinates, the same ones in which the control was
        // given its area. The second area keeps the corner and changes the size alone, as a larger
        // main window would.
        EXPECT_EQ(dlg.mapTo(&window, QPoint(0, 0)), area.topLeft());
        EXPECT_EQ(dlg.size(), area.size());
        EXPECT_EQ(browser->geometry(), QRect(QPoint(0, 0), area.size()));
    }
    control->SetVisible(false);
    EXPECT_FALSE(dlg.isVisible());
    control->SetVisible(true);
    EXPECT_TRUE(dlg.isVisible());

    // The control hands the widget back when it goes; the widget is not destroyed with it.
    control.reset();
    // Following the handler to its browser shows that both outlived the control.
    EXPECT_NE(dlg.Handler()->GetBrowser(), nullptr);
}
