#pragma once

#include <QMessageBox>

// What the user must learn while Noctavel runs (a target that could not be started, say): a
// warning for the session's log, and a box right below the bar that blocks nothing, since on
// Windows nobody reads the log. Further notices line up below the ones already shown, and move
// up when one before them closes.
class NoticeBox : public QMessageBox
{
    Q_OBJECT

public:
    // Warns, and shows a box beside bar that deletes itself once closed. role names a notice
    // that comes and goes (on X11 its WM_WINDOW_ROLE, which window managers' rules match).
    static NoticeBox* show(const QString& message, QWidget* bar, const QString& role = QString());
    // Over a window of the bar's that was shown after them (a new overlay).
    static void raiseAll(const QWidget* bar);
    // Beside the bar where it is now: notices go where the bar goes (a drag, the screens).
    static void lineUp(const QWidget* bar) { lineUp(bar, nullptr, nullptr); }
    // Hidden with the bar when the user hides the dimming, and shown again with it; a notice
    // that comes meanwhile waits for it.
    static void hideAll(const QWidget* bar);
    static void showAll(const QWidget* bar);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    NoticeBox(const QString& message, QWidget* bar);
    static QList<NoticeBox*> boxesOf(const QWidget* bar);

    bool waitsForBar = false;
    static void lineUp(const QWidget* bar, const NoticeBox* coming, const NoticeBox* leaving);
};
