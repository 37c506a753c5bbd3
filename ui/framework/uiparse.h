#pragma once

#include <QColor>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

// Readers of the layouts' attribute values. Missing numbers read as 0.
QRect ParseRect(const QString& value);       // "l,t,r,b" -> the rectangle from (l,t) to (r,b)
QMargins ParseMargins(const QString& value); // "l,t,r,b" -> margins
QSize ParseSize(const QString& value);       // "w,h"
QColor ParseColor(const QString& value);     // "#AARRGGBB" or "#RRGGBB"
bool ParseBool(const QString& value);        // "true"
int ParseInt(const QString& value);
