/*
 * Wraps a QLineEdit as a skinned layout element: the control paints the state images behind the
 * field, while the field holds the text and does the editing. GetText and SetText go straight to
 * the field, so there is no second copy to keep in step. A recognised attribute ends in
 * ApplyLineEditLook, which brings the field's font, colours and echo mode in line with the stored
 * values. An event filter on the field turns Return and gained focus into notifications.
 */
#include "ui/framework/edit.h"

#include "ui/framework/uiparse.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>

namespace {

// QLineEdit takes its mask character from the style; this one answers with the layout's.
class PasswordCharStyle : public QProxyStyle
{
public:
    explicit PasswordCharStyle(wchar_t mask) : m_mask(mask) {}
    wchar_t Mask() const { return m_mask; }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Qt asks for the mask as an integer style hint; other hints go on to the proxied style.
        if (hint == QStyle::SH_LineEdit_PasswordCharacter)
            return static_cast<int>(m_mask);
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    wchar_t m_mask;
};

} // namespace

CEditUI::CEditUI(QWidget* parent) : CLabelUI(parent), m_pLineEdit(new QLineEdit(this))
{
    m_pLineEdit->setFrame(false);
    m_pLineEdit->setTextMargins(0, 0, 0, 0);
    m_pLineEdit->setContextMenuPolicy(Qt::NoContextMenu);
    // Keys and focus go to the field and not to this control, so the filter is how the control
    // learns of them.
    m_pLineEdit->installEventFilter(this);
    // textEdited fires for the user's changes only, so a handler of textchanged may call SetText
    // without setting itself off again.
    QObject::connect(m_pLineEdit, &QLineEdit::textEdited, m_pLineEdit, [this] { SendNotify(L"textchanged"); });
    ApplyLineEditLook();
}

std::wstring CEditUI::GetClass() const
{
    return L"Edit";
}

std::wstring CEditUI::GetText() const
{
    return m_pLineEdit->text().toStdWString();
}

void CEditUI::SetText(const std::wstring& text)
{
    m_pLineEdit->setText(QString::fromStdWString(text));
}

void CEditUI::SetFocus()
{
    m_pLineEdit->setFocus(Qt::OtherFocusReason);
}

void CEditUI::SetPos(const QRect& rc)
{
    CLabelUI::SetPos(rc);
    // Fonts are known once the control belongs to its window.
    m_pLineEdit->setFont(GetFont());
    // The typing field is one line of the font high, centred in the text area.
    QRect area = rect().marginsRemoved(GetTextPadding());
    const int lineHeight = QFontMetrics(GetFont()).height() + 4;
    // In an area no higher than the line, the field fills the area. Otherwise setTop moves only
    // the top edge, so the height must be set after it: with an area 31 high at 0 and a line of
    // 20, the top becomes 5, leaving 26, and setHeight cuts that to 20.
    if (lineHeight < area.height()) {
        area.setTop(area.top() + (area.height() - lineHeight) / 2);
        area.setHeight(lineHeight);
    }
    m_pLineEdit->setGeometry(area);
}

bool CEditUI::IsPasswordMode() const
{
    return m_bPasswordMode;
}

wchar_t CEditUI::GetPasswordChar() const
{
    return m_cPasswordChar;
}

QLineEdit* CEditUI::GetLineEdit() const
{
    return m_pLineEdit;
}

bool CEditUI::ApplyAttribute(const QString& name, const QString& value)
{
    if (name == QLatin1String("normalimage")) {
        m_sNormalImage = value;
    } else if (name == QLatin1String("hotimage")) {
        m_sHotImage = value;
    } else if (name == QLatin1String("focusedimage")) {
        m_sFocusedImage = value;
    } else if (name == QLatin1String("disabledimage")) {
        m_sDisabledImage = value;
    } else if (name == QLatin1String("nativebkcolor")) {
        m_nativeBkColor = ParseColor(value);
    } else if (name == QLatin1String("password")) {
        m_bPasswordMode = ParseBool(value);
    } else if (name == QLatin1String("passwordchar")) {
        // An empty value keeps the current mask, as front() on an empty string is undefined.
        if (!value.isEmpty())
            m_cPasswordChar = value.toStdWString().front();
    } else if (name == QLatin1String("accessiblename")) {
        // The typing field is what takes the focus and what assistive technology reads.
        m_pLineEdit->setAccessibleName(value);
    } else if (!CLabelUI::ApplyAttribute(name, value)) {
        return false;
    }
    // Also runs for attributes the base class took, as these may change the font or text colour.
    // It lets password and passwordchar come in either order.
    ApplyLineEditLook();
    return true;
}

void CEditUI::ApplyLineEditLook()
{
    m_pLineEdit->setFont(GetFont());
    QPalette palette = m_pLineEdit->palette();
    // Without a nativebkcolor the field is transparent, so the images painted by this control show
    // through.
    const QColor background = m_nativeBkColor.isValid() ? m_nativeBkColor : QColor(Qt::transparent);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, background);
        palette.setColor(group, QPalette::Text, m_textColor);
    }
    m_pLineEdit->setPalette(palette);
    m_pLineEdit->setEchoMode(m_bPasswordMode ? QLineEdit::Password : QLineEdit::Normal);
    auto* current = dynamic_cast<PasswordCharStyle*>(m_pLineEdit->style());
    // This runs after each attribute, so a new style is made only when the mask differs from the
    // one in use. The style stays installed when password mode ends; the Normal echo mode does not
    // use the mask.
    if (m_bPasswordMode && (!current || current->Mask() != m_cPasswordChar)) {
        auto* style = new PasswordCharStyle(m_cPasswordChar);
        // setStyle does not take ownership; the parent makes the style go away with the field.
        style->setParent(m_pLineEdit);
        m_pLineEdit->setStyle(style);
        // Comes after setStyle so that the field does not point to a deleted style. It is null
        // when the field had another kind of style, and deleting null does nothing.
        delete current;
    }
}

// DrawImage returns false for a missing image, so a state without one falls back to a later test
// and in the end to the normal image. Focus goes before hover.
void CEditUI::PaintStatusImage(QPainter& painter)
{
    if (!IsEnabled() && DrawImage(painter, m_sDisabledImage))
        return;
    if (IsEnabled() && m_pLineEdit->hasFocus() && DrawImage(painter, m_sFocusedImage))
        return;
    if (IsEnabled() && m_bHot && DrawImage(painter, m_sHotImage))
        return;
    DrawImage(painter, m_sNormalImage);
}

void CEditUI::PaintText(QPainter&)
{
    // The typing field draws the text.
}

bool CEditUI::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_pLineEdit)
        return CLabelUI::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SendNotify(L"return");
            // Returning true keeps the key from the field.
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
        // The focused image belongs to this control and not to the field, so the control must
        // repaint itself.
        update();
        SendNotify(L"setfocus");
        break;
    case QEvent::FocusOut:
        update();
        break;
    default:
        break;
    }
    return CLabelUI::eventFilter(watched, event);
}

// Qt sends no leave event when the pointer moves on to a child widget, so the hover state lasts
// while the pointer is over the field.
void CEditUI::enterEvent(QEnterEvent*)
{
    m_bHot = true;
    update();
}

void CEditUI::leaveEvent(QEvent*)
{
    m_bHot = false;
    update();
}

void CEditUI::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange)
        update();
    CLabelUI::changeEvent(event);
}
