#pragma once

#include "ui/framework/uidefs.h"

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QRect>
#include <QSize>

#include <map>
#include <string>

class CControlUI;
class QWidget;

// What the layout's `Window` element says about its window. Attributes:
//   size="w,h"            initial size of the content
//   mininfo="w,h"         minimum size
//   caption="l,t,r,b"     drag area: from l to (width - r), from t to b; buttons, options, edits and combos
//                         inside it stay clickable
//   sizebox="l,t,r,b"     resize borders of those widths (absent: the window keeps its size)
//   roundcorner="w,h"     rounded corners of the content
//   showshadow="true", shadowsize, shadowcolor, shadowsharpness (0..255), shadowdarkness (alpha 0..255)
// Its `Font` children (id, name, size in pixels, bold, italic) and `Include source="font.xml"` give the
// fonts that controls name by id.
struct SkinWindowInfo
{
    QSize size;
    QSize minSize;
    QRect caption; // left, top, right, bottom as written
    QMargins sizeBox;
    QSize roundCorner;
    bool showShadow = false;
    int shadowSize = 0;
    QColor shadowColor = QColor(0, 0, 0);
    int shadowSharpness = 255;
    int shadowDarkness = 0;
};

// The per-window part of the framework: the control tree, its fonts and the window's notifier.
class CPaintManagerUI
{
public:
    CPaintManagerUI() = default;
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    void SetNotifier(INotifyUI* notifier);
    void SendNotify(CControlUI* sender, const std::wstring& senderName, const std::wstring& type,
                    std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

    // The content widget that holds the root control.
    void SetPaintWindow(QWidget* widget);
    QWidget* GetPaintWindow() const;
    // The root control of the layout; the window gives it this manager.
    void AttachRoot(CControlUI* root);
    CControlUI* GetRoot() const;

    void AddFont(int id, const QFont& font);
    // A font id that font.xml does not define gives the default font (微软雅黑, 12 pixels).
    QFont GetFont(int id) const;

    SkinWindowInfo& WindowInfo();
    const SkinWindowInfo& WindowInfo() const;

    // The face name the layouts use for Chinese text; it maps to an installed CJK face.
    static QFont MakeFont(const QString& face, int pixelSize, bool bold, bool italic);

private:
    INotifyUI* m_pNotifier = nullptr;
    QWidget* m_pPaintWindow = nullptr;
    CControlUI* m_pRoot = nullptr;
    std::map<int, QFont> m_fonts;
    SkinWindowInfo m_info;
};
