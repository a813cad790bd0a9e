#pragma once

#include <QSlider>

// The bar's opacity slider, drawn as at 96 DPI on every screen. The bar stays 22 screen pixels
// high whatever the DPI, but the style measures a slider's handle and groove by the DPI of its
// font: at 150 % the handle would be taller than the bar, at 200 % a third of it cut off.
class BarSlider : public QSlider
{
    Q_OBJECT

public:
    explicit BarSlider(QWidget* parent = nullptr);

protected:
    int metric(PaintDeviceMetric metric) const override;
};
