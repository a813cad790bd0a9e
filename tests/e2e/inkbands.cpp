#include "inkbands.h"

QVector<InkBand> inkBands(const QImage& image, QRgb background, int fromX)
{
    QVector<InkBand> bands;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        int left = image.width();
        int right = -1;
        for (int x = fromX; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                left = qMin(left, x);
                right = x;
            }
        }
        if (right < 0) {
            inBand = false;
            continue;
        }
        if (!inBand)
            bands.append({ y, y, left, right });
        InkBand& band = bands.last();
        band.bottom = y;
        band.left = qMin(band.left, left);
        band.right = qMax(band.right, right);
        inBand = true;
    }
    return bands;
}

QVector<int> handleTextRows(const QImage& bar)
{
    // The handle starts after the two 20-pixel buttons and their gaps, and is at least the
    // bar's width less 240 wide: this stays well inside it.
    const int from = 72;
    const int to = bar.width() - 208;
    QVector<int> rows;
    for (int y = 0; y < bar.height(); ++y) {
        for (int x = from + 1; x < to; ++x) {
            if (bar.pixel(x, y) != bar.pixel(from, y)) {
                rows.append(y);
                break;
            }
        }
    }
    return rows;
}
