#include "ui/framework/option.h"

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
    m_bSelected = selected;
    update();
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
    if (m_bSelected && DrawImage(painter, m_sSelectedImage))
        return;
    CButtonUI::PaintStatusImage(painter);
}

void COptionUI::Activate()
{
    Selected(!m_bSelected);
    CButtonUI::Activate();
}
