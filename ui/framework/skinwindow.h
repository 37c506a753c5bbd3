#pragma once

#include "ui/framework/paintmanager.h"

#include <QPoint>
#include <QWidget>

// What a skinned window tells the window object that owns it, on the GUI thread.
class ISkinWindowOwner
{
public:
    virtual void OnWidgetDestroyed() = 0;
    virtual void OnMaximizedChanged(bool maximized) = 0;
    // The desktop asks the window to close (its close button, Alt+F4).
    virtual void OnCloseRequested() = 0;
    virtual void OnKeyDown(unsigned virtualKey) = 0;

protected:
    ~ISkinWindowOwner() = default;
};

// The top-level widget of a skinned window: frameless, with the layout's shadow drawn around the content
// and its corners rounded where the desktop composites (square and opaque where it does not). It turns desktop input
// into the window's terms: drags in the caption area move the window, the size box resizes it, keys become WM_KEYDOWN
// and a close request becomes WM_CLOSE.
class CSkinWindow : public QWidget
{
public:
    CSkinWindow(ISkinWindowOwner* owner, QWidget* parent);
    ~CSkinWindow() override;

    // The widget that holds the root control, inside the shadow.
    QWidget* Content() const;
    void ApplyInfo(const SkinWindowInfo& info);
    // Sets the size of the content; the shadow comes on top. Neither this size nor the layout's minimum
    // size exceeds the screen's available area.
    void ResizeContent(const QSize& size);
    // Moves the window into the screen's available area as far as it fits.
    void KeepInsideScreen();
    // The owner is gone (or going): no more calls into it.
    void DetachOwner();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int ShadowMargin() const;
    QRect AvailableArea() const;
    Qt::Edges EdgesAt(const QPoint& contentPos) const;
    bool InCaption(const QPoint& contentPos) const;
    void LayoutContent();

    ISkinWindowOwner* m_pOwner;
    QWidget* m_pContent;
    SkinWindowInfo m_info;
    bool m_bComposited;
    bool m_bDragging = false;
    QPoint m_dragOffset;
};
