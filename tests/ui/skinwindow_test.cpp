// The skinned window's frame on the desktop: its edges with and without a compositing desktop, and its size
// and place on a screen smaller than its layout.
#include "tests/ui/testwindow.h"
#include "ui/framework/compositing.h"
#include "ui/framework/skinwindow.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Restores the desktop's own answer however a test ends.
struct CompositingGuard
{
    explicit CompositingGuard(bool composites) { SetDesktopCompositesForTesting(composites ? 1 : 0); }
    ~CompositingGuard() { SetDesktopCompositesForTesting(-1); }
};

const wchar_t* const kLayouts[] = {L"login_wnd.xml", L"messagebox_wnd.xml", L"main.xml", L"checkversion_wnd.xml",
                                   L"update_wnd.xml"};

} // namespace

TEST(SkinWindow, EdgesAreTranslucentOnlyOnACompositingDesktop)
{
    const struct
    {
        const char* row;
        const wchar_t* layout;
        bool composites;
        int shadow;        // the frame's extra width on each side
        bool roundCorners; // the content is cut at its corners
    } cases[] = {
        {"login window, compositing: shadow and round corners", L"login_wnd.xml", true, 3, true},
        {"login window, no compositor: square and opaque", L"login_wnd.xml", false, 0, false},
        {"message box, compositing: shadow and round corners", L"messagebox_wnd.xml", true, 3, true},
        {"message box, no compositor: square and opaque", L"messagebox_wnd.xml", false, 0, false},
        {"main window, compositing: shadow, square corners", L"main.xml", true, 3, false},
        {"main window, no compositor: no shadow", L"main.xml", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const CompositingGuard guard(c.composites);
        CTestWnd window(c.layout, L"TestEdges");
        window.m_bDeleteSelf = false;
        ASSERT_TRUE(window.Create(platform::kNoWindow, L"edges"));
        window.ShowWindow();
        QWidget* frame = window.GetWidget();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        QApplication::processEvents();

        const QSize layout = window.GetPaintManager().WindowInfo().size;
        const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
        EXPECT_EQ(frame->size(), (layout + QSize(2 * c.shadow, 2 * c.shadow)).boundedTo(available));
        EXPECT_EQ(frame->testAttribute(Qt::WA_TranslucentBackground), c.composites);
        EXPECT_EQ(!window.GetPaintManager().GetPaintWindow()->mask().isEmpty(), c.roundCorners);
        // The outermost corner pixel: fully opaque exactly where no compositor could blend it.
        const QImage image = frame->grab().toImage();
        EXPECT_EQ(image.pixelColor(0, 0).alpha() == 255, !c.composites);
        EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1).alpha() == 255, !c.composites);
    }
}

// Every window fits the screen's available area: its minimum size, its size and its place, whatever its
// layout asks for. The suite also runs at 200 % on a 1600 x 1000 screen, where the main window's layout
// asks for more than there is.
TEST(SkinWindow, WindowsOpenInsideTheScreensAvailableArea)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const wchar_t* layout : kLayouts) {
        SCOPED_TRACE(QString::fromWCharArray(layout).toStdString());
        CTestWnd window(layout, L"TestFit");
        window.m_bDeleteSelf = false;
        ASSERT_TRUE(window.Create(platform::kNoWindow, L"fit", 0, 0, 4000, 3000));
        window.CenterWindow();
        window.ShowWindow();
        QWidget* frame = window.GetWidget();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        EXPECT_LE(frame->minimumWidth(), area.width());
        EXPECT_LE(frame->minimumHeight(), area.height());
        EXPECT_TRUE(area.contains(frame->frameGeometry()))
            << frame->frameGeometry().x() << "," << frame->frameGeometry().y() << " " << frame->frameGeometry().width()
            << "x" << frame->frameGeometry().height();
        // The layout still fills the window: the content follows the smaller frame.
        EXPECT_LE(window.GetPaintManager().GetPaintWindow()->width(), area.width());
    }

    // Centred over an owner that the agent dragged half off the screen, a box still opens on it.
    CTestWnd owner(L"checkversion_wnd.xml", L"TestOwnerAtTheEdge");
    owner.m_bDeleteSelf = false;
    ASSERT_TRUE(owner.Create(platform::kNoWindow, L"owner"));
    owner.ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.GetWidget()));
    owner.GetWidget()->move(area.right() - 60, area.bottom() - 30);
    CTestWnd box(L"messagebox_wnd.xml", L"TestBoxAtTheEdge");
    box.m_bDeleteSelf = false;
    ASSERT_TRUE(box.Create(owner.GetHWND(), L"box"));
    box.CenterWindow();
    EXPECT_TRUE(area.contains(box.GetWidget()->frameGeometry()));
}
