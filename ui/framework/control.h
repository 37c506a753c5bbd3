#pragma once

#include "ui/framework/uidefs.h"

#include <QColor>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QWidget>

#include <string>

class CPaintManagerUI;
class QPainter;

// Base of every layout element (element `Control`: an empty box that takes its room in a layout).
// Attributes that every control understands:
//   name                      layout name, found by CWndBaseEx::FindControl
//   width, height             fixed size in pixels; absent or 0: the parent's layout decides
//   padding="l,t,r,b"         outer margins inside the parent's layout
//   float="true" pos="l,t,r,b" placed at pos relative to the parent's rectangle, outside the layout
//   visible="false"           hidden; its siblings take its room
//   bkcolor="#AARRGGBB"       background colour, rounded by borderround="w,h"
//   bkimage, foreimage        image strings drawn under / over the control's own drawing
//   bordersize, bordercolor   a border line inside the control's rectangle
//   accessiblename            the name assistive technology reads out, for a control whose caption is
//                             drawn in its images (otherwise its text names it)
// Image strings are a file name of the skin archive ("img/x.png") or
//   "file='img/x.png' source='l,t,r,b' corner='l,t,r,b' dest='l,t,r,b'":
// source cuts one frame out of a state strip; corner keeps those edge widths unscaled while the middle
// stretches; dest, relative to the control and clipped to it, is where the frame goes (default: everywhere).
//
// Controls are widgets of their window and live on the window's (GUI) thread.
class CControlUI : public QWidget
{
public:
    explicit CControlUI(QWidget* parent = nullptr);

    // The element name of the layout this control stands for ("Control", "Label", ...).
    virtual std::wstring GetClass() const;

    std::wstring GetName() const;
    // This control or the first one of that name below it, depth first; null when there is none.
    virtual CControlUI* FindControl(const std::wstring& name);
    void SetName(const std::wstring& name);

    virtual std::wstring GetText() const;
    virtual void SetText(const std::wstring& text);

    // Sets one attribute as the layout would (for example "inset" = "0,0,0,0"); unknown names are ignored.
    void SetAttribute(const std::wstring& name, const std::wstring& value);

    // Hidden controls give their room to their siblings.
    virtual void SetVisible(bool visible);
    bool IsVisible() const;
    // Called on every descendant when an ancestor is shown or hidden.
    virtual void SetInternVisible(bool visible);

    void SetEnabled(bool enabled);
    bool IsEnabled() const;
    virtual void SetFocus();

    // Position in the parent's coordinates; containers lay their children out from here.
    virtual void SetPos(const QRect& rc);
    QRect GetPos() const;

    virtual int GetFixedWidth() const;
    virtual int GetFixedHeight() const;
    void SetFixedWidth(int width);
    void SetFixedHeight(int height);
    QMargins GetPadding() const;
    bool IsFloat() const;
    QRect GetFloatPos() const;

    CPaintManagerUI* GetManager() const;
    virtual void SetManager(CPaintManagerUI* manager);

    // Places the children again within the current rectangle; a control without children has nothing to place.
    virtual void Relayout();
    // Lays the parent out again after a change of this control's size or visibility.
    void NeedParentUpdate();

protected:
    // Returns false for names this class does not know, so that base classes can be asked.
    virtual bool ApplyAttribute(const QString& name, const QString& value);

    void paintEvent(QPaintEvent* event) override;
    virtual void PaintBkColor(QPainter& painter);
    virtual void PaintBkImage(QPainter& painter);
    virtual void PaintStatusImage(QPainter& painter);
    virtual void PaintText(QPainter& painter);
    virtual void PaintBorder(QPainter& painter);
    void PaintForeImage(QPainter& painter);

    // Draws an image string into this control (see above); false when the image is missing.
    bool DrawImage(QPainter& painter, const QString& image, const QString& extraDest = QString());

    void SendNotify(const wchar_t* type, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

    std::wstring m_sText;

private:
    std::wstring m_sName;
    CPaintManagerUI* m_pManager = nullptr;
    int m_cxFixed = 0;
    int m_cyFixed = 0;
    QMargins m_rcPadding;
    bool m_bFloat = false;
    QRect m_rcFloatPos;
    bool m_bVisible = true;
    bool m_bInternVisible = true;
    QColor m_bkColor;
    QColor m_borderColor;
    int m_nBorderSize = 0;
    QSize m_borderRound;
    QString m_sBkImage;
    QString m_sForeImage;
};
