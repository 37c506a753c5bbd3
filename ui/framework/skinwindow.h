#pragma once

#include "ui/framework/paintmanager.h"

#include <QPoint>
#include <QWidget>

class CWndBaseEx;

// The top-level widget of a skinned window: frameless, with the layout's shadow drawn around the content
// and its corners rounded. It turns desktop input into the window's terms: drags in the caption area move
// the window, the size box resizes it, keys become WM_KEYDOWN and a close request becomes WM_CLOSE.
class CSkinWindow : public QWidget
{
public:
    CSkinWindow(CWndBaseEx* owner, QWidget* parent);
    ~CSkinWindow() override;

    // The widget that holds the root control, inside the shadow.
    QWidget* Content() const;
    void ApplyInfo(const SkinWindowInfo& info);
    // Sets the size of the content; the shadow comes on top.
    void ResizeContent(const QSize& size);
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
    Qt::Edges EdgesAt(const QPoint& contentPos) const;
    bool InCaption(const QPoint& contentPos) const;
    void LayoutContent();

    CWndBaseEx* m_pOwner;
    QWidget* m_pContent;
    SkinWindowInfo m_info;
    bool m_bDragging = false;
    QPoint m_dragOffset;
};
