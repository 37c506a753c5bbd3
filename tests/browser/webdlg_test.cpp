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

namespace {

class WebDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_window.resize(900, 700);
        m_window.show();
        m_dlg.Create(&m_window);
        m_dlg.setGeometry(10, 20, 600, 400);
        ASSERT_NE(m_dlg.Handler(), nullptr);
        m_browser = m_dlg.Handler()->GetBrowser();
        ASSERT_NE(m_browser, nullptr);
    }

    QVariant Script(const QString& script) { return RunScript(m_browser->page(), script); }

    QWidget m_window;
    CWebDlg m_dlg;
    QWebEngineView* m_browser = nullptr;
};

} // namespace

TEST(RecordTellScriptText, FillsTheTemplateWithEscapedValues)
{
    const std::array<std::array<std::string, 3>, 4> rows = {{
        {"42", "0A1B-2C", "$.ajax({url:'/waihu/record/tell?rec_id=42&tell_guid=0A1B-2C'})"},
        {"", "", "$.ajax({url:'/waihu/record/tell?rec_id=&tell_guid='})"},
        {"a#b@c", "@", "$.ajax({url:'/waihu/record/tell?rec_id=a%7Bb%7Dc&tell_guid=%7D'})"},
        {"1'});alert(1);//", "x&y=\n",
         "$.ajax({url:'/waihu/record/tell?rec_id=1%27%7D%29%3Balert%281%29%3B%2F%2F&"
         "tell_guid=x%26y%3D%0A'})"},
    }};
    for (const auto& [recId, guid, script] : rows)
        EXPECT_EQ(RecordTellScript(recId, guid), script) << recId;
}

TEST_F(WebDlgTest, BrowserFillsTheWidgetAndFollowsItsSize)
{
    EXPECT_EQ(m_browser->geometry(), QRect(0, 0, 600, 400));
    m_dlg.resize(300, 200);
    EXPECT_EQ(m_browser->geometry(), QRect(0, 0, 300, 200));
}

TEST_F(WebDlgTest, HideScriptRunsAfterEveryLoad)
{
    const QString hidden = QStringLiteral(
        "[document.getElementById('logout_qlt').style.display, document.getElementById('download-qlt').style.display]"
        ".join()");
    QSignalSpy finished(m_browser, &QWebEngineView::loadFinished);
    m_dlg.LoadUrl(PeerUrl(QStringLiteral("/plain")).toStdString());
    ASSERT_TRUE(finished.wait(20000));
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

TEST_F(WebDlgTest, RecordTellReachesTheBackOfficeWithTheValuesAsSent)
{
    ASSERT_TRUE(LoadAndWait(m_browser, PeerUrl(QStringLiteral("/jq"))));
    const std::pair<std::string, std::string> rows[] = {
        {"1024", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {"7#8@", "x'y\"&z=1"},
        {"", ""},
    };
    for (const auto& [recId, guid] : rows) {
        DrainRequests();
        m_dlg.RunRecordTellScript(recId, guid);
        const QJsonObject request = NextRequest(QStringLiteral("/waihu/record/tell"));
        ASSERT_FALSE(request.isEmpty()) << recId;
        const QUrlQuery query(request.value(QStringLiteral("query")).toString());
        std::string expectedRecId = recId;
        std::replace(expectedRecId.begin(), expectedRecId.end(), '#', '{');
        std::replace(expectedRecId.begin(), expectedRecId.end(), '@', '}');
        EXPECT_EQ(query.queryItemValue(QStringLiteral("rec_id"), QUrl::FullyDecoded).toStdString(), expectedRecId);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("tell_guid"), QUrl::FullyDecoded).toStdString(), guid);
    }
}

TEST_F(WebDlgTest, EnterAndEscapeLeaveTheWidgetShown)
{
    QTest::keyClick(&m_dlg, Qt::Key_Return);
    QTest::keyClick(&m_dlg, Qt::Key_Escape);
    EXPECT_TRUE(m_dlg.isVisible());
}

TEST(WebDlgWithoutBrowser, PageOperationsDoNothing)
{
    CWebDlg dlg;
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
    CWebDlg dlg;
    std::unique_ptr<CWndUI> control(CreateWebControl(dlg, &window));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetClass(), L"Wnd");
    control->setParent(&window);
    control->show();
    ASSERT_NE(dlg.Handler(), nullptr);
    QWebEngineView* browser = dlg.Handler()->GetBrowser();

    // Maximising or resizing the main window moves the control: the widget and its browser follow.
    for (const QRect& area : {QRect(5, 40, 600, 400), QRect(5, 40, 890, 655)}) {
        control->SetPos(area);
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
    EXPECT_NE(dlg.Handler()->GetBrowser(), nullptr);
}
