#pragma once

#include <QRect>
#include <QString>

class QPainter;

// Draws an image string (see CControlUI) into the control rectangle rc. extraDest, when not empty, is a
// further "dest='l,t,r,b'" that replaces the string's own (the progress bar uses it). False when the image
// file cannot be found or decoded.
bool DrawSkinImage(QPainter& painter, const QRect& rc, const QString& image, const QString& extraDest = QString());
