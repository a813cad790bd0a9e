#pragma once

#include <QObject>
#include <QRect>
#include <QTimer>
#include <QVector>
#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>

#include <memory>
#endif

class QScreen;

// Says once the window system has settled after the screens changed (a screen added or removed,
// another primary, a screen's geometry or available area changed; on Windows also
// WM_DISPLAYCHANGE) or it moved a window. It reports one change in several steps, a window
// manager moves windows in answer to it, and its word on a move may come after a later request:
// every step starts the wait again. Nothing runs while nothing changes.
class ScreenWatch : public QObject
{
    Q_OBJECT

public:
    explicit ScreenWatch(QObject* parent = nullptr);

    // From a change of the screens until settled().
    bool screensChanging() const { return screensChanged; }
    // The screens' geometries when settled() was last emitted (or at construction), until the
    // slots of settled() have run.
    QVector<QRect> settledScreens() const { return screens; }
    // Starts the wait again for a window that the window system moved.
    void windowMoved();

signals:
    // changedScreens: whether the screens were among the changes.
    void settled(bool changedScreens);

private:
    void watch(QScreen* screen);
    void screenChanged();

    QTimer quiet;
    bool screensChanged = false;
    QVector<QRect> screens;
#ifdef Q_OS_WIN
    std::unique_ptr<QAbstractNativeEventFilter> displayChanges;
#endif
};
