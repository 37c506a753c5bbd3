/*
 * Shows real message boxes and checks what the call returns, what the box displays and where its
 * pixels fall. ShowMessageBox returns only after the box is answered, so a test first registers a
 * callback with WhenWindowAppears and then makes the call. The callback runs while the call is
 * still in progress, inspects the box and closes it by click, key or window close. Results come
 * back through locals captured by reference. The missing-control and hook tests register no
 * callback, because no box is expected to open there.
 */
#include "ui/messagebox.h"

#include "tests/ui/testwindow.h"
#include "tests/ui/uitesthelpers.h"
#include "ui/framework/button.h"
#include "ui/framework/container.h"
#include "ui/framework/label.h"
#include "ui/framework/skinarchive.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRegion>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Searches the box's whole child tree by object name and gives null when no CButtonUI carries that
// name.
CButtonUI* Button(QWidget* box, const char* name)
{
    return box->findChild<CButtonUI*>(QString::fromLatin1(name));
}

struct BoxCase
{
    // Goes into SCOPED_TRACE, so a failed check names its row.
    const char* row;
    int type;
    bool cancelShown;
    // Runs inside the open box and has to end it, otherwise ShowMessageBox would keep waiting.
    std::function<void(QWidget*)> answer;
    int expected;
};

} // namespace

TEST(MessageBox, ResultsByTypeAndAnswer)
{
    // Builds an answer for the table. The returned lambda keeps only the pointer, which is enough
    // because the names passed in are string literals.
    const auto click = [](const char* name) {
        return [name](QWidget* box) {
            CButtonUI* button = Button(box, name);
            ASSERT_NE(button, nullptr) << name;
            QTest::mouseClick(button, Qt::LeftButton);
        };
    };
    const auto press = [](Qt::Key key) { return [key](QWidget* box) { QTest::keyClick(box, key); }; };
    // What the window manager's close (Alt+F4, the window menu) delivers to the window.
    const auto desktopClose = [](QWidget* box) { box->windowHandle()->close(); };
    // Cancel is expected hidden for MB_TYPE_OK alone; type 7, which is neither constant, must
    // behave like MB_TYPE_OKCANCEL. Closing by title bar or desktop counts as 2 even where no
    // Cancel is shown.
    const BoxCase cases[] = {
        {"type 0 shows OK only, Enter gives 1", MB_TYPE_OK, false, press(Qt::Key_Return), 1},
        {"type 0, the keypad Enter gives 1", MB_TYPE_OK, false, press(Qt::Key_Enter), 1},
        {"type 0, the title bar's close button gives 2", MB_TYPE_OK, false, click("closebtn"), 2},
        {"type 0, OK gives 1", MB_TYPE_OK, false, click("btnMBOk"), 1},
        {"type 1 shows Cancel, Cancel gives 2", MB_TYPE_OKCANCEL, true, click("btnMBCancel"), 2},
        {"type 1, OK gives 1", MB_TYPE_OKCANCEL, true, click("btnMBOk"), 1},
        {"type 1, close button gives 2", MB_TYPE_OKCANCEL, true, click("closebtn"), 2},
        {"another type keeps the layout's buttons", 7, true, click("btnMBCancel"), 2},
        {"type 0, a close from the desktop (Alt+F4) gives 2", MB_TYPE_OK, false, desktopClose, 2},
        {"type 1, a close from the desktop (Alt+F4) gives 2", MB_TYPE_OKCANCEL, true, desktopClose, 2},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.row);
        // Starts as the opposite of the expected value, so a callback that never ran fails the
        // check below: a row expecting true starts at false.
        bool cancelShown = !c.cancelShown;
        std::wstring title;
        std::wstring content;
        WhenWindowAppears(QStringLiteral("CMyMessageBox"), [&, c](QWidget* box) {
            cancelShown = Button(box, "btnMBCancel")->IsVisible();
            title = box->findChild<CLabelUI*>(QStringLiteral("labelMBTitle"))->GetText();
            content = box->findChild<CLabelUI*>(QStringLiteral("textMBContent"))->GetText();
            EXPECT_EQ(box->windowTitle(), QString::fromUtf8("提示"));
            // Comes last, since the answer closes the box and its controls must be read before
            // that.
            c.answer(box);
        });
        EXPECT_EQ(ShowMessageBox(platform::kNoWindow, L"检查版本失败，请重试！", c.type), c.expected);
        EXPECT_EQ(cancelShown, c.cancelShown);
        EXPECT_EQ(title, L"提示");
        EXPECT_EQ(content, L"检查版本失败，请重试！");
    }
}

TEST(MessageBox, BoxOverAWindowIsModalAndLeavesNothingBehind)
{
    CTestWnd owner(L"checkversion_wnd.xml", L"TestOwner");
    // The owner lives on the stack, so self-deletion is switched off before the window is created.
    owner.m_bDeleteSelf = false;
    ASSERT_TRUE(owner.Create(platform::kNoWindow, L"owner"));
    owner.ShowWindow();
    bool modal = false;
    WhenWindowAppears(QStringLiteral("CMyMessageBox"), [&](QWidget* box) {
        // Has to be read while the box is open; after the call returns the box is no longer the
        // active modal widget.
        modal = QApplication::activeModalWidget() == box;
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(ShowMessageBox(owner.GetHWND(), L"text", MB_TYPE_OK), 1);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(owner.IsWindow());
    // topLevelWidgets also lists hidden windows, so a box that was merely hidden would be found
    // here.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_NE(widget->objectName(), QStringLiteral("CMyMessageBox"));
}

TEST(MessageBox, MissingControlOrSkinReturnsZeroAtOnce)
{
    // Declared first and therefore destroyed last, after the skin has been replaced and unloaded.
    PackedSkinGuard restore;
    const auto entries = PackedSkinEntries();
    ASSERT_FALSE(entries.empty());
    const char* const controls[] = {"btnMBOk", "btnMBCancel", "labelMBTitle", "textMBContent", "layoutMBContent"};
    for (const char* control : controls) {
        SCOPED_TRACE(control);
        // A fresh copy each time, so exactly one of the five names is missing per pass.
        auto changed = entries;
        QByteArray& layout = changed[QStringLiteral("messagebox_wnd.xml")];
        const QByteArray attribute = QByteArray("name=\"") + control + "\"";
        // Without this check a replace that matched nothing would leave the layout intact and a
        // real box would open.
        ASSERT_TRUE(layout.contains(attribute));
        layout.replace(attribute, "name=\"renamed\"");
        ASSERT_TRUE(LoadSkinFromData(MakeZip(changed)));
        QElapsedTimer elapsed;
        elapsed.start();
        // Nothing is registered to answer a box here, so 0 must come back without waiting for a
        // user.
        EXPECT_EQ(ShowMessageBox(platform::kNoWindow, L"text", MB_TYPE_OK), 0);
        EXPECT_LT(elapsed.elapsed(), 5000);
    }
    UnloadSkin();
    EXPECT_EQ(ShowMessageBox(platform::kNoWindow, L"text", MB_TYPE_OKCANCEL), 0);
}

TEST(MessageBox, HookAnswersInsteadOfShowing)
{
    std::vector<std::wstring> texts;
    // The hook's return value becomes ShowMessageBox's result: 2 for MB_TYPE_OKCANCEL, otherwise
    // 1.
    SetMessageBoxHook([&](platform::WindowHandle, const std::wstring& text, int type) {
        texts.push_back(text);
        return type == MB_TYPE_OKCANCEL ? 2 : 1;
    });
    EXPECT_EQ(ShowMessageBox(platform::kNoWindow, L"请输入企业编号！", MB_TYPE_OK), 1);
    EXPECT_EQ(ShowMessageBox(platform::kNoWindow, L"确定要关闭吗？", MB_TYPE_OKCANCEL), 2);
    // The hook refers to the local texts, so it must be removed before this test ends; later tests
    // also need real boxes.
    SetMessageBoxHook(nullptr);
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"请输入企业编号！", L"确定要关闭吗？"}));
}

namespace {

// The pixels where two pictures of the same size differ.
QRegion Difference(const QImage& a, const QImage& b)
{
    // Grows by one 1x1 rectangle per differing pixel, so identical pictures give an empty region.
    QRegion region;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                region += QRect(x, y, 1, 1);
    return region;
}

} // namespace

// The warning icon is drawn into the content area's background; the text wraps beside it, never over it,
// and stays inside the box above its buttons.
TEST(MessageBox, TheTextWrapsBesideTheIconAndNeverOverIt)
{
    // The last text ends in a long word without spaces, which leaves no ordinary place to break
    // the line.
    const struct
    {
        const char* row;
        std::wstring text;
    } rows[] = {
        {"a short text", L"请输入企业编号！"},
        {"the refused sign-in", L"请求不到要前往的链接地址，用户名或密码可能不正确，软件将退出！"},
        {"a text longer than the box holds",
         L"确定要关闭VelorQuillet协同办公系统吗？关闭后正在进行的通话记录将在下次登录时同步，未保存的页面内容"
         L"可能会丢失，请确认所有工作都已经保存完毕以后再关闭本程序，谢谢您的配合与支持。Latin words wrap too: "
         L"supercalifragilisticexpialidocious"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        WhenWindowAppears(QStringLiteral("CMyMessageBox"), [](QWidget* box) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
            auto* content = box->findChild<CLabelUI*>(QStringLiteral("textMBContent"));
            auto* area = box->findChild<CHorizontalLayoutUI*>(QStringLiteral("layoutMBContent"));
            auto* ok = Button(box, "btnMBOk");
            ASSERT_TRUE(content && area && ok);
            // Three grabs, each with one layer fewer: first the text goes, then the area's
            // background image. Comparing neighbours isolates each layer, and a pixel that changes
            // in both steps has text lying over the icon.
            const QImage withText = box->grab().toImage();
            const std::wstring text = content->GetText();
            content->SetText(L"");
            const QImage iconOnly = box->grab().toImage();
            area->SetAttribute(L"bkimage", L"");
            const QImage neither = box->grab().toImage();
            content->SetText(text);

            const QRegion textPixels = Difference(withText, iconOnly);
            const QRegion iconPixels = Difference(iconOnly, neither);
            EXPECT_FALSE(textPixels.isEmpty()) << "no text drawn";
            EXPECT_FALSE(iconPixels.isEmpty()) << "no icon drawn";
            EXPECT_TRUE(textPixels.intersected(iconPixels).isEmpty())
                << "text over the icon at " << textPixels.intersected(iconPixels).boundingRect().x();
            // The grabs use the box's coordinates, so the area is mapped into them before
            // comparing.
            const QRect inside(area->mapTo(box, QPoint(0, 0)), area->size());
            EXPECT_TRUE(inside.contains(textPixels.boundingRect())) << "text outside its area";
            // bottom() is the last row that holds text, hence the strict comparison: with the
            // button's top at 120, text may reach row 119.
            EXPECT_LT(textPixels.boundingRect().bottom(), ok->mapTo(box, QPoint(0, 0)).y());
            QTest::keyClick(box, Qt::Key_Return);
        });
        // Both buttons are present here, and Enter still has to give 1.
        EXPECT_EQ(ShowMessageBox(platform::kNoWindow, row.text, MB_TYPE_OKCANCEL), 1);
    }
}
