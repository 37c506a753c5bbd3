/*
 * Runs CWndBaseEx through its life with real layouts: creation, title, modal run, closing,
 * ownership, timers, posted messages, keys, maximising and dragging. CTestWnd records what
 * arrives, and the tests compare its lists after driving the window with simulated input or posted
 * messages. Results that come through the event loop are awaited with WaitFor. Windows on the
 * stack clear m_bDeleteSelf, while those meant to delete themselves are made with new.
 */
#include "ui/framework/wndbaseex.h"

#include "tests/ui/testwindow.h"
#include "tests/ui/uitesthelpers.h"
#include "ui/framework/button.h"
#include "ui/framework/label.h"
#include "ui/framework/skinarchive.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

TEST(WndBaseEx, TitleLabelTakesTheCaptionWhenTheLayoutHasOne)
{
    CTestWnd withTitle(L"checkversion_wnd.xml", L"TestTitle");
    // The window is a local variable, so it must not delete itself when it closes. The same goes
    // for the other windows on the stack below.
    withTitle.m_bDeleteSelf = false;
    ASSERT_TRUE(withTitle.Create(platform::kNoWindow, L"版本验证 - 测试"));
    ASSERT_NE(withTitle.Title(), nullptr);
    EXPECT_EQ(withTitle.Title()->GetText(), L"版本验证 - 测试");
    EXPECT_EQ(withTitle.Title()->GetPadding(), QMargins(8, 0, 0, 0));
    EXPECT_EQ(withTitle.Title()->GetFont().pixelSize(), 12);

    // This layout has no title label, so Title() stays null, yet the window still keeps its
    // caption text.
    CTestWnd withoutTitle(L"login_wnd.xml", L"TestNoTitle");
    withoutTitle.m_bDeleteSelf = false;
    ASSERT_TRUE(withoutTitle.Create(platform::kNoWindow, L"登录Quillet浏览器"));
    EXPECT_EQ(withoutTitle.Title(), nullptr);
    EXPECT_EQ(withoutTitle.GetWindowText(), L"登录Quillet浏览器");
    EXPECT_NE(withoutTitle.FindControl(L"btn_login"), nullptr);
}

TEST(WndBaseEx, CloseButtonEndsTheModalRunWithTwoAndTheWindowDeletesItself)
{
    bool destroyed = false;
    // m_bDeleteSelf keeps its default here, so the object has to come from new and must not be
    // used after ShowModal. The flag lives outside the window, so it can still be read then.
    auto* window = new CTestWnd(L"main.xml", L"TestClose", &destroyed);
    ASSERT_TRUE(window->Create(platform::kNoWindow, L"main"));
    window->CenterWindow();
    // Set up before ShowModal, which doesn't return until the window has closed.
    WhenWindowAppears(QStringLiteral("TestClose"), [](QWidget* widget) {
        QTest::mouseClick(widget->findChild<CButtonUI*>(QStringLiteral("closebtn")), Qt::LeftButton);
    });
    EXPECT_EQ(window->ShowModal(), 2);
    EXPECT_TRUE(destroyed);
}

TEST(WndBaseEx, ClearedDeleteSelfKeepsTheObjectAfterItsWindow)
{
    bool destroyed = false;
    auto* window = new CTestWnd(L"checkversion_wnd.xml", L"TestKeep", &destroyed);
    window->m_bDeleteSelf = false;
    ASSERT_TRUE(window->Create(platform::kNoWindow, L"keep"));
    // Copied while the window exists, since the worker needs it now and the last check needs it
    // after the window has gone.
    const platform::WindowHandle handle = window->GetHWND();
    // A worker's close request reaches the window through its handle.
    std::thread([handle] { platform::PostMessage(handle, WM_CLOSE, 5, 0); }).join();
    // The worker has already finished, so its WM_CLOSE waits in the queue until the modal loop
    // runs. Its wParam, 5, becomes the result.
    EXPECT_EQ(window->ShowModal(), 5);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(window->finalMessages, 1);
    EXPECT_FALSE(window->IsWindow());
    EXPECT_EQ(window->GetWidget(), nullptr);
    // A handle whose window has gone must be refused with false, so a late worker gets an answer
    // instead of reaching a dead window.
    EXPECT_FALSE(platform::PostMessage(handle, 2029, 0, 0));
    delete window;
    EXPECT_TRUE(destroyed);
}

TEST(WndBaseEx, TimersAndPostedMessagesArriveOnTheWindowThread)
{
    CTestWnd window(L"checkversion_wnd.xml", L"TestTimers");
    window.m_bDeleteSelf = false;
    ASSERT_TRUE(window.Create(platform::kNoWindow, L"timers"));
    ASSERT_TRUE(window.SetTimer(3, 10));
    ASSERT_TRUE(WaitFor([&] { return !window.timers.empty(); }));
    // Checks the first entry rather than the whole list, because the timer may fire more than once
    // before it is stopped.
    EXPECT_EQ(window.timers.front(), 3u);
    EXPECT_TRUE(window.KillTimer(3));

    const platform::WindowHandle handle = window.GetHWND();
    std::thread([handle] { platform::PostMessage(handle, 2028, 4, 0); }).join();
    ASSERT_TRUE(WaitFor([&] { return !window.messages.empty(); }));
    // The whole list can be compared because CTestWnd leaves WM_TIMER out of it.
    EXPECT_EQ(window.messages, std::vector<unsigned>{2028});
}

TEST(WndBaseEx, ClosingTheOwnerDestroysTheWindowsItOwns)
{
    CTestWnd owner(L"checkversion_wnd.xml", L"TestOwnerWnd");
    owner.m_bDeleteSelf = false;
    ASSERT_TRUE(owner.Create(platform::kNoWindow, L"owner"));
    bool ownedDestroyed = false;
    // The owned window is made with new and left to delete itself, because it is the owner's
    // closing that has to end it. Its flag shows that the object went too, not just the widget.
    auto* owned = new CTestWnd(L"checkversion_wnd.xml", L"TestOwned", &ownedDestroyed);
    ASSERT_TRUE(owned->Create(owner.GetHWND(), L"owned"));
    owned->ShowWindow();
    owner.Close(0);
    ASSERT_TRUE(WaitFor([&] { return !owner.IsWindow(); }));
    EXPECT_TRUE(ownedDestroyed);
}

TEST(WndBaseEx, MaximiseAndRestoreSwapTheirButtons)
{
    CTestWnd window(L"main.xml", L"TestMax");
    window.m_bDeleteSelf = false;
    ASSERT_TRUE(window.Create(platform::kNoWindow, L"main"));
    auto* maxButton = window.FindControl<CButtonUI>(L"maxbtn");
    auto* restoreButton = window.FindControl<CButtonUI>(L"restorebtn");
    ASSERT_TRUE(maxButton && restoreButton);
    window.ShowMaximized();
    // The desktop may apply the new state later, so the buttons are checked once the widget
    // reports it.
    ASSERT_TRUE(WaitFor([&] { return window.GetWidget()->isMaximized(); }));
    EXPECT_FALSE(maxButton->IsVisible());
    EXPECT_TRUE(restoreButton->IsVisible());
    QTest::mouseClick(restoreButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !window.GetWidget()->isMaximized(); }));
    EXPECT_TRUE(maxButton->IsVisible());
    EXPECT_FALSE(restoreButton->IsVisible());
    // Maximising was done by a call, not by a button, so the one click on restore is the only
    // notification.
    EXPECT_EQ(window.notifications, std::vector<std::wstring>{L"click:restorebtn"});
}

TEST(WndBaseEx, KeysReachOnKeyDownAsVirtualKeys)
{
    CTestWnd window(L"checkversion_wnd.xml", L"TestKeys");
    window.m_bDeleteSelf = false;
    ASSERT_TRUE(window.Create(platform::kNoWindow, L"keys"));
    window.ShowWindow();
    QTest::keyClick(window.GetWidget(), Qt::Key_F5);
    QTest::keyClick(window.GetWidget(), Qt::Key_Return);
    // Control and Shift leave a key a key; with Alt it is a system key, which OnKeyDown never sees.
    QTest::keyClick(window.GetWidget(), Qt::Key_F5, Qt::ControlModifier);
    QTest::keyClick(window.GetWidget(), Qt::Key_F5, Qt::ShiftModifier);
    QTest::keyClick(window.GetWidget(), Qt::Key_F5, Qt::AltModifier);
    QTest::keyClick(window.GetWidget(), Qt::Key_Return, Qt::AltModifier);
    // Six keys were pressed and four arrive: the two pressed with Alt are missing, and the ones
    // with Control and Shift look like plain F5.
    EXPECT_EQ(window.keys, (std::vector<unsigned>{VK_F5, VK_RETURN, VK_F5, VK_F5}));
}

TEST(WndBaseEx, WithoutTheSkinTheWindowIsEmptyButWorks)
{
    PackedSkinGuard restore;
    UnloadSkin();
    CTestWnd window(L"login_wnd.xml", L"TestEmpty");
    window.m_bDeleteSelf = false;
    // With no layout to give a size, the 320 x 200 passed here is what the window gets.
    ASSERT_TRUE(window.Create(platform::kNoWindow, L"empty", 0, 0, 320, 200));
    EXPECT_EQ(window.FindControl(L"btn_login"), nullptr);
    EXPECT_EQ(window.GetPaintManager().GetRoot(), nullptr);
    EXPECT_EQ(window.GetWidget()->size(), QSize(320, 200));
    // Closing before the modal run must not lose the result: ShowModal still returns 4 instead of
    // waiting for a second close.
    window.Close(4);
    EXPECT_EQ(window.ShowModal(), 4);
}

TEST(WndBaseEx, CaptionAreaDragsTheWindowButItsButtonsStayButtons)
{
    CTestWnd window(L"messagebox_wnd.xml", L"TestDrag");
    window.m_bDeleteSelf = false;
    ASSERT_TRUE(window.Create(platform::kNoWindow, L"drag", 100, 100));
    window.SetIcon(128);
    EXPECT_FALSE(window.GetWidget()->windowIcon().isNull());
    window.ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.GetWidget()));
    QWidget* title = window.FindControl(L"labelMBTitle");
    ASSERT_NE(title, nullptr);

    const QPoint start = window.GetWidget()->pos();
    // The pointer goes from (20, 10) to (60, 30) within the title, so the window should move by
    // the difference, 40 across and 20 down.
    QTest::mousePress(title, Qt::LeftButton, {}, QPoint(20, 10));
    QTest::mouseMove(title, QPoint(60, 30));
    QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(60, 30));
    // Where the desktop moves windows itself the position follows later; offscreen the window follows the pointer.
    ASSERT_TRUE(WaitFor([&] { return window.GetWidget()->pos() != start; }));
    EXPECT_EQ(window.GetWidget()->pos() - start, QPoint(40, 20));

    // Below the caption, and on a button inside it, nothing moves.
    const QPoint moved = window.GetWidget()->pos();
    QWidget* content = window.FindControl(L"textMBContent");
    QTest::mousePress(content, Qt::LeftButton, {}, QPoint(20, 10));
    QTest::mouseMove(content, QPoint(80, 50));
    QTest::mouseRelease(content, Qt::LeftButton, {}, QPoint(80, 50));
    QWidget* close = window.FindControl(L"closebtn");
    // The close button lies in the caption area, so this would drag the window if buttons were not
    // excluded. Releasing at (40, 40), outside the button, also keeps it from counting as a click.
    QTest::mousePress(close, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(close, QPoint(40, 40));
    QTest::mouseRelease(close, Qt::LeftButton, {}, QPoint(40, 40));
    // Lets a move that is still pending take effect, so the comparison below can't pass too early.
    QApplication::processEvents();
    EXPECT_EQ(window.GetWidget()->pos(), moved);
    EXPECT_TRUE(window.notifications.empty()) << "a press that ends outside the button is no click";
}
