/*
 * Builds real windows from the layout files and checks what comes out: the controls and their
 * places, the font, and the drawing of a text that is too long. The first test is driven by a
 * table that pairs each layout with control names and type checks; it looks the controls up before
 * the window is shown and measures them afterwards. The other two look at one layout each, the
 * last by comparing grabbed images of a label at several window widths. Every window is local to
 * its test or loop round, so the tests share no state.
 */
#include "tests/ui/testwindow.h"
#include "ui/framework/button.h"
#include "ui/framework/combo.h"
#include "ui/framework/container.h"
#include "ui/framework/edit.h"
#include "ui/framework/label.h"
#include "ui/framework/option.h"
#include "ui/framework/progress.h"
#include "ui/framework/skinwindow.h"
#include "ui/framework/widgethost.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct NamedControl
{
    const wchar_t* name;
    // Hides the concrete class behind one signature, so controls of different types fit in the
    // same table.
    std::function<bool(CControlUI*)> isKind;
};

// Makes the check for one control class. Because it uses dynamic_cast, a control of a derived
// class passes as well, and a null pointer does not.
template <typename T> std::function<bool(CControlUI*)> Kind()
{
    return [](CControlUI* control) { return dynamic_cast<T*>(control) != nullptr; };
}

struct LayoutCase
{
    const wchar_t* file;
    std::vector<NamedControl> controls;
};

} // namespace

TEST(Layouts, EveryLayoutBuildsItsNamedControlsFromThePackedSkin)
{
    const LayoutCase cases[] = {
        {L"messagebox_wnd.xml",
         {{L"labelMBTitle", Kind<CLabelUI>()},
          {L"closebtn", Kind<CButtonUI>()},
          {L"layoutMBContent", Kind<CHorizontalLayoutUI>()},
          {L"textMBContent", Kind<CLabelUI>()},
          {L"btnMBOk", Kind<CButtonUI>()},
          {L"btnMBCancel", Kind<CButtonUI>()}}},
        {L"checkversion_wnd.xml",
         {{L"titlewnd", Kind<CLabelUI>()}, {L"label_checkversion_tipcontent", Kind<CLabelUI>()}}},
        {L"update_wnd.xml",
         {{L"titlewnd", Kind<CLabelUI>()},
          {L"update_closebtn", Kind<CButtonUI>()},
          {L"progress_update", Kind<CProgressUI>()},
          {L"label_update_progress", Kind<CLabelUI>()}}},
        {L"login_wnd.xml",
         {{L"schoolid", Kind<CEditUI>()},
          {L"uname", Kind<CEditUI>()},
          {L"combo_uname", Kind<CComboUI>()},
          {L"password", Kind<CEditUI>()},
          {L"rememberpwd", Kind<COptionUI>()},
          {L"autologin", Kind<COptionUI>()},
          {L"btn_login", Kind<CButtonUI>()},
          {L"login_closebtn", Kind<CButtonUI>()}}},
        {L"main.xml",
         {{L"vlayout_main", Kind<CVerticalLayoutUI>()},
          {L"titlewnd", Kind<CLabelUI>()},
          {L"label_info", Kind<CLabelUI>()},
          {L"label_nettip", Kind<CLabelUI>()},
          {L"refreshbtn", Kind<CButtonUI>()},
          {L"minbtn", Kind<CButtonUI>()},
          {L"maxbtn", Kind<CButtonUI>()},
          {L"restorebtn", Kind<CButtonUI>()},
          {L"closebtn", Kind<CButtonUI>()},
          {L"mian_web", Kind<CWidgetHostUI>()}}},
    };
    for (const LayoutCase& c : cases) {
        // Names the layout in every failure below, since all of them run through the same lines.
        SCOPED_TRACE(QString::fromWCharArray(c.file).toStdString());
        CTestWnd window(c.file, L"TestLayout");
        // The window is a local variable and ends with the loop round, so it must not delete
        // itself.
        window.m_bDeleteSelf = false;
        ASSERT_TRUE(window.Create(platform::kNoWindow, L"layout"));
        for (const NamedControl& control : c.controls) {
            CControlUI* found = window.FindControl(control.name);
            // Has to stop the test, not just record a failure: the second loop uses the found
            // pointers without checking them again.
            ASSERT_NE(found, nullptr) << QString::fromWCharArray(control.name).toStdString();
            EXPECT_TRUE(control.isKind(found)) << QString::fromWCharArray(control.name).toStdString();
        }
        const SkinWindowInfo& info = window.GetPaintManager().WindowInfo();
        QWidget* content = window.GetPaintManager().GetPaintWindow();
        // The content has the layout's size, no smaller than its minimum; the shadow lies around it.
        EXPECT_EQ(content->size(), info.size);
        // Width and height are compared separately, because a layout could meet its minimum in one
        // and miss it in the other.
        EXPECT_TRUE(info.minSize.width() <= info.size.width() && info.minSize.height() <= info.size.height())
            << info.minSize.width() << "x" << info.minSize.height();
        // The shadow counts on both sides of each dimension: a 300x200 content with a shadow of 5
        // needs a 310x210 window.
        EXPECT_EQ(window.GetWidget()->size(), info.size + 2 * QSize(info.shadowSize, info.shadowSize));
        // Every control the layout shows lies whole inside the content.
        window.ShowWindow();
        // Places are measured only after the window is exposed, when the layout has been applied
        // to the controls.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.GetWidget()));
        for (const NamedControl& control : c.controls) {
            CControlUI* found = window.FindControl(control.name);
            // Asks whether the control would show within the content, so one that the layout hides
            // is skipped and its place does not matter.
            if (!found->isVisibleTo(content))
                continue;
            // A control's own position is relative to its direct parent; mapTo carries its corner
            // through all nested containers into the content's coordinates.
            const QRect place(found->mapTo(content, QPoint(0, 0)), found->size());
            // A control squeezed to no width or height fails too, even if its corner lies inside.
            EXPECT_TRUE(!place.isEmpty() && content->rect().contains(place))
                << QString::fromWCharArray(control.name).toStdString() << " at " << place.x() << "," << place.y() << " "
                << place.width() << "x" << place.height();
        }
    }
}

TEST(Layouts, ChineseFaceResolvesToAnInstalledCjkFont)
{
    CTestWnd window(L"login_wnd.xml", L"TestFont");
    window.m_bDeleteSelf = false;
    ASSERT_TRUE(window.Create(platform::kNoWindow, L"font"));
    // QFont holds only what was asked for; QFontInfo tells which installed font Qt really matched
    // to it.
    const QFontInfo info(window.GetPaintManager().GetFont(2));
    EXPECT_TRUE(info.family().contains(QStringLiteral("CJK"))) << info.family().toStdString();
    // The family name alone does not prove that a glyph exists, so one character is looked up in
    // the font as well.
    EXPECT_TRUE(QFontMetrics(window.GetPaintManager().GetFont(2)).inFont(QChar(0x767B))) << "登";
}

// The status line in the main window's title bar, narrower than its text when the window is not maximised.
TEST(Layouts, StatusLineTooLongForTheTitleBarEndsWithAnEllipsis)
{
    CTestWnd window(L"main.xml", L"TestStatus");
    window.m_bDeleteSelf = false;
    ASSERT_TRUE(window.Create(platform::kNoWindow, L"VelorQuillet浏览器 - [版本 1.0.4.3]"));
    auto* status = window.FindControl<CLabelUI>(L"label_info");
    ASSERT_NE(status, nullptr);
    const std::wstring text = L"[呼叫中心 192.168.100.200:15060 | 本地端口 15061 | 13800001234-8001 | 注册成功 | "
                              L"内网地址 http://10.20.30.40:8080 | userid 123456 | seatid 654321 | 测试版]";
    status->SetText(text);
    // Resizes the window and lets the pending layout events run before drawing the label into an
    // image; without that step the label could still have its old width.
    const auto grabAt = [&](int windowWidth) {
        window.GetWidget()->resize(windowWidth, 726);
        QApplication::processEvents();
        return status->grab().toImage();
    };
    // With room for all of it (the desktop screen is 1600 wide) the text ends well inside the label.
    const QImage whole = grabAt(1600);
    // Equal widths mean one image pixel per label pixel, so the columns found below can be
    // compared with label widths.
    ASSERT_EQ(whole.width(), status->width());
    // The corner pixel stands for the background, which relies on the text not reaching the
    // label's top left corner.
    const QColor background = whole.pixelColor(0, 0);
    // Searches from the right edge for the first column with a pixel unlike the background, which
    // is where the text ends; -1 means an empty image.
    const auto lastInkedColumn = [&](const QImage& image) {
        for (int x = image.width() - 1; x >= 0; --x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y) != background)
                    return x;
        return -1;
    };
    // At least 20 columns must stay free on the right: in a label 1000 wide, the last ink may be
    // at column 979 at most.
    ASSERT_LT(lastInkedColumn(whole), whole.width() - 20) << "the reference must show the whole text";
    // Narrower, it must not be the whole text cut at the label's edge (through a glyph): its end is "…".
    for (int width = 860; width <= 1175; width += 35) {
        SCOPED_TRACE(width);
        // Ten window widths are tried, 35 apart, so that the label's edge falls at different
        // points of the text.
        const QImage narrow = grabAt(width + 6);
        ASSERT_GT(narrow.width(), 50);
        // The label must be narrower than the full text, or there would be nothing to shorten and
        // the comparison below would prove nothing.
        ASSERT_LT(narrow.width(), lastInkedColumn(whole));
        // A text merely cut off would match the left part of the reference image pixel for pixel,
        // so any difference shows that it was drawn another way.
        EXPECT_TRUE(narrow != whole.copy(0, 0, narrow.width(), narrow.height())) << "the text is cut, not elided";
        // Shortening concerns the drawing alone; the stored text stays complete.
        EXPECT_EQ(status->GetText(), text);
    }
}
