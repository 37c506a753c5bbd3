/*
 * Adds a tick state to the button: a click flips it, and painting prefers the ticked image while
 * it is set.
 */
#include "ui/framework/option.h"

#include <QAccessible>

COptionUI::COptionUI(QWidget* parent) : CButtonUI(parent) {}

std::wstring COptionUI::GetClass() const
{
    return L"Option";
}

bool COptionUI::IsSelected() const
{
    return m_bSelected;
}

void COptionUI::Selected(bool selected)
{
    const bool changed = m_bSelected != selected;
    m_bSelected = selected;
    update();
    // The state passed on names what changed, not the new value, so checked is set for unticking
    // too.
    if (changed && QAccessible::isActive()) {
        QAccessible::State state;
        state.checked = true;
        QAccessibleStateChangeEvent event(this, state);
        QAccessible::updateAccessibility(&event);
    }
}

bool COptionUI::ApplyAttribute(const QString& name, const QString& value)
{
    if (name == QLatin1String("selectedimage"))
        m_sSelectedImage = value;
    else
        return CButtonUI::ApplyAttribute(name, value);
    return true;
}

void COptionUI::PaintStatusImage(QPainter& painter)
{
    // A ticked option whose image is missing falls back to the button images.
    if (m_bSelected && DrawImage(painter, m_sSelectedImage))
        return;
    CButtonUI::PaintStatusImage(painter);
}

void COptionUI::Activate()
{
    // Flipped before the base class acts, so a click handler already reads the new state.
    Selected(!m_bSelected);
    CButtonUI::Activate();
}
