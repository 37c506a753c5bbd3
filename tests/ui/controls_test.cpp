/*
 * Loads the program's XML layouts into test windows, drives their controls with code and simulated
 * mouse and keyboard input, and compares geometry, state and messages. Test windows log what
 * controls report as "event:control" strings, and several tests compare that whole log, so the
 * order and number of events matter as much as the final state. Tests of the login layout share a
 * fixture that shows a new window and empties its log first. The others build their own windows
 * from other layouts, and mostly check them without showing them.
 */
#include "tests/ui/testwindow.h"
#include "tests/ui/uitesthelpers.h"
#include "ui/framework/button.h"
#include "ui/framework/combo.h"
#include "ui/framework/container.h"
#include "ui/framework/edit.h"
#include "ui/framework/label.h"
#include "ui/framework/option.h"
#include "ui/framework/progress.h"
#include "ui/framework/widgethost.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

class LoginLayout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<CTestWnd>(L"login_wnd.xml", L"TestLogin");
        // The unique_ptr destroys the window at the end of the test, so the window must not delete
        // itself as well.
        window->m_bDeleteSelf = false;
        ASSERT_TRUE(window->Create(platform::kNoWindow, L"login"));
        window->ShowWindow();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on a window
        // that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->GetWidget()));
        // Showing gives the first edit the focus; the tests start after that.
        QApplication::processEvents();
        // Drops what showing the window logged, because tests compare the log from its first
        // entry.
        window->notifications.clear();
    }

    // A missing control is only a non-fatal failure here, since ASSERT macros need a function
    // returning void. The caller gets null and must check it before using the control.
    template <typename T> T* Find(const wchar_t* name)
    {
        T* control = window->FindControl<T>(name);
        EXPECT_NE(control, nullptr) << QString::fromWCharArray(name).toStdString();
        return control;
    }

    std::unique_ptr<CTestWnd> window;
};

} // namespace

TEST_F(LoginLayout, ControlsSitWhereTheLayoutPutsThem)
{
    // The panel's children, in the panel's coordinates: label 25 high, then 13 pixels apart.
    const struct
    {
        // Tops follow from height plus gap: 68 + 32 + 13 = 113 for the combo and 113 + 32 + 13 =
        // 158 for the password. The uname edit lies within the combo's rectangle, 80 pixels in
        // from its left and 3 down.
        const wchar_t* name;
        QRect rect;
    } rows[] = {
        {L"schoolid", QRect(35, 68, 240, 32)},   {L"combo_uname", QRect(35, 113, 240, 32)},
        {L"uname", QRect(115, 116, 130, 26)},    {L"password", QRect(35, 158, 240, 32)},
        {L"btn_login", QRect(35, 238, 240, 32)},
    };
    for (const auto& row : rows) {
        CControlUI* control = Find<CControlUI>(row.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->GetPos(), row.rect) << QString::fromWCharArray(row.name).toStdString();
    }
    // The panel itself: after the filler, below its top padding.
    EXPECT_EQ(Find<CControlUI>(L"schoolid")->parentWidget()->geometry(), QRect(345, 55, 310, 300));
    // Mapped to the paint window, so the expected point doesn't depend on which container holds
    // the button.
    EXPECT_EQ(Find<CControlUI>(L"login_closebtn")->mapTo(window->GetPaintManager().GetPaintWindow(), QPoint(0, 0)),
              QPoint(673, 5));
    EXPECT_FALSE(Find<COptionUI>(L"autologin")->IsVisible());
}

TEST_F(LoginLayout, EditSendsItsNotificationsAndKeepsEnterToItself)
{
    CEditUI* password = Find<CEditUI>(L"password");
    CEditUI* name = Find<CEditUI>(L"uname");
    ASSERT_TRUE(password && name);
    EXPECT_TRUE(password->IsPasswordMode());
    EXPECT_EQ(password->GetPasswordChar(), L'●');

    password->SetText(L"set by code");
    EXPECT_TRUE(window->notifications.empty()) << "SetText sends no textchanged";
    // Empties the field again, so that the text read back below is just what the keys typed.
    password->SetText(L"");
    password->SetFocus();
    // Focus can arrive a little after the request; typing waits for it so that setfocus is logged
    // ahead of the text changes.
    ASSERT_TRUE(WaitFor([&] { return password->GetLineEdit()->hasFocus(); }));
    QTest::keyClicks(password->GetLineEdit(), QStringLiteral("ab c"));
    EXPECT_EQ(password->GetText(), L"ab c");
    EXPECT_EQ(password->GetLineEdit()->displayText(), QString::fromUtf8("●●●●"));
    QTest::keyClick(password->GetLineEdit(), Qt::Key_Return);

    name->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return name->GetLineEdit()->hasFocus(); }));
    // Key_Enter is the keypad's key and Key_Return above the main one; both must be reported as
    // "return".
    QTest::keyClick(name->GetLineEdit(), Qt::Key_Enter);

    // Four textchanged entries for the four keys of "ab c", the space included, and none for the
    // two SetText calls.
    const std::vector<std::wstring> expected{L"setfocus:password",    L"textchanged:password", L"textchanged:password",
                                             L"textchanged:password", L"textchanged:password", L"return:password",
                                             L"setfocus:uname",       L"return:uname"};
    EXPECT_EQ(window->notifications, expected);
    EXPECT_TRUE(window->keys.empty()) << "Enter in an edit does not reach the window";
}

TEST_F(LoginLayout, ComboSelectsFromCodeAndFromItsList)
{
    CComboUI* combo = Find<CComboUI>(L"combo_uname");
    ASSERT_NE(combo, nullptr);
    for (const wchar_t* name : {L"alice", L"bob", L"carol"})
        combo->AddItem(name, 18);
    // Three entries have indexes 0 to 2, so 3 is refused. The refusal must also stay silent: the
    // log below holds one itemselect, from the valid choice.
    EXPECT_FALSE(combo->SelectItem(3));
    EXPECT_TRUE(combo->SelectItem(1));
    EXPECT_EQ(combo->GetText(), L"bob");
    EXPECT_TRUE(combo->GetItemAt(1)->IsSelected());
    // Clearing the mark keeps the current entry.
    combo->GetItemAt(1)->Select(false);
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(window->notifications, std::vector<std::wstring>{L"itemselect:combo_uname"});

    window->notifications.clear();
    QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(230, 16));
    ASSERT_TRUE(WaitFor([&] { return combo->GetDropDown() != nullptr; }));
    QWidget* list = combo->GetDropDown();
    EXPECT_EQ(list->width(), combo->width());
    // The y of 46 is 1 pixel, two entries of 18 and half an entry, which is the middle of the
    // third entry, index 2.
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(100, 1 + 18 * 2 + 9));
    // Checked without waiting: the list has to be gone by the time the click returns.
    EXPECT_EQ(combo->GetDropDown(), nullptr);
    EXPECT_EQ(combo->GetCurSel(), 2);
    EXPECT_EQ(combo->GetText(), L"carol");
    EXPECT_FALSE(combo->GetItemAt(1)->IsSelected());
    // The combo takes the focus on the click (and again when its list closes), then reports the choice.
    ASSERT_FALSE(window->notifications.empty());
    EXPECT_EQ(window->notifications.front(), L"setfocus:combo_uname");
    EXPECT_EQ(window->notifications.back(), L"itemselect:combo_uname");
    // Press and release together must report the choice once, not twice.
    EXPECT_EQ(std::count(window->notifications.begin(), window->notifications.end(), L"itemselect:combo_uname"), 1);

    combo->RemoveAll();
    EXPECT_EQ(combo->GetCount(), 0);
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(combo->GetText(), L"");
}

// Clicks as the desktop delivers them: to the window under the pointer, from where an open list takes them.
void ClickAt(QWidget* widget, const QPoint& pos)
{
    // The events go to the native window and Qt picks the receiver, unlike QTest::mouseClick on a
    // widget, which would bypass an open list. The widget's top-level window must already have a
    // native handle.
    QWindow* window = widget->window()->windowHandle();
    const QPoint at = widget->mapTo(widget->window(), pos);
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
}

TEST_F(LoginLayout, ComboListStaysOpenUntilAChoiceAClickElsewhereOrEscape)
{
    CComboUI* combo = Find<CComboUI>(L"combo_uname");
    CEditUI* company = Find<CEditUI>(L"schoolid"); // above the field: the list opens over what lies below
    ASSERT_TRUE(combo && company);
    for (const wchar_t* name : {L"alice", L"bob", L"carol"})
        combo->AddItem(name, 18);
    // To the right of the uname edit, which covers x from 80 to 209 of the combo's 240, so the
    // click reaches the combo itself.
    const QPoint onField(230, 16);
    const QPoint onCarol(100, 1 + 18 * 2 + 9);
    const struct
    {
        const char* row;
        // GetDropDown() is called when the action runs, not when the table is built, because each
        // row opens the list anew.
        std::function<void()> act; // after the click that opened the list
        bool open;                 // the list is still open afterwards
        // A negative value means unchanged, not unselected. After the second row chooses carol,
        // the rows below it start with 2 and must end with 2.
        int chosen;                // the current entry afterwards
    } cases[] = {
        {"the opening click's release keeps it open", [] {}, true, -1},
        {"a click on an entry chooses it and closes the list", [&] { ClickAt(combo->GetDropDown(), onCarol); }, false,
         2},
        {"Escape closes it without a choice", [&] { QTest::keyClick(combo->GetDropDown(), Qt::Key_Escape); }, false,
         -1},
        {"a click elsewhere closes it without a choice", [&] { ClickAt(company, QPoint(120, 16)); }, false, -1},
        {"a second click on the field closes it", [&] { ClickAt(combo, onField); }, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // The first row leaves its list open, so each row closes any list before it starts.
        combo->HideDropDown();
        ASSERT_TRUE(WaitFor([&] { return combo->GetDropDown() == nullptr; }));
        QTest::keyClick(window->GetWidget(), Qt::Key_Tab); // the focus leaves the field between rows
        const int before = combo->GetCurSel();
        ClickAt(combo, onField);
        ASSERT_TRUE(WaitFor([&] { return combo->GetDropDown() != nullptr; }));
        c.act();
        // Lets work queued by the action finish before the state is read.
        QApplication::processEvents();
        EXPECT_EQ(combo->GetDropDown() != nullptr, c.open);
        EXPECT_EQ(combo->GetCurSel(), c.chosen < 0 ? before : c.chosen);
    }
}

TEST_F(LoginLayout, OptionTicksAndDisabledButtonStaysSilent)
{
    COptionUI* remember = Find<COptionUI>(L"rememberpwd");
    CButtonUI* login = Find<CButtonUI>(L"btn_login");
    ASSERT_TRUE(remember && login);
    EXPECT_FALSE(remember->IsSelected());
    QTest::mouseClick(remember, Qt::LeftButton);
    EXPECT_TRUE(remember->IsSelected());
    QTest::mouseClick(remember, Qt::LeftButton);
    EXPECT_FALSE(remember->IsSelected());
    // The click while disabled must leave no trace: the log expects one click:btn_login, from the
    // click after re-enabling, behind the two from the option.
    login->SetEnabled(false);
    QTest::mouseClick(login, Qt::LeftButton);
    login->SetEnabled(true);
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_EQ(window->notifications,
              (std::vector<std::wstring>{L"click:rememberpwd", L"click:rememberpwd", L"click:btn_login"}));
}

TEST(Controls, HidingAButtonGivesItsRoomToTheOthers)
{
    CTestWnd box(L"messagebox_wnd.xml", L"TestBoxLayout");
    box.m_bDeleteSelf = false;
    ASSERT_TRUE(box.Create(platform::kNoWindow, L"box"));
    auto* ok = box.FindControl<CButtonUI>(L"btnMBOk");
    auto* cancel = box.FindControl<CButtonUI>(L"btnMBCancel");
    ASSERT_TRUE(ok && cancel);
    // The buttons start 78 pixels apart, 60 of width and 18 of gap. With cancel hidden, ok moves
    // right by those 78, from 234 to 312, and the new position must be readable at once, without
    // an event loop pass.
    EXPECT_EQ(ok->GetPos(), QRect(234, 2, 60, 28));
    EXPECT_EQ(cancel->GetPos(), QRect(312, 2, 60, 28));
    cancel->SetVisible(false);
    EXPECT_EQ(ok->GetPos(), QRect(312, 2, 60, 28));
}

TEST(Controls, AutoWidthLabelFollowsItsTextAndProgressStaysInRange)
{
    CTestWnd window(L"main.xml", L"TestMainLayout");
    window.m_bDeleteSelf = false;
    ASSERT_TRUE(window.Create(platform::kNoWindow, L"x"));
    auto* title = window.FindControl<CLabelUI>(L"titlewnd");
    auto* info = window.FindControl<CLabelUI>(L"label_info");
    ASSERT_TRUE(title && info);
    const int narrow = title->width();
    // Taken before the text changes, as the base for measuring the shift.
    const int infoLeft = info->mapTo(window.GetWidget(), QPoint(0, 0)).x();
    title->SetAttribute(L"text", L"VelorQuillet协同办公系统 - [版本 1.0.4.3]");
    EXPECT_GT(title->width(), narrow + 100);
    // The info label must move by exactly the width the title gained: if the title grows by 150,
    // its left edge moves 150 to the right.
    EXPECT_EQ(info->mapTo(window.GetWidget(), QPoint(0, 0)).x() - infoLeft, title->width() - narrow);

    CTestWnd update(L"update_wnd.xml", L"TestUpdateLayout");
    update.m_bDeleteSelf = false;
    ASSERT_TRUE(update.Create(platform::kNoWindow, L"x"));
    auto* progress = update.FindControl<CProgressUI>(L"progress_update");
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->GetValue(), 0);
    progress->SetValue(37);
    EXPECT_EQ(progress->GetValue(), 37);
    // Values outside 0 to 100 are clamped to the nearer end rather than refused: 150 gives 100,
    // not the earlier 37.
    progress->SetValue(150);
    EXPECT_EQ(progress->GetValue(), 100);
    progress->SetValue(-5);
    EXPECT_EQ(progress->GetValue(), 0);
}

TEST(Controls, HostedWidgetFollowsItsControlAndOutlivesIt)
{
    // Declared outside the block so that it is still alive when the window and its host control
    // are destroyed.
    auto hosted = std::make_unique<QWidget>();
    {
        CTestWnd window(L"main.xml", L"TestHost");
        window.m_bDeleteSelf = false;
        ASSERT_TRUE(window.Create(platform::kNoWindow, L"host"));
        EXPECT_EQ(window.createdClasses, std::vector<std::wstring>{L"MianWeb"});
        auto* host = window.FindControl<CWidgetHostUI>(L"mian_web");
        ASSERT_NE(host, nullptr);
        // The host gets a plain pointer; ownership stays with the unique_ptr.
        host->SetHostedWidget(hosted.get());
        window.ShowWindow();
        EXPECT_EQ(hosted->geometry(), host->rect());
        EXPECT_GT(hosted->width(), 1000);
        window.GetWidget()->resize(1000, 700);
        // Read straight after the resize, so the hosted widget must follow without events being
        // pumped.
        EXPECT_EQ(hosted->size(), host->size());
        EXPECT_LT(hosted->width(), 1000);
        host->SetVisible(false);
        // Asked relative to the host, so a hidden host alone would not make this false; the hosted
        // widget itself must have been hidden.
        EXPECT_FALSE(hosted->isVisibleTo(host));
        host->SetVisible(true);
        EXPECT_TRUE(hosted->isVisibleTo(host));
    }
    // A Qt parent deletes its children, so the host must release the widget before it goes;
    // otherwise the unique_ptr would delete it a second time.
    EXPECT_EQ(hosted->parentWidget(), nullptr);
}
