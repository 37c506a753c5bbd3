// Pictures of the framework's windows on a real X display (run under xvfb-run): the message box of both
// types and the empty layouts of the other windows, written to VL_SCREENSHOT_DIR (default: the working
// directory).
#include "tests/ui/testwindow.h"
#include "tests/ui/uitesthelpers.h"
#include "ui/framework/combo.h"
#include "ui/framework/compositing.h"
#include "ui/framework/edit.h"
#include "ui/framework/label.h"
#include "ui/framework/progress.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace {

QString ShotPath(const QString& name)
{
    const QString dir = qEnvironmentVariable("VL_SCREENSHOT_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// Saves the window as it is drawn and checks that it holds a picture, not one flat colour.
void Shoot(QWidget* window, const QString& name)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::processEvents();
    const QImage image = window->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(ShotPath(name)));
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20) << name.toStdString();
}

// What the X server itself shows of the window, frame and edges included, as a screenshot would.
QImage OnScreen(QWidget* window)
{
    const QRect frame = window->frameGeometry();
    return window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
}

// True once each corner of what the server shows is drawn window, not black.
bool CornersDrawn(QWidget* window)
{
    const QImage image = OnScreen(window);
    if (image.isNull())
        return false;
    for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
                                QPoint(image.width() - 1, image.height() - 1)})
        if (image.pixelColor(corner).lightness() < 40)
            return false;
    return true;
}

} // namespace

// A compositing manager announces itself by owning the selection _NET_WM_CM_S<screen>; the test takes that
// part itself for a moment.
TEST(Screenshot, ACompositorIsSeenWhileItOwnsItsSelection)
{
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    ASSERT_NE(atom, nullptr);
    const xcb_window_t owner = xcb_generate_id(connection);
    xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, owner, root->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    EXPECT_FALSE(DesktopComposites());
    xcb_set_selection_owner(connection, owner, atom->atom, XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); // a round trip
    EXPECT_TRUE(DesktopComposites());
    xcb_destroy_window(connection, owner); // the manager goes: its selection goes with its window
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); // a round trip
    EXPECT_FALSE(DesktopComposites());
    free(atom);
    xcb_disconnect(connection);
}

// Xvfb runs no compositing manager: translucent shadow pixels and cut corners would show as a black band.
TEST(Screenshot, WithoutACompositorTheEdgesAreSquareAndOpaque)
{
    ASSERT_FALSE(DesktopComposites()) << "this picture needs an X display without a compositing manager";

    CTestWnd login(L"login_wnd.xml", L"ShotLoginEdges");
    login.m_bDeleteSelf = false;
    ASSERT_TRUE(login.Create(platform::kNoWindow, L"登录Quillet浏览器"));
    login.FindControl<CEditUI>(L"schoolid")->SetText(L"1002");
    login.FindControl<CComboUI>(L"combo_uname")->AddItem(L"zhangwei");
    login.FindControl<CEditUI>(L"uname")->SetText(L"zhangwei");
    login.FindControl<CEditUI>(L"password")->SetText(L"secret");
    login.CenterWindow();
    login.ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(login.GetWidget()));
    EXPECT_TRUE(WaitFor([&] { return CornersDrawn(login.GetWidget()); })) << "black edges around the login window";
    EXPECT_TRUE(OnScreen(login.GetWidget()).save(ShotPath(QStringLiteral("login_nocompositor.png"))));

    WhenWindowAppears(QStringLiteral("CMyMessageBox"), [](QWidget* box) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        EXPECT_TRUE(WaitFor([&] { return CornersDrawn(box); })) << "black edges around the message box";
        EXPECT_TRUE(OnScreen(box).save(ShotPath(QStringLiteral("messagebox_nocompositor.png"))));
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(ShowMessageBox(login.GetHWND(), L"确定要关闭VelorQuillet浏览器吗？", MB_TYPE_OKCANCEL), 1);
}

TEST(Screenshot, MessageBoxOfBothTypes)
{
    for (const int type : {MB_TYPE_OK, MB_TYPE_OKCANCEL}) {
        WhenWindowAppears(QStringLiteral("CMyMessageBox"), [type](QWidget* box) {
            Shoot(box, QStringLiteral("messagebox_type%1.png").arg(type));
            QTest::keyClick(box, Qt::Key_Return);
        });
        const std::wstring text = type == MB_TYPE_OK ? L"请输入企业编号！"
                                                     : L"确定要关闭VelorQuillet协同办公系统吗？关闭后正在进行的通话记录"
                                                       L"将在下次登录时同步，未保存的页面内容可能会丢失，请确认所有工作"
                                                       L"都已经保存完毕以后再关闭本程序，谢谢您的配合与支持。";
        EXPECT_EQ(ShowMessageBox(platform::kNoWindow, text, type), 1);
    }
}

namespace {

// The pixels of area that stand out from its commonest colour (the background), as a text's strokes do.
int Ink(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    int ink = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const int distance = std::abs(qRed(it.key()) - qRed(background)) +
                             std::abs(qGreen(it.key()) - qGreen(background)) +
                             std::abs(qBlue(it.key()) - qBlue(background));
        if (distance > 96)
            ink += it.value();
    }
    return ink;
}

struct SLayoutShot
{
    const wchar_t* layout;
    const wchar_t* title;
    const char* picture;
    // The controls whose text an agent reads, with the text each shows.
    std::vector<std::pair<const wchar_t*, const wchar_t*>> texts;
    const wchar_t* progress = nullptr; // a progress bar shown filled to 37 %
};

} // namespace

// Each window as an agent sees it: square, drawn edges, and every text inside its own control, drawn there.
TEST(Screenshot, LayoutsOfTheOtherWindowsShowTheirTextsInPlace)
{
    const SLayoutShot shots[] = {
        {L"login_wnd.xml",
         L"登录Quillet浏览器",
         "login_layout.png",
         {{L"schoolid", L"10086"}, {L"uname", L"agent01"}, {L"password", L"secret"}}},
        {L"checkversion_wnd.xml",
         L"版本验证 - VelorQuillet协同办公系统",
         "checkversion_layout.png",
         {{L"label_checkversion_tipcontent", L"正在验证VelorQuillet协同办公系统的版本信息，请稍等..."}}},
        {L"update_wnd.xml",
         L"下载升级包",
         "update_layout.png",
         {{L"label_update_progress", L"37%"}},
         L"progress_update"},
        {L"main.xml",
         L"VelorQuillet协同办公系统 - [版本 1.0.4.3]",
         "main_layout.png",
         {{L"label_info", L"[未配置座机号 | 未注册呼叫 | 内网地址 http://127.0.0.1:8080 | userid 7 | seatid 3]"}}},
    };
    for (const SLayoutShot& shot : shots) {
        SCOPED_TRACE(shot.picture);
        CTestWnd window(shot.layout, QStringLiteral("Shot%1").arg(QString::fromLatin1(shot.picture)).toStdWString());
        window.m_bDeleteSelf = false;
        ASSERT_TRUE(window.Create(platform::kNoWindow, shot.title));
        for (const auto& [name, text] : shot.texts)
            window.FindControl(name)->SetText(text);
        if (shot.progress)
            window.FindControl<CProgressUI>(shot.progress)->SetValue(37);
        window.ShowWindow();
        QWidget* widget = window.GetWidget();
        Shoot(widget, QString::fromLatin1(shot.picture));
        EXPECT_TRUE(WaitFor([&] { return CornersDrawn(widget); })) << "black edges";

        const QImage image = widget->grab().toImage();
        const QRect content(window.GetPaintManager().GetPaintWindow()->mapTo(widget, QPoint(0, 0)),
                            window.GetPaintManager().GetPaintWindow()->size());
        for (const auto& [name, text] : shot.texts) {
            CControlUI* control = window.FindControl(name);
            const QRect place(control->mapTo(widget, QPoint(0, 0)), control->size());
            EXPECT_TRUE(content.contains(place)) << QString::fromWCharArray(name).toStdString() << " outside";
            EXPECT_GE(Ink(image, place & content), 20)
                << QString::fromWCharArray(name).toStdString() << " shows no text";
        }
        if (shot.progress) {
            // Filled over a little more than its first third: its left and its right end differ.
            CControlUI* bar = window.FindControl(shot.progress);
            const QRect place(bar->mapTo(widget, QPoint(0, 0)), bar->size());
            const int middle = place.center().y();
            EXPECT_NE(image.pixel(place.left() + place.width() * 15 / 100, middle),
                      image.pixel(place.left() + place.width() * 80 / 100, middle))
                << "the bar does not show its value";
        }
    }
}
