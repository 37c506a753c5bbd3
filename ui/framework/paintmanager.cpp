/*
 * Keeps what the controls of one window share: the notifier, the root control, the paint window,
 * the fonts and the window's layout data. Controls send their events through SendNotify and look
 * up fonts by id. The notifier and both widgets are held as plain pointers and are not deleted
 * here.
 */
#include "ui/framework/paintmanager.h"

#include <QStringList>

namespace {

const char* const kCjkFallback = "Noto Sans CJK SC";

} // namespace

void CPaintManagerUI::SetNotifier(INotifyUI* notifier)
{
    m_pNotifier = notifier;
}

void CPaintManagerUI::SendNotify(CControlUI* sender, const std::wstring& senderName, const std::wstring& type,
                                 std::uintptr_t wParam, std::intptr_t lParam)
{
    // Without a notifier the event is dropped.
    if (!m_pNotifier)
        return;
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = sender;
    msg.sName = senderName;
    msg.wParam = wParam;
    msg.lParam = lParam;
    m_pNotifier->Notify(msg);
}

void CPaintManagerUI::SetPaintWindow(QWidget* widget)
{
    m_pPaintWindow = widget;
}

QWidget* CPaintManagerUI::GetPaintWindow() const
{
    return m_pPaintWindow;
}

void CPaintManagerUI::AttachRoot(CControlUI* root)
{
    m_pRoot = root;
}

CControlUI* CPaintManagerUI::GetRoot() const
{
    return m_pRoot;
}

void CPaintManagerUI::AddFont(int id, const QFont& font)
{
    // A second font with the same id replaces the first.
    m_fonts[id] = font;
}

QFont CPaintManagerUI::GetFont(int id) const
{
    const auto it = m_fonts.find(id);
    if (it != m_fonts.end())
        return it->second;
    return MakeFont(QString::fromUtf8("微软雅黑"), 12, false, false);
}

SkinWindowInfo& CPaintManagerUI::WindowInfo()
{
    return m_info;
}

const SkinWindowInfo& CPaintManagerUI::WindowInfo() const
{
    return m_info;
}

QFont CPaintManagerUI::MakeFont(const QString& face, int pixelSize, bool bold, bool italic)
{
    // The layouts' face 微软雅黑 is rarely installed: Chinese text falls back to an installed CJK face.
    static const bool substituted = [] {
        QFont::insertSubstitution(QString::fromUtf8("微软雅黑"), QString::fromLatin1(kCjkFallback));
        return true;
    }();
    (void)substituted;
    QFont font;
    // The requested face is tried first; the CJK face supplies the characters it lacks.
    font.setFamilies(QStringList{face, QString::fromLatin1(kCjkFallback)});
    // Qt accepts only pixel sizes above 0, so 0 or a negative size becomes 1.
    font.setPixelSize(std::max(1, pixelSize));
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}
