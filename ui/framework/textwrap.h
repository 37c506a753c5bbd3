#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// Breaks text into lines of at most width pixels (between words, or anywhere in Chinese text), keeping at
// most maxLines of them. When text is left over, the last line takes the rest and, with endEllipsis, is
// cut with "…" to fit; without it the rest is dropped.
QStringList WrapText(const QString& text, const QFont& font, int width, int maxLines, bool endEllipsis);
