/*
 * Gives Qt's accessibility layer interface objects for the skinned windows and controls it asks
 * about. A single factory picks the interface by the widget's C++ type. The interfaces keep no
 * copy of a control's state: they read it from the control at each query and hand actions back to
 * it as a click or as the opening of a list. Entries of a drop-down list are no widgets, so the
 * combo's interface creates theirs on demand, registers them with Qt and deletes them when it is
 * itself destroyed.
 */
#include "ui/framework/accessibility.h"

#include "ui/framework/button.h"
#include "ui/framework/combo.h"
#include "ui/framework/edit.h"
#include "ui/framework/label.h"
#include "ui/framework/option.h"
#include "ui/framework/skinwindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <cstring>
#include <vector>

namespace {

// The name must match exactly; any other gives a null string, which leaves a control without text
// unnamed.
QString StandardButtonName(const std::wstring& name)
{
    if (name == L"closebtn")
        return QString::fromUtf8("关闭");
    if (name == L"minbtn")
        return QString::fromUtf8("最小化");
    if (name == L"maxbtn")
        return QString::fromUtf8("最大化");
    if (name == L"restorebtn")
        return QString::fromUtf8("还原");
    return QString();
}

// The layout's accessible name, else the control's own text, else a standard button's name.
QString ControlName(const CControlUI* control)
{
    if (!control->accessibleName().isEmpty())
        return control->accessibleName();
    // The qualified call bypasses overrides on purpose: a Combo's own GetText gives its current
    // entry, which is reported as its value and would otherwise be read out as its name too.
    const QString text = QString::fromStdWString(control->CControlUI::GetText());
    return text.isEmpty() ? StandardButtonName(control->GetName()) : text;
}

class CControlAccessible : public QAccessibleWidget
{
public:
    CControlAccessible(CControlUI* control, QAccessible::Role role) : QAccessibleWidget(control, role) {}

    QString text(QAccessible::Text t) const override
    {
        // The cast holds because the constructor accepts nothing but a CControlUI. Other kinds of
        // text, such as the description, stay with Qt's implementation.
        if (t == QAccessible::Name)
            return ControlName(static_cast<const CControlUI*>(widget()));
        return QAccessibleWidget::text(t);
    }
};

// Buttons and options: pressed (an option toggled) as by a click.
class CButtonAccessible : public CControlAccessible
{
public:
    CButtonAccessible(CButtonUI* button, QAccessible::Role role) : CControlAccessible(button, role) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = CControlAccessible::state();
        // This class serves plain buttons as well, and those must not be announced as checkable,
        // so the type is tested at each query.
        if (const auto* option = dynamic_cast<const COptionUI*>(widget())) {
            s.checkable = true;
            s.checked = option->IsSelected();
        }
        return s;
    }

    QStringList actionNames() const override
    {
        // The control's main action comes first; the base class's actions follow without repeating
        // it.
        QStringList names = {dynamic_cast<const COptionUI*>(widget()) ? toggleAction() : pressAction()};
        for (const QString& name : CControlAccessible::actionNames())
            if (!names.contains(name))
                names << name;
        return names;
    }

    void doAction(const QString& actionName) override
    {
        // Both names are accepted for both kinds of control, and Click itself ignores a disabled
        // one.
        if (actionName == pressAction() || actionName == toggleAction())
            static_cast<CButtonUI*>(widget())->Click();
        else
            CControlAccessible::doAction(actionName);
    }
};

// One entry of a Combo's list. Entries are no widgets: the interface reads them from the Combo by index.
class CListItemAccessible : public QAccessibleInterface
{
public:
    CListItemAccessible(CComboUI* combo, int index) : m_combo(combo), m_index(index) {}

    // Worked out anew at each call, since the object can outlast what it describes: the QPointer
    // turns null when the Combo is destroyed, and the list can shrink. With 3 entries left, index
    // 2 is valid and index 3 is not.
    bool isValid() const override { return m_combo && m_index < m_combo->GetCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_combo ? m_combo->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        // There is no QObject from which Qt could find the parent, so the link to the Combo is
        // made here.
        return m_combo ? QAccessible::queryAccessibleInterface(m_combo.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override
    {
        const CListLabelElementUI* item = isValid() ? m_combo->GetItemAt(m_index) : nullptr;
        return item && t == QAccessible::Name ? QString::fromStdWString(item->GetText()) : QString();
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.selected = m_combo->GetCurSel() == m_index;
        // While the list is closed its entries remain children of the Combo, but are reported as
        // not visible.
        s.invisible = m_combo->GetDropDown() == nullptr;
        return s;
    }

    // In the open list, the entry's row (the list shows its first entries from the top); else the field.
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QWidget* list = m_combo->GetDropDown();
        if (!list)
            return QRect(m_combo->mapToGlobal(QPoint(0, 0)), m_combo->size());
        // The 1 steps over the list's border line. With entries 18 high, index 2 starts at 1 + 18
        // + 18 = 37, the same sum the popup uses when it paints.
        int y = 1;
        for (int i = 0; i < m_index; ++i)
            y += m_combo->GetItemAt(i)->GetFixedHeight();
        return QRect(list->mapToGlobal(QPoint(1, y)),
                     QSize(list->width() - 2, m_combo->GetItemAt(m_index)->GetFixedHeight()));
    }

private:
    QPointer<CComboUI> m_combo;
    int m_index;
};

// A Combo: its value is the current entry, its children the entries; pressing it opens the list.
class CComboAccessible : public CControlAccessible
{
public:
    explicit CComboAccessible(CComboUI* combo) : CControlAccessible(combo, QAccessible::ComboBox) {}
    // The entries' interfaces have no QObject whose destruction would make Qt drop them, so they
    // are deleted here by their ids.
    ~CComboAccessible() override
    {
        for (const QAccessible::Id id : m_items)
            QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::fromStdWString(Combo()->GetText());
        return CControlAccessible::text(t);
    }

    int childCount() const override { return Combo()->GetCount(); }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Fills the vector up to the requested index, so that a position in m_items equals the
        // entry's index: a first request for entry 2 creates 0, 1 and 2. The vector does not
        // shrink with the list; after a refill the same interface describes the new entry at its
        // index.
        while (static_cast<int>(m_items.size()) <= index) {
            auto* item = new CListItemAccessible(Combo(), static_cast<int>(m_items.size()));
            m_items.push_back(QAccessible::registerAccessibleInterface(item));
        }
        return QAccessible::accessibleInterface(m_items[static_cast<size_t>(index)]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Finds just the entries that child() has already created; for the others the answer is
        // -1.
        for (size_t i = 0; i < m_items.size(); ++i)
            if (QAccessible::accessibleInterface(m_items[i]) == child)
                return static_cast<int>(i);
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // With the list closed each entry reports the field's rectangle, so without the
        // GetDropDown test a point on the field would hit the first entry.
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* item = child(i); item && item->rect().contains(x, y) && Combo()->GetDropDown())
                return item;
        return nullptr;
    }

    QStringList actionNames() const override { return {showMenuAction()}; }
    void doAction(const QString& actionName) override
    {
        // Pressing is accepted too, although only the menu action is listed.
        if (actionName == showMenuAction() || actionName == pressAction())
            Combo()->ShowDropDown();
    }

private:
    CComboUI* Combo() const { return static_cast<CComboUI*>(widget()); }

    // Mutable because child() is const in Qt's interface yet has to create entries on demand.
    mutable std::vector<QAccessible::Id> m_items;
};

// A skinned window: a dialog while it runs modally (the login window, a message box), else a window.
class CSkinWindowAccessible : public QAccessibleWidget
{
public:
    explicit CSkinWindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

    // Asked at each query instead of fixed in the constructor, because the same window can be
    // modal at one time and not at another.
    QAccessible::Role role() const override { return widget()->isModal() ? QAccessible::Dialog : QAccessible::Window; }
};

// A class without Q_OBJECT reports the name of its nearest base that has one, which is what the
// comparison with "QWidget" relies on. Giving a control Q_OBJECT would make this factory pass it
// over.
QAccessibleInterface* SkinAccessibleFactory(const QString&, QObject* object)
{
    // Our windows and controls are widgets without a meta-object of their own. Nothing else is cast:
    // the browser engine's objects come from code built without run-time type information.
    if (!object || !object->isWidgetType() || std::strcmp(object->metaObject()->className(), "QWidget") != 0)
        return nullptr;
    if (auto* window = dynamic_cast<CSkinWindow*>(object))
        return new CSkinWindowAccessible(window);
    auto* control = dynamic_cast<CControlUI*>(object);
    if (!control)
        return nullptr;
    // Derived types are tested before their bases: an Option is also a Button, and Combo and
    // Button are both Labels. With the Label test first, all of them would become static text.
    if (auto* combo = dynamic_cast<CComboUI*>(control))
        return new CComboAccessible(combo);
    // An edit is read through its typing field (a QLineEdit, which masks a password); the frame
    // around it stays a plain widget that tells nothing of its text.
    if (dynamic_cast<CEditUI*>(control))
        return nullptr;
    if (auto* option = dynamic_cast<COptionUI*>(control))
        return new CButtonAccessible(option, QAccessible::CheckBox);
    if (auto* button = dynamic_cast<CButtonUI*>(control))
        return new CButtonAccessible(button, QAccessible::PushButton);
    if (dynamic_cast<CLabelUI*>(control))
        return new CControlAccessible(control, QAccessible::StaticText);
    // Null leaves any other control to Qt's own handling.
    return nullptr;
}

} // namespace

void InstallSkinAccessibility()
{
    // The initialiser of a local static runs once, so later calls do not register the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(SkinAccessibleFactory);
        return true;
    }();
    (void)installed;
}
