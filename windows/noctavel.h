#pragma once

#include <QDialog>

class QResizeEvent;

// The overlay: a black panel with a rounded border at the chosen opacity, directly below the
// control bar. In fixed mode every click passes through it; in adjust mode its size grip
// resizes it. The bar replaces it with a new one at every mode change.
class Noctavel : public QDialog
{
    Q_OBJECT

public:
    // The parent must be the control bar: the overlay takes its place from the bar's region.
    Noctavel(bool adjustMode, QWidget* parent);

signals:
    void ResizeWidget(QSize);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* panel = nullptr;
};
