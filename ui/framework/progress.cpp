/*
 * Paints a percentage as a foreground image whose width follows the value; setting the value, from
 * code or from the layout, schedules a repaint.
 */
#include "ui/framework/progress.h"

#include "ui/framework/uiparse.h"

CProgressUI::CProgressUI(QWidget* parent) : CLabelUI(parent) {}

std::wstring CProgressUI::GetClass() const
{
    return L"Progress";
}

int CProgressUI::GetValue() const
{
    return m_nValue;
}

void CProgressUI::SetValue(int value)
{
    m_nValue = std::clamp(value, 0, 100);
    update();
}

bool CProgressUI::ApplyAttribute(const QString& name, const QString& value)
{
    if (name == QLatin1String("value"))
        SetValue(ParseInt(value));
    else if (name == QLatin1String("foreimage"))
        m_sForeImage = value;
    else
        return CLabelUI::ApplyAttribute(name, value);
    return true;
}

void CProgressUI::PaintStatusImage(QPainter& painter)
{
    // Whole pixels, rounded down: a width of 250 at value 33 fills 82.
    const int filled = width() * m_nValue / 100;
    if (filled <= 0)
        return;
    // The computed dest replaces one written in foreimage.
    DrawImage(painter, m_sForeImage, QStringLiteral("dest='0,0,%1,%2'").arg(filled).arg(height()));
}
