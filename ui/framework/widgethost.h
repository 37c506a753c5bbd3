#pragma once

#include "ui/framework/control.h"

#include <QPointer>

// A control that keeps a widget of someone else's exactly over its area: the widget becomes a child of the
// control, follows its position and visibility, and is handed back (unparented, hidden) when the control
// goes, so the control neither creates nor destroys it. Controls of this kind come from
// CWndBaseEx::CreateControl for elements of the program's own (the browser host).
class CWidgetHostUI : public CControlUI
{
public:
    explicit CWidgetHostUI(QWidget* parent = nullptr);
    ~CWidgetHostUI() override;

    std::wstring GetClass() const override;

    void SetHostedWidget(QWidget* widget);
    QWidget* GetHostedWidget() const;

    void SetPos(const QRect& rc) override;
    void SetVisible(bool visible) override;
    void SetInternVisible(bool visible) override;

    // Places and shows (or hides) the hosted widget to match the control.
    void SyncHostedWidget();

private:
    QPointer<QWidget> m_pHosted;
};
