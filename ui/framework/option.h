#pragma once

#include "ui/framework/button.h"

// Element `Option`: a button that ticks and unticks on each click (a check box), then sends "click".
// Attribute selectedimage: drawn instead of the button images while ticked.
class COptionUI : public CButtonUI
{
public:
    explicit COptionUI(QWidget* parent = nullptr);

    std::wstring GetClass() const override;
    bool IsSelected() const;
    // Changes the tick without sending any notification.
    void Selected(bool selected);

protected:
    bool ApplyAttribute(const QString& name, const QString& value) override;
    void PaintStatusImage(QPainter& painter) override;
    void Activate() override;

private:
    QString m_sSelectedImage;
    bool m_bSelected = false;
};
