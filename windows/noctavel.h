#pragma once

#include <QDialog>

class QCloseEvent;
class QResizeEvent;

// The overlay: a black panel with a rounded border at the chosen opacity, directly below the
// control bar. In fixed mode every click passes through it; in adjust mode its size grip
// resizes it. The bar replaces it with a new one at every mode change.
class Noctavel : public QDialog
{
    Q_OBJECT

public:
    // Covers area (screen coordinates) at the given opacity once shown.
    Noctavel(bool adjustMode, const QRect& area, double opacity, QWidget* parent);

    // The window's opacity where the window system draws it, else the panel's own.
    void setOpacity(double opacity);
    // While the user drags the size grip: the sizes it gives are the user's, every other one the
    // window system's.
    bool resizingByUser() const { return userResizing; }

public slots:
    // A stray Escape must not lift the dimming.
    void reject() override;

signals:
    void ResizeWidget(QSize);
    // The overlay is never closed alone, which would leave the bar without it: a close asked
    // for by the window manager (Alt+F4) asks to close the program.
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
#ifdef Q_OS_WIN
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
#endif

private:
    QString panelStyle(double alpha) const;

    const bool adjustMode;
    QWidget* panel = nullptr;
    bool userResizing = false;
};
