#pragma once

#include "ui/framework/label.h"

#include <QPointer>

#include <memory>
#include <vector>

class CComboPopup;

// One entry of a Combo's list: a text of a fixed height.
class CListLabelElementUI
{
public:
    std::wstring GetText() const;
    void SetText(const std::wstring& text);
    int GetFixedHeight() const;
    void SetFixedHeight(int height);
    // The selected mark is only the entry's highlight: clearing it leaves the Combo's current index as it is.
    bool IsSelected() const;
    void Select(bool selected);

private:
    std::wstring m_sText;
    int m_cyFixed = 18;
    bool m_bSelected = false;
};

// Element `Combo`: a field that opens a drop-down list of entries on a click and shows the current entry's
// text. Attributes:
//   normalimage, hotimage, focusedimage, disabledimage: image strings of the field's states
//   itemtextpadding="l,t,r,b", itemfont (a font id): the entries' text in the list
//   textpadding, font, textcolor: the field's own text (as Label)
// Sends "itemselect" (wParam: the new index, lParam: the previous one) and "setfocus" (not when reached
// with Tab). Keys: Space, F4 or Alt+Down open the list, Up and Down choose the neighbouring entry.
// A Combo given a typing field (an edit laid over it) leaves the keyboard to that field: it drops out of the
// Tab order, and F4, Alt+Down, Up and Down in the field act on the list.
class CComboUI : public CLabelUI
{
public:
    explicit CComboUI(QWidget* parent = nullptr);
    ~CComboUI() override;

    std::wstring GetClass() const override;
    // The current entry's text; empty without one.
    std::wstring GetText() const override;
    void SetFocus() override;

    // The entry belongs to the Combo.
    CListLabelElementUI* AddItem(const std::wstring& text, int height = 18);
    void RemoveAll();
    int GetCount() const;
    CListLabelElementUI* GetItemAt(int index) const;
    int GetCurSel() const;
    // Makes the entry current and marks it selected, then sends "itemselect". False for an index out of range.
    bool SelectItem(int index);

    // The drop-down list (tests click its entries); null while it is closed.
    QWidget* GetDropDown() const;
    void ShowDropDown();
    void HideDropDown();

    // The field that types for the list, or null.
    void SetTypingField(QWidget* field);

    QMargins GetItemTextPadding() const;
    QFont GetItemFont() const;

protected:
    bool ApplyAttribute(const QString& name, const QString& value) override;
    void PaintStatusImage(QPainter& painter) override;
    void PaintText(QPainter& painter) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class CComboPopup;

    std::vector<std::unique_ptr<CListLabelElementUI>> m_items;
    int m_iCurSel = -1;
    // Opens the list or moves its choice for a list key; false for any other key.
    bool HandleListKey(const QKeyEvent& event, bool spaceOpens);

    CComboPopup* m_pPopup = nullptr;
    QPointer<QWidget> m_pTypingField;
    QString m_sNormalImage;
    QString m_sHotImage;
    QString m_sFocusedImage;
    QString m_sDisabledImage;
    QMargins m_rcItemTextPadding;
    int m_iItemFont = -1;
    bool m_bHot = false;
};
