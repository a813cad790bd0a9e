#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>

// The target's run: a program that is started and, when the bar closes, asked to close and given
// a grace before it is ended; or a document handed to the desktop's handler, which is never
// touched again. A start or an open that fails is announced with a sentence that names the file
// and gives the system's reason.
class TargetProcess : public QObject
{
    Q_OBJECT

public:
    // Time for a program asked to close to end by itself (an editor saving its work).
    static constexpr int closeGraceMs = 5000;

    explicit TargetProcess(QObject* parent = nullptr);
    // Ends a program that still runs, at once.
    ~TargetProcess() override;

    void start(const QString& program);
    void open(const QString& document);

    // Asks a program that still runs to close, the way programs of its kind are asked, and
    // starts the grace.
    void askToClose();
    // Waits for what is left of the grace, then ends the program if it still runs.
    void endAfterGrace();

signals:
    void launchFailed(const QString& message);

private:
    bool isRunning() const;
    void waitForEnd(int timeoutMs);
    void end();

    QProcess process;
    // Watches the desktop's opener where it tells only by its exit code whether it succeeded.
    QProcess opener;
    QString nativePath;
    QElapsedTimer sinceCloseRequest;
#ifdef Q_OS_WIN
    bool console = false;
    // A program started through the shell, where it needed administrator rights.
    Qt::HANDLE shellProcess = nullptr;
#endif
};
