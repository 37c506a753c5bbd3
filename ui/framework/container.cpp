/*
 * Keeps an ordered list of child controls and turns the container's own rectangle into theirs. A
 * new position or a new child ends in Relayout, which takes off the inset, lets the virtual
 * LayoutChildren place the ordinary children and then places the floating ones. Placing a child
 * that is itself a container repeats this one level down, so sizes flow from the root to the
 * leaves. Visibility and the manager pointer are handed down the same list.
 */
#include "ui/framework/container.h"

#include "ui/framework/uiparse.h"

CContainerUI::CContainerUI(QWidget* parent) : CControlUI(parent) {}

std::wstring CContainerUI::GetClass() const
{
    return L"Container";
}

// A null child is ignored. The child learns its manager and whether an ancestor hides it before
// the final Relayout, because the layout skips children whose IsVisible() is false.
void CContainerUI::Add(CControlUI* child)
{
    if (!child)
        return;
    if (child->parentWidget() != this)
        child->setParent(this);
    m_items.push_back(child);
    child->SetManager(GetManager());
    if (!IsVisible())
        child->SetInternVisible(false);
    Relayout();
}

int CContainerUI::GetCount() const
{
    return static_cast<int>(m_items.size());
}

CControlUI* CContainerUI::GetItemAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_items[static_cast<size_t>(index)];
}

QMargins CContainerUI::GetInset() const
{
    return m_rcInset;
}

int CContainerUI::GetChildPadding() const
{
    return m_iChildPadding;
}

void CContainerUI::SetPos(const QRect& rc)
{
    // The geometry has to be set first: Relayout reads rect(), which would still have the old
    // size.
    CControlUI::SetPos(rc);
    Relayout();
}

void CContainerUI::SetVisible(bool visible)
{
    CControlUI::SetVisible(visible);
    for (CControlUI* child : m_items)
        child->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool visible)
{
    CControlUI::SetInternVisible(visible);
    // Passes on IsVisible() rather than the argument: when an ancestor is shown but this container
    // is itself set to hidden, the children must stay marked hidden.
    for (CControlUI* child : m_items)
        child->SetInternVisible(IsVisible());
}

void CContainerUI::SetManager(CPaintManagerUI* manager)
{
    CControlUI::SetManager(manager);
    for (CControlUI* child : m_items)
        child->SetManager(manager);
}

CControlUI* CContainerUI::FindControl(const std::wstring& name)
{
    if (CControlUI* self = CControlUI::FindControl(name))
        return self;
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* item = GetItemAt(i);
        if (CControlUI* found = item ? item->FindControl(name) : nullptr)
            return found;
    }
    return nullptr;
}

void CContainerUI::Relayout()
{
    // rect() starts at 0,0, so children get positions in the container's own coordinates. A 200 by
    // 100 container with an inset of 10 on each side passes on 180 by 80 at 10,10.
    LayoutChildren(rect().marginsRemoved(m_rcInset));
    PlaceFloatChildren();
}

bool CContainerUI::ApplyAttribute(const QString& name, const QString& value)
{
    if (name == QLatin1String("inset"))
        m_rcInset = ParseMargins(value);
    else if (name == QLatin1String("childpadding"))
        m_iChildPadding = ParseInt(value);
    else
        return CControlUI::ApplyAttribute(name, value);
    return true;
}

// The plain container gives each ordinary child the whole area less that child's padding, so
// several children lie on top of one another.
void CContainerUI::LayoutChildren(const QRect& rc)
{
    for (CControlUI* child : m_items) {
        if (child->IsVisible() && !child->IsFloat())
            child->SetPos(rc.marginsRemoved(child->GetPadding()));
    }
}

void CContainerUI::PlaceFloatChildren()
{
    for (CControlUI* child : m_items) {
        if (!child->IsVisible() || !child->IsFloat())
            continue;
        // The inset does not apply here. A size in pos wins; a fixed size only fills in a width or
        // height that pos leaves at zero or below.
        QRect pos = child->GetFloatPos();
        if (child->GetFixedWidth() > 0 && pos.width() <= 0)
            pos.setWidth(child->GetFixedWidth());
        if (child->GetFixedHeight() > 0 && pos.height() <= 0)
            pos.setHeight(child->GetFixedHeight());
        child->SetPos(pos);
    }
}

// The first pass adds up what is fixed along the main axis, the second hands out positions; both
// must skip the same children or the shares would not add up. Take a column 301 high with a gap of
// 10, one child fixed at 50 and two flexible ones, no padding: fixed is 50 + 20 = 70, free is 231,
// expand is 115, and the flexible children get 115 and 116.
void CContainerUI::LayoutAlong(const QRect& rc, Qt::Orientation orientation)
{
    // "Main" is the axis the children follow each other on, "cross" the one they fill.
    const bool vertical = orientation == Qt::Vertical;
    const auto mainFixed = [vertical](const CControlUI* c) {
        return vertical ? c->GetFixedHeight() : c->GetFixedWidth();
    };
    const auto crossFixed = [vertical](const CControlUI* c) {
        return vertical ? c->GetFixedWidth() : c->GetFixedHeight();
    };
    const auto mainBefore = [vertical](const QMargins& p) { return vertical ? p.top() : p.left(); };
    const auto mainAfter = [vertical](const QMargins& p) { return vertical ? p.bottom() : p.right(); };
    const auto crossBefore = [vertical](const QMargins& p) { return vertical ? p.left() : p.top(); };
    const auto crossAfter = [vertical](const QMargins& p) { return vertical ? p.right() : p.bottom(); };
    const int mainLength = vertical ? rc.height() : rc.width();
    const int crossLength = vertical ? rc.width() : rc.height();

    int fixed = 0;
    int adjustables = 0;
    int visibleCount = 0;
    for (CControlUI* child : m_items) {
        if (!child->IsVisible() || child->IsFloat())
            continue;
        ++visibleCount;
        const QMargins padding = child->GetPadding();
        fixed += mainBefore(padding) + mainAfter(padding);
        if (mainFixed(child) > 0)
            fixed += mainFixed(child);
        else
            ++adjustables;
    }
    // Without the test, a layout with no visible child would subtract a gap.
    if (visibleCount > 1)
        fixed += (visibleCount - 1) * GetChildPadding();
    // When the fixed parts exceed the length, flexible children shrink to nothing, while fixed
    // ones keep their size and run past the edge.
    const int free = std::max(0, mainLength - fixed);
    const int expand = adjustables > 0 ? free / adjustables : 0;

    int at = vertical ? rc.top() : rc.left();
    const int crossStart = vertical ? rc.left() : rc.top();
    int adjusted = 0;
    for (CControlUI* child : m_items) {
        if (!child->IsVisible() || child->IsFloat())
            continue;
        const QMargins padding = child->GetPadding();
        int size = mainFixed(child);
        if (size <= 0) {
            ++adjusted;
            // The last flexible child takes what integer division left over.
            size = adjusted == adjustables ? free - expand * (adjustables - 1) : expand;
        }
        // A fixed cross size is used as it is, starting after the leading padding; it is neither
        // centred nor cut to the container.
        int crossSize = crossFixed(child);
        if (crossSize <= 0)
            crossSize = std::max(0, crossLength - crossBefore(padding) - crossAfter(padding));
        at += mainBefore(padding);
        const int cross = crossStart + crossBefore(padding);
        child->SetPos(vertical ? QRect(cross, at, crossSize, size) : QRect(at, cross, size, crossSize));
        at += size + mainAfter(padding) + GetChildPadding();
    }
}

CVerticalLayoutUI::CVerticalLayoutUI(QWidget* parent) : CContainerUI(parent) {}

std::wstring CVerticalLayoutUI::GetClass() const
{
    return L"VerticalLayout";
}

void CVerticalLayoutUI::LayoutChildren(const QRect& rc)
{
    LayoutAlong(rc, Qt::Vertical);
}

CHorizontalLayoutUI::CHorizontalLayoutUI(QWidget* parent) : CContainerUI(parent) {}

std::wstring CHorizontalLayoutUI::GetClass() const
{
    return L"HorizontalLayout";
}

void CHorizontalLayoutUI::LayoutChildren(const QRect& rc)
{
    LayoutAlong(rc, Qt::Horizontal);
}
