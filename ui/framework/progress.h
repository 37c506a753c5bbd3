#pragma once

#include "ui/framework/label.h"

// Element `Progress`: a horizontal bar. bkimage is the empty bar; foreimage is drawn over the part
// value/(max-min) from the left. Attribute value (0 to 100).
class CProgressUI : public CLabelUI
{
public:
    explicit CProgressUI(QWidget* parent = nullptr);

    std::wstring GetClass() const override;
    int GetValue() const;
    // Clamped to 0..100.
    void SetValue(int value);

protected:
    bool ApplyAttribute(const QString& name, const QString& value) override;
    void PaintStatusImage(QPainter& painter) override;

private:
    int m_nValue = 0;
    QString m_sForeImage;
};
