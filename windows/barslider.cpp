#include "barslider.h"

BarSlider::BarSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    // The style reads the DPI from the widget's font, which the base constructor took before
    // metric() below could answer; a font set on the widget itself is taken anew.
    QFont measured = font();
    measured.setFamily(measured.family());
    setFont(measured);
}

int BarSlider::metric(PaintDeviceMetric metric) const
{
    if (metric == PdmDpiX || metric == PdmDpiY)
        return 96;
    return QSlider::metric(metric);
}
