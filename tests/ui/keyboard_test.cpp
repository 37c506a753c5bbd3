// The skinned controls from the keyboard and through Qt's accessibility interfaces: Tab order, Space,
// the drop-down list's keys, and the roles and names assistive technology is given.

#include "tests/ui/testwindow.h"
#include "tests/ui/uitesthelpers.h"
#include "ui/framework/button.h"
#include "ui/framework/combo.h"
#include "ui/framework/edit.h"
#include "ui/framework/option.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets its own fixture object, so the window from one test never reaches the next: Open
// builds it, and the unique_ptr destroys it when the test ends.
class KeyboardTest : public ::testing::Test
{
protected:
    // Creates and shows the window for one layout, then waits until it can take focus and key
    // events. It returns void because the ASSERT macros leave a function with a plain return.
    void Open(const wchar_t* layout)
    {
        window = std::make_unique<CTestWnd>(layout, L"TestKeyboard");
        // The unique_ptr owns the window, so self-deletion is switched off; two owners would free
        // it twice.
        window->m_bDeleteSelf = false;
        ASSERT_TRUE(window->Create(platform::kNoWindow, L"提示"));
        window->ShowWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->GetWidget()));
        QApplication::processEvents();
        // Whatever creating and showing the window reported is dropped, so a test can compare the
        // whole list with just the events it caused.
        window->notifications.clear();
    }

    template <typename T> T* Find(const wchar_t* name) { return window->FindControl<T>(name); }

    // The widget that has the focus, as the layout names it ("schoolid" for an edit's typing field).
    std::wstring FocusName() const
    {
        QWidget* focus = QApplication::focusWidget();
        // The focused widget may be a plain Qt child inside a control, such as an edit's
        // QLineEdit. Walking up through the parents, the first CControlUI found supplies the name.
        for (QWidget* w = focus; w; w = w->parentWidget())
            if (auto* control = dynamic_cast<CControlUI*>(w))
                return control->GetName();
        // Reached when nothing has the focus, and also when no ancestor of the focused widget is a
        // control.
        return L"(none)";
    }

    static std::string Utf8(const std::wstring& text) { return QString::fromStdWString(text).toStdString(); }

    std::unique_ptr<CTestWnd> window;
};

TEST_F(KeyboardTest, TabWalksTheLoginWindowInItsVisualOrderAndComesRound)
{
    Open(L"login_wnd.xml");
    // The starting point is fixed and waited for; every name expected below is counted from this
    // field.
    Find<CEditUI>(L"schoolid")->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return FocusName() == L"schoolid"; }));
    // The hidden auto option is passed over; the title bar's close button of the login window is its own.
    const std::vector<std::wstring> order = {L"combo_uname", L"uname",          L"password", L"rememberpwd",
                                             L"btn_login",   L"login_closebtn", L"schoolid"};
    for (const std::wstring& next : order) {
        // The key goes to whatever has the focus now, because the previous Tab has just moved it.
        // Seven presses lead from schoolid through the list and back to schoolid.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(FocusName(), next);
    }
    // Backwards from the first stop, the order must wrap to the last one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(FocusName(), L"login_closebtn");
    // Tab onto the list does not pass the focus on ("setfocus" stays unsent); a click does.
    EXPECT_EQ(std::count(window->notifications.begin(), window->notifications.end(), L"setfocus:combo_uname"), 0);
}

TEST_F(KeyboardTest, SpaceTogglesAnOptionAndClicksAButtonEnterGoesToTheWindow)
{
    Open(L"login_wnd.xml");
    auto* remember = Find<COptionUI>(L"rememberpwd");
    auto* login = Find<CButtonUI>(L"btn_login");
    ASSERT_TRUE(remember && login);
    remember->setFocus(Qt::TabFocusReason);
    // The layout's initial tick is not assumed: one Space must flip it and a second must bring it
    // back.
    const bool before = remember->IsSelected();
    QTest::keyClick(remember, Qt::Key_Space);
    EXPECT_NE(remember->IsSelected(), before);
    QTest::keyClick(remember, Qt::Key_Space);
    EXPECT_EQ(remember->IsSelected(), before);
    login->setFocus(Qt::TabFocusReason);
    QTest::keyClick(login, Qt::Key_Space);
    // A disabled button does not click, whoever asks.
    login->SetEnabled(false);
    // This call must leave no trace: the list compared below holds two clicks of the option and
    // one of the button, so a fourth entry would fail the test.
    login->Click();
    login->SetEnabled(true);
    EXPECT_EQ(window->notifications,
              (std::vector<std::wstring>{L"click:rememberpwd", L"click:rememberpwd", L"click:btn_login"}));
    EXPECT_TRUE(window->keys.empty()) << "Space stays with the control";
    // Qt takes the focus away from a widget that is disabled, so the button needs it again before
    // Return is sent.
    login->setFocus(Qt::TabFocusReason);
    QTest::keyClick(login, Qt::Key_Return);
    // The list was empty just before, so exactly one Return has come through to the window.
    EXPECT_EQ(window->keys, std::vector<unsigned>{VK_RETURN});
}

TEST_F(KeyboardTest, TheListOpensWithSpaceF4OrAltDownAndUpDownChooseInPlace)
{
    Open(L"login_wnd.xml");
    auto* combo = Find<CComboUI>(L"combo_uname");
    ASSERT_NE(combo, nullptr);
    for (const wchar_t* name : {L"alice", L"bob", L"carol"})
        combo->AddItem(name, 18);
    combo->setFocus(Qt::TabFocusReason);
    // From no choice, the first Down picks alice and the second bob, without opening the list.
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->GetText(), L"bob");
    // The first Up goes from bob to alice and the second stays there; if the keys went round, it
    // would end on carol.
    QTest::keyClick(combo, Qt::Key_Up);
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(combo->GetText(), L"alice");
    // Down appears here only with Alt; without it the same key changes the entry in place, as
    // checked above.
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } openers[] = {{Qt::Key_Space, Qt::NoModifier}, {Qt::Key_F4, Qt::NoModifier}, {Qt::Key_Down, Qt::AltModifier}};
    for (const auto& opener : openers) {
        // Set again in each round, since the list closed at the end of the previous one may have
        // held the focus.
        combo->setFocus(Qt::TabFocusReason);
        QTest::keyClick(combo, opener.key, opener.modifiers);
        ASSERT_TRUE(WaitFor([&] { return combo->GetDropDown() != nullptr; })) << opener.key;
        // Escape is sent to the open list itself. No wait follows, so the combo must have let go
        // of its list by the time the key press returns.
        QTest::keyClick(combo->GetDropDown(), Qt::Key_Escape);
        EXPECT_EQ(combo->GetDropDown(), nullptr);
    }
}

TEST_F(KeyboardTest, TitleBarButtonsStayOutOfTheTabOrderAndTheBoxStartsOnOk)
{
    Open(L"messagebox_wnd.xml");
    // NoFocus refuses both Tab and mouse clicks, while TabFocus on the two box buttons accepts Tab
    // but not a click.
    EXPECT_EQ(Find<CButtonUI>(L"closebtn")->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(Find<CButtonUI>(L"btnMBOk")->focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(Find<CButtonUI>(L"btnMBCancel")->focusPolicy(), Qt::TabFocus);
    // Without a field, the desktop's activation gives the first button the focus: OK.
    EXPECT_TRUE(WaitFor([&] { return FocusName() == L"btnMBOk"; })) << Utf8(FocusName());
}

TEST_F(KeyboardTest, ControlsHaveTheRolesAndNamesAssistiveTechnologyReads)
{
    Open(L"login_wnd.xml");
    // A recognisable password, so that the loop below can search every reported value for it.
    Find<CEditUI>(L"password")->SetText(L"secret-pw");
    auto* combo = Find<CComboUI>(L"combo_uname");
    combo->AddItem(L"agent01", 18);
    combo->AddItem(L"agent02", 18);
    // Positions count from 0, so this selects agent02, the entry expected as the list's value
    // further down.
    combo->SelectItem(1);
    const struct
    {
        // A plain QObject, since the rows mix typing fields, controls and the window's own widget.
        QObject* object;
        QAccessible::Role role;
        const char* name;
    } rows[] = {
        {Find<CEditUI>(L"schoolid")->GetLineEdit(), QAccessible::EditableText, "企业编号"},
        {Find<CEditUI>(L"uname")->GetLineEdit(), QAccessible::EditableText, "用户名称"},
        {Find<CEditUI>(L"password")->GetLineEdit(), QAccessible::EditableText, "用户密码"},
        {combo, QAccessible::ComboBox, "用户名称"},
        {Find<COptionUI>(L"rememberpwd"), QAccessible::CheckBox, "记住密码"},
        {Find<CButtonUI>(L"btn_login"), QAccessible::PushButton, "开 始 登 录"},
        {Find<CButtonUI>(L"login_closebtn"), QAccessible::PushButton, "关闭"},
        {window->GetWidget(), QAccessible::Window, "提示"},
    };
    for (const auto& row : rows) {
        // Qt keeps and owns the interfaces it returns, so nothing here deletes them.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(row.object);
        ASSERT_NE(iface, nullptr) << row.name;
        EXPECT_EQ(iface->role(), row.role) << row.name;
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(row.name));
        // Checked for each row, not just the password field: no other element may give the text
        // away either.
        EXPECT_FALSE(iface->text(QAccessible::Value).contains(QLatin1String("secret-pw"))) << row.name;
    }

    // The list: its value is the current entry, its children the entries.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(combo);
    EXPECT_EQ(list->text(QAccessible::Value), QStringLiteral("agent02"));
    ASSERT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(0)->role(), QAccessible::ListItem);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("agent01"));
    EXPECT_TRUE(list->child(1)->state().selected);
    // Child, index and parent must agree in both directions, or a screen reader could lose its
    // place while moving through the list.
    EXPECT_EQ(list->indexOfChild(list->child(1)), 1);
    EXPECT_EQ(list->child(1)->parent(), list);
    combo->RemoveAll();
    // The interface obtained before the entries were removed is asked again: it has to report the
    // combo's present content, not a copy taken earlier.
    EXPECT_EQ(list->childCount(), 0);

    // Pressed from the assistive side as by a click; the option reports its tick.
    auto* remember = Find<COptionUI>(L"rememberpwd");
    QAccessibleInterface* option = QAccessible::queryAccessibleInterface(remember);
    const bool before = remember->IsSelected();
    EXPECT_EQ(option->state().checked, before);
    ASSERT_NE(option->actionInterface(), nullptr);
    // The action must run the same path as a real click: the tick changes, the same interface
    // reports the new state, and the window gets the usual click notification last.
    option->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_NE(remember->IsSelected(), before);
    EXPECT_EQ(option->state().checked, !before);
    EXPECT_EQ(window->notifications.back(), L"click:rememberpwd");
}

TEST_F(KeyboardTest, MessageBoxTextAndTitleBarButtonsAreNamed)
{
    Open(L"messagebox_wnd.xml");
    // The label's accessible name has to follow text set at run time, as the row for textMBContent
    // expects.
    Find<CLabelUI>(L"textMBContent")->SetText(L"请输入企业编号！");
    const struct
    {
        const wchar_t* control;
        QAccessible::Role role;
        const char* name;
    } rows[] = {
        {L"textMBContent", QAccessible::StaticText, "请输入企业编号！"},
        {L"btnMBOk", QAccessible::PushButton, "确定"},
        {L"btnMBCancel", QAccessible::PushButton, "取消"},
        {L"closebtn", QAccessible::PushButton, "关闭"},
    };
    for (const auto& row : rows) {
        // Looked up without a type, because the table holds both a label and buttons.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window->FindControl(row.control));
        ASSERT_NE(iface, nullptr) << row.name;
        EXPECT_EQ(iface->role(), row.role) << row.name;
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(row.name));
    }
}

} // namespace
