#pragma once

#include <QMessageBox>

// What the user must learn while Noctavel runs (a target that could not be started, say): a
// warning for the session's log, and a box right below the bar that blocks nothing, since on
// Windows nobody reads the log. Further notices line up below the ones already shown.
class NoticeBox : public QMessageBox
{
    Q_OBJECT

public:
    // Warns, and shows a box beside bar that deletes itself once closed.
    static NoticeBox* show(const QString& message, QWidget* bar);

private:
    NoticeBox(const QString& message, QWidget* bar);
    void placeBeside(const QWidget* bar);
};
