#pragma once

#include <QImage>
#include <QVector>

// What a screenshot shows, measured from outside the program: the bands of rows that carry
// anything but the background (lines of text, a button), each with its rows and its leftmost
// and rightmost drawn column. Only columns from fromX on are looked at.
struct InkBand
{
    int top;
    int bottom;
    int left;
    int right;
};
QVector<InkBand> inkBands(const QImage& image, QRgb background, int fromX = 0);

// The rows in which the bar's drag handle draws its text, in a screenshot of the whole bar: the
// rows whose colour changes across the middle of the handle (its face is shaded by row only).
// Empty when it draws none.
QVector<int> handleTextRows(const QImage& bar);
