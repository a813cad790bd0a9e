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
    // Covers area (screen coordinates) at the given window opacity once shown.
    Noctavel(bool adjustMode, const QRect& area, double opacity, QWidget* parent);

signals:
    void ResizeWidget(QSize);

protected:
    void resizeEvent(QResizeEvent* event) override;
#ifdef Q_OS_WIN
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
#endif

private:
    QWidget* panel = nullptr;
};
