/*
 * Turns attribute strings into Qt value types. The rectangle, margin and size readers share one
 * comma splitter, which ignores surplus parts and leaves 0 for a part that is not a number.
 */
#include "ui/framework/uiparse.h"

#include <QStringList>

#include <array>

namespace {

std::array<int, 4> ParseFour(const QString& value)
{
    std::array<int, 4> numbers{0, 0, 0, 0};
    const QStringList parts = value.split(QLatin1Char(','));
    for (int i = 0; i < parts.size() && i < 4; ++i)
        numbers[static_cast<size_t>(i)] = parts[i].trimmed().toInt();
    return numbers;
}

} // namespace

QRect ParseRect(const QString& value)
{
    const auto n = ParseFour(value);
    // QRect's corner constructor includes the bottom-right point, hence the minus one:
    // "10,20,110,50" becomes 100 wide and 30 high.
    return QRect(QPoint(n[0], n[1]), QPoint(n[2] - 1, n[3] - 1));
}

QMargins ParseMargins(const QString& value)
{
    const auto n = ParseFour(value);
    return QMargins(n[0], n[1], n[2], n[3]);
}

QSize ParseSize(const QString& value)
{
    const auto n = ParseFour(value);
    return QSize(n[0], n[1]);
}

QColor ParseColor(const QString& value)
{
    QString hex = value.trimmed();
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    bool ok = false;
    const uint argb = hex.toUInt(&ok, 16);
    if (!ok)
        return QColor();
    // Up to six digits carry no alpha, so the colour is made opaque; longer values keep their own
    // alpha byte.
    if (hex.size() <= 6)
        return QColor::fromRgb(argb | 0xFF000000u);
    return QColor::fromRgba(argb);
}

bool ParseBool(const QString& value)
{
    return value.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

int ParseInt(const QString& value)
{
    return value.trimmed().toInt();
}
