#include "ui/framework/container.h"

#include "ui/framework/uiparse.h"

CContainerUI::CContainerUI(QWidget* parent) : CControlUI(parent) {}

std::wstring CContainerUI::GetClass() const
{
    return L"Container";
}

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
    for (CControlUI* child : m_items)
        child->SetInternVisible(IsVisible());
}

void CContainerUI::SetManager(CPaintManagerUI* manager)
{
    CControlUI::SetManager(manager);
    for (CControlUI* child : m_items)
        child->SetManager(manager);
}

void CContainerUI::Relayout()
{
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
        QRect pos = child->GetFloatPos();
        if (child->GetFixedWidth() > 0 && pos.width() <= 0)
            pos.setWidth(child->GetFixedWidth());
        if (child->GetFixedHeight() > 0 && pos.height() <= 0)
            pos.setHeight(child->GetFixedHeight());
        child->SetPos(pos);
    }
}

CVerticalLayoutUI::CVerticalLayoutUI(QWidget* parent) : CContainerUI(parent) {}

std::wstring CVerticalLayoutUI::GetClass() const
{
    return L"VerticalLayout";
}

void CVerticalLayoutUI::LayoutChildren(const QRect& rc)
{
    int fixed = 0;
    int adjustables = 0;
    int visibleCount = 0;
    for (CControlUI* child : m_items) {
        if (!child->IsVisible() || child->IsFloat())
            continue;
        ++visibleCount;
        const QMargins padding = child->GetPadding();
        fixed += padding.top() + padding.bottom();
        if (child->GetFixedHeight() > 0)
            fixed += child->GetFixedHeight();
        else
            ++adjustables;
    }
    if (visibleCount > 1)
        fixed += (visibleCount - 1) * GetChildPadding();
    const int free = std::max(0, rc.height() - fixed);
    const int expand = adjustables > 0 ? free / adjustables : 0;

    int y = rc.top();
    int adjusted = 0;
    for (CControlUI* child : m_items) {
        if (!child->IsVisible() || child->IsFloat())
            continue;
        const QMargins padding = child->GetPadding();
        int height = child->GetFixedHeight();
        if (height <= 0) {
            ++adjusted;
            // The last flexible child takes what integer division left over.
            height = adjusted == adjustables ? free - expand * (adjustables - 1) : expand;
        }
        int width = child->GetFixedWidth();
        if (width <= 0)
            width = std::max(0, rc.width() - padding.left() - padding.right());
        y += padding.top();
        child->SetPos(QRect(rc.left() + padding.left(), y, width, height));
        y += height + padding.bottom() + GetChildPadding();
    }
}

CHorizontalLayoutUI::CHorizontalLayoutUI(QWidget* parent) : CContainerUI(parent) {}

std::wstring CHorizontalLayoutUI::GetClass() const
{
    return L"HorizontalLayout";
}

void CHorizontalLayoutUI::LayoutChildren(const QRect& rc)
{
    int fixed = 0;
    int adjustables = 0;
    int visibleCount = 0;
    for (CControlUI* child : m_items) {
        if (!child->IsVisible() || child->IsFloat())
            continue;
        ++visibleCount;
        const QMargins padding = child->GetPadding();
        fixed += padding.left() + padding.right();
        if (child->GetFixedWidth() > 0)
            fixed += child->GetFixedWidth();
        else
            ++adjustables;
    }
    if (visibleCount > 1)
        fixed += (visibleCount - 1) * GetChildPadding();
    const int free = std::max(0, rc.width() - fixed);
    const int expand = adjustables > 0 ? free / adjustables : 0;

    int x = rc.left();
    int adjusted = 0;
    for (CControlUI* child : m_items) {
        if (!child->IsVisible() || child->IsFloat())
            continue;
        const QMargins padding = child->GetPadding();
        int width = child->GetFixedWidth();
        if (width <= 0) {
            ++adjusted;
            width = adjusted == adjustables ? free - expand * (adjustables - 1) : expand;
        }
        int height = child->GetFixedHeight();
        if (height <= 0)
            height = std::max(0, rc.height() - padding.top() - padding.bottom());
        x += padding.left();
        child->SetPos(QRect(x, rc.top() + padding.top(), width, height));
        x += width + padding.right() + GetChildPadding();
    }
}
