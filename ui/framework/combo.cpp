/*
 * Implements a drop-down field and the popup list that belongs to it. The Combo owns the entries
 * and the current index; the popup keeps just a scroll position and a highlighted row and reads
 * the rest from its owner. It is created at the first opening and afterwards shown and hidden. A
 * choice by click, key or call ends in SelectItem, which updates index and marks first and sends
 * "itemselect" last. Keys arrive by three ways: the popup's handler while it is open, the Combo's
 * own while it has the focus, and an event filter on a typing field laid over it.
 */
#include "ui/framework/combo.h"

#include "ui/framework/paintmanager.h"
#include "ui/framework/uiparse.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {

const QColor kListBorder(0xC8, 0xD2, 0xD7);
const QColor kItemHot(0xE8, 0xF0, 0xF8);
const QColor kItemSelected(0xD9, 0xE7, 0xF3);
// Limits both the height Open gives the list and the range wheelEvent scrolls over; the two must
// use the same number, or the last entries could not be reached.
constexpr int kMaxVisibleItems = 10;

} // namespace

std::wstring CListLabelElementUI::GetText() const
{
    return m_sText;
}

void CListLabelElementUI::SetText(const std::wstring& text)
{
    m_sText = text;
}

int CListLabelElementUI::GetFixedHeight() const
{
    return m_cyFixed;
}

void CListLabelElementUI::SetFixedHeight(int height)
{
    // At least 1, because ItemAt could not find an entry without height.
    m_cyFixed = std::max(1, height);
}

bool CListLabelElementUI::IsSelected() const
{
    return m_bSelected;
}

void CListLabelElementUI::Select(bool selected)
{
    m_bSelected = selected;
}

// The drop-down list: a popup window under the Combo that stays open until an entry is chosen, a click
// lands elsewhere (the field included) or Escape is pressed.
class CComboPopup : public QWidget
{
public:
    // The owner is also the Qt parent, so the popup is destroyed with its Combo and m_pOwner stays
    // valid for the popup's whole life.
    explicit CComboPopup(CComboUI* owner) : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint), m_pOwner(owner)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_DeleteOnClose, false);
        setObjectName(QStringLiteral("combo_dropdown"));
    }

    void Open()
    {
        // The 2 is the border line above and below. Twelve entries of 18 give 10 * 18 + 2 = 182,
        // and the remaining two are reached with the wheel.
        int height = 2;
        const int count = std::min(m_pOwner->GetCount(), kMaxVisibleItems);
        for (int i = 0; i < count; ++i)
            height += m_pOwner->GetItemAt(i)->GetFixedHeight();
        m_iFirst = 0;
        // The highlight starts on the current entry; -1, with none chosen, highlights nothing.
        m_iHot = m_pOwner->GetCurSel();
        const QPoint below = m_pOwner->mapToGlobal(QPoint(0, m_pOwner->height()));
        setGeometry(QRect(below, QSize(m_pOwner->width(), height)));
        show();
        // The keys must reach the popup's keyPressEvent. The Combo can lose the focus by this,
        // which is why its PaintStatusImage also asks whether the list is open.
        setFocus(Qt::PopupFocusReason);
    }

    // Index of the entry at a point of the popup, -1 outside the entries.
    int ItemAt(const QPoint& pt) const
    {
        // Heights are summed from the first shown entry, below the border line. With m_iFirst 2
        // and entries 18 high, entry 2 covers y 1 to 18 and entry 3 covers 19 to 36, so y = 20
        // gives 3. paintEvent walks the rows the same way, and the two must stay in step.
        int y = 1;
        for (int i = m_iFirst; i < m_pOwner->GetCount(); ++i) {
            const int h = m_pOwner->GetItemAt(i)->GetFixedHeight();
            if (pt.y() >= y && pt.y() < y + h)
                return i;
            y += h;
        }
        return -1;
    }

    QRect ItemRect(int index) const
    {
        int y = 1;
        for (int i = m_iFirst; i < m_pOwner->GetCount(); ++i) {
            const int h = m_pOwner->GetItemAt(i)->GetFixedHeight();
            if (i == index)
                return QRect(1, y, width() - 2, h);
            y += h;
        }
        return QRect();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setPen(kListBorder);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.setFont(m_pOwner->GetItemFont());
        int y = 1;
        for (int i = m_iFirst; i < m_pOwner->GetCount() && y < height() - 1; ++i) {
            const CListLabelElementUI* item = m_pOwner->GetItemAt(i);
            const QRect itemRect(1, y, width() - 2, item->GetFixedHeight());
            // The highlight wins over the selected mark when both fall on one entry.
            if (i == m_iHot)
                painter.fillRect(itemRect, kItemHot);
            else if (item->IsSelected())
                painter.fillRect(itemRect, kItemSelected);
            painter.setPen(QColor(0x33, 0x33, 0x33));
            painter.drawText(itemRect.marginsRemoved(m_pOwner->GetItemTextPadding()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             QString::fromStdWString(item->GetText()));
            y += item->GetFixedHeight();
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        const int hot = ItemAt(event->position().toPoint());
        if (hot != m_iHot) {
            m_iHot = hot;
            update();
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release of the click that opened the list lands here too, outside the list: it keeps the
        // list open. Only a release on an entry chooses.
        if (!rect().contains(event->position().toPoint()))
            return;
        // The border line belongs to no entry: a release there gives -1 and leaves the list open.
        const int index = ItemAt(event->position().toPoint());
        if (index >= 0)
            Choose(index);
    }

    void wheelEvent(QWheelEvent* event) override
    {
        // The largest first row that still fills the list: 13 entries give 3, and 10 or fewer give
        // 0, so a short list does not scroll. Each wheel event moves by one row, whatever its
        // angle.
        const int last = std::max(0, m_pOwner->GetCount() - kMaxVisibleItems);
        m_iFirst = std::clamp(m_iFirst + (event->angleDelta().y() < 0 ? 1 : -1), 0, last);
        update();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        const int count = m_pOwner->GetCount();
        switch (event->key()) {
        case Qt::Key_Escape:
            hide();
            break;
        case Qt::Key_Down:
            // With nothing highlighted (-1) Down goes to entry 0, and on the last entry it stays
            // there. The list does not open empty, so count - 1 is normally a real index.
            m_iHot = std::min(count - 1, m_iHot + 1);
            update();
            break;
        case Qt::Key_Up:
            m_iHot = std::max(0, m_iHot - 1);
            update();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter without a highlighted entry closes the list and leaves the choice as it was.
            if (m_iHot >= 0 && m_iHot < count)
                Choose(m_iHot);
            else
                hide();
            break;
        default:
            QWidget::keyPressEvent(event);
        }
    }

    // The field shows its focused image while the list is open, so closing it calls for a repaint.
    void hideEvent(QHideEvent*) override { m_pOwner->update(); }

private:
    void Choose(int index)
    {
        // Hidden first, so that a handler of "itemselect" already finds the list closed and may
        // refill or reopen it.
        hide();
        m_pOwner->SelectItem(index);
    }

    CComboUI* m_pOwner;
    int m_iFirst = 0;
    int m_iHot = -1;
};

CComboUI::CComboUI(QWidget* parent) : CLabelUI(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

CComboUI::~CComboUI() = default;

std::wstring CComboUI::GetClass() const
{
    return L"Combo";
}

std::wstring CComboUI::GetText() const
{
    // GetItemAt answers null for -1, which covers a Combo with no current entry.
    const CListLabelElementUI* item = GetItemAt(m_iCurSel);
    return item ? item->GetText() : std::wstring();
}

void CComboUI::SetFocus()
{
    setFocus(Qt::OtherFocusReason);
}

CListLabelElementUI* CComboUI::AddItem(const std::wstring& text, int height)
{
    // Each entry is allocated on its own, so the returned pointer survives later additions to the
    // vector and ends with RemoveAll or the Combo. Adding does not make the entry current.
    auto item = std::make_unique<CListLabelElementUI>();
    item->SetText(text);
    item->SetFixedHeight(height);
    m_items.push_back(std::move(item));
    return m_items.back().get();
}

void CComboUI::RemoveAll()
{
    // The list is closed before its entries go, as the popup reads them from here while it paints.
    // No "itemselect" is sent for the lost choice.
    HideDropDown();
    m_items.clear();
    m_iCurSel = -1;
    update();
}

int CComboUI::GetCount() const
{
    return static_cast<int>(m_items.size());
}

CListLabelElementUI* CComboUI::GetItemAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

int CComboUI::GetCurSel() const
{
    return m_iCurSel;
}

bool CComboUI::SelectItem(int index)
{
    if (index < 0 || index >= GetCount())
        return false;
    // Kept for the notification: a change from entry 1 to 3 sends 3 and 1, and a first choice
    // sends -1 as the previous index. Index and marks are settled before that, so a handler that
    // calls GetCurSel gets the new entry.
    const int previous = m_iCurSel;
    if (CListLabelElementUI* old = GetItemAt(previous))
        old->Select(false);
    m_iCurSel = index;
    GetItemAt(index)->Select(true);
    update();
    // A screen reader says the new entry, also when Up or Down chose it without opening the list.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, QString::fromStdWString(GetText()));
        QAccessible::updateAccessibility(&event);
    }
    // Also when the entry was already current: the agent chose it again, after perhaps editing around it.
    SendNotify(L"itemselect", static_cast<std::uintptr_t>(index), previous);
    return true;
}

QWidget* CComboUI::GetDropDown() const
{
    // The popup object outlives its closing, so existence alone does not mean that the list is
    // open.
    return m_pPopup && m_pPopup->isVisible() ? m_pPopup : nullptr;
}

void CComboUI::ShowDropDown()
{
    // An empty list would open as a bare border, so it is not shown.
    if (GetCount() == 0 || !IsEnabled())
        return;
    if (!m_pPopup)
        m_pPopup = new CComboPopup(this);
    m_pPopup->Open();
    update();
}

void CComboUI::HideDropDown()
{
    if (m_pPopup)
        m_pPopup->hide();
}

QMargins CComboUI::GetItemTextPadding() const
{
    return m_rcItemTextPadding;
}

QFont CComboUI::GetItemFont() const
{
    // A negative id means that no itemfont was set, and the entries then use the field's font. A
    // Combo without a manager asks a default-constructed one for the id.
    if (m_iItemFont < 0)
        return GetFont();
    if (GetManager())
        return GetManager()->GetFont(m_iItemFont);
    return CPaintManagerUI().GetFont(m_iItemFont);
}

bool CComboUI::ApplyAttribute(const QString& name, const QString& value)
{
    if (name == QLatin1String("normalimage"))
        m_sNormalImage = value;
    else if (name == QLatin1String("hotimage"))
        m_sHotImage = value;
    else if (name == QLatin1String("focusedimage"))
        m_sFocusedImage = value;
    else if (name == QLatin1String("disabledimage"))
        m_sDisabledImage = value;
    else if (name == QLatin1String("itemtextpadding"))
        m_rcItemTextPadding = ParseMargins(value);
    else if (name == QLatin1String("itemfont"))
        m_iItemFont = ParseInt(value);
    else
        return CLabelUI::ApplyAttribute(name, value);
    return true;
}

void CComboUI::PaintStatusImage(QPainter& painter)
{
    // As with the Button, a state whose image is not drawn falls through to the next, down to the
    // normal image.
    if (!IsEnabled() && DrawImage(painter, m_sDisabledImage))
        return;
    if (IsEnabled() && (hasFocus() || GetDropDown()) && DrawImage(painter, m_sFocusedImage))
        return;
    if (IsEnabled() && m_bHot && DrawImage(painter, m_sHotImage))
        return;
    DrawImage(painter, m_sNormalImage);
}

void CComboUI::PaintText(QPainter& painter)
{
    const std::wstring text = GetText();
    if (!text.empty())
        DrawText(painter, rect().marginsRemoved(GetTextPadding()), QString::fromStdWString(text), CurrentTextColor());
}

void CComboUI::enterEvent(QEnterEvent*)
{
    m_bHot = true;
    update();
}

void CComboUI::leaveEvent(QEvent*)
{
    m_bHot = false;
    update();
}

void CComboUI::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Qt has already given the focus (and sent "setfocus") before the press arrives here.
    ShowDropDown();
}

void CComboUI::focusInEvent(QFocusEvent* event)
{
    CLabelUI::focusInEvent(event);
    update();
    // Reached with Tab the list keeps the focus, so the keyboard can open it: a window that passes the
    // focus on at "setfocus" would otherwise trap Tab between the list and the next control.
    if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason)
        SendNotify(L"setfocus");
}

void CComboUI::keyPressEvent(QKeyEvent* event)
{
    if (!HandleListKey(*event, true))
        CLabelUI::keyPressEvent(event);
}

bool CComboUI::HandleListKey(const QKeyEvent& event, bool spaceOpens)
{
    // The keys of a native drop-down list: Space (where it types nothing), F4 or Alt+Down open it, Up and
    // Down choose the neighbouring entry in place.
    const int key = event.key();
    // With Alt held, Down opens the list here; the branch below takes the arrows only without
    // modifiers.
    if ((spaceOpens && key == Qt::Key_Space && event.modifiers() == Qt::NoModifier) || key == Qt::Key_F4 ||
        (key == Qt::Key_Down && (event.modifiers() & Qt::AltModifier))) {
        ShowDropDown();
        return true;
    }
    if ((key == Qt::Key_Down || key == Qt::Key_Up) && event.modifiers() == Qt::NoModifier) {
        // With no current entry (-1) Down chooses 0 and Up gives -2, which is refused. At either
        // end nothing changes, yet the key counts as handled and does not go on to the window.
        const int next = m_iCurSel + (key == Qt::Key_Down ? 1 : -1);
        if (next >= 0 && next < GetCount())
            SelectItem(next);
        return true;
    }
    return false;
}

void CComboUI::SetTypingField(QWidget* field)
{
    // The former field is released first, or its keys would go on driving this list. The QPointer
    // turns null if that field has been destroyed meanwhile.
    if (m_pTypingField)
        m_pTypingField->removeEventFilter(this);
    m_pTypingField = field;
    // With a field laid over it, the Combo would be a second Tab stop at the same place; passing
    // null brings it back into the Tab order.
    setFocusPolicy(field ? Qt::ClickFocus : Qt::StrongFocus);
    if (field)
        field->installEventFilter(this);
}

bool CComboUI::eventFilter(QObject* watched, QEvent* event)
{
    // Runs before the field sees the key, and true keeps it from the field. Space is excluded by
    // the false argument, as there it belongs to the typed text.
    if (watched == m_pTypingField && m_pTypingField && event->type() == QEvent::KeyPress &&
        HandleListKey(*static_cast<QKeyEvent*>(event), false))
        return true;
    return CLabelUI::eventFilter(watched, event);
}

void CComboUI::focusOutEvent(QFocusEvent* event)
{
    CLabelUI::focusOutEvent(event);
    // The focused image depends on hasFocus, so losing the focus changes the field's look.
    update();
}
