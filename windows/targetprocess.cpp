#include "targetprocess.h"

#include "targetlauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#ifdef Q_OS_WIN
namespace {

// Only while this process has joined a target's console, for an instant: a Ctrl+C typed there
// at that moment must not end it.
BOOL WINAPI ignoreInterrupts(DWORD event)
{
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// The window of the console process pid runs in, found by joining that console for an instant;
// null when it has none or may not be joined.
HWND consoleWindowOf(DWORD pid)
{
    static const bool ignoring = SetConsoleCtrlHandler(ignoreInterrupts, TRUE);
    Q_UNUSED(ignoring)
    // Joining a console makes it this process's standard input and output.
    const DWORD standard[] = { STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE };
    HANDLE handles[3];
    for (int i = 0; i < 3; ++i)
        handles[i] = GetStdHandle(standard[i]);
    HWND window = nullptr;
    if (AttachConsole(pid)) {
        window = GetConsoleWindow();
        FreeConsole();
    }
    for (int i = 0; i < 3; ++i)
        SetStdHandle(standard[i], handles[i]);
    return window;
}

BOOL CALLBACK closeWindowOf(HWND window, LPARAM pid)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == DWORD(pid))
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

} // namespace
#endif

TargetProcess::TargetProcess(QObject* parent)
    : QObject(parent)
{
#ifndef Q_OS_WIN
    connect(&opener, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        [this](int exitCode, QProcess::ExitStatus status) {
            // A crash is the watching shell's own end, not the opener's verdict.
            if (status == QProcess::NormalExit && exitCode != 0)
                emit launchFailed(QStringLiteral("Cannot open %1: %2")
                                      .arg(nativePath, TargetLauncher::openerFailure(exitCode)));
        });
#endif
}

TargetProcess::~TargetProcess()
{
    end();
}

void TargetProcess::start(const QString& program)
{
    nativePath = QDir::toNativeSeparators(QFileInfo(program).absoluteFilePath());
    const TargetLauncher::Result result = TargetLauncher::startProgram(process, program);
    QString failure = result.failure;
#ifdef Q_OS_WIN
    console = TargetLauncher::isConsoleProgram(program);
    // CreateProcess never asks for administrator rights; the shell asks the user.
    if (result.needsElevation) {
        const TargetLauncher::ShellStart shell = TargetLauncher::startThroughShell(program);
        shellProcess = shell.process;
        failure = shell.failure;
    }
#endif
    if (!failure.isEmpty())
        emit launchFailed(QStringLiteral("Cannot start %1: %2").arg(nativePath, failure));
}

void TargetProcess::open(const QString& document)
{
    nativePath = QDir::toNativeSeparators(QFileInfo(document).absoluteFilePath());
    const QString failure = TargetLauncher::openDocument(opener, document).failure;
    if (!failure.isEmpty())
        emit launchFailed(QStringLiteral("Cannot open %1: %2").arg(nativePath, failure));
}

bool TargetProcess::isRunning() const
{
#ifdef Q_OS_WIN
    if (shellProcess)
        return WaitForSingleObject(shellProcess, 0) == WAIT_TIMEOUT;
#endif
    return process.state() == QProcess::Running;
}

void TargetProcess::askToClose()
{
    if (!isRunning())
        return;
    sinceCloseRequest.start();
#ifdef Q_OS_WIN
    const DWORD pid = shellProcess ? GetProcessId(shellProcess) : DWORD(process.processId());
    // A console program has no window of its own to be sent WM_CLOSE. Its console window gets
    // it, as from a click on its close button, and Windows turns that into a close event for
    // the programs in the console, with its own limit of five seconds.
    if (console) {
        if (const HWND window = consoleWindowOf(pid)) {
            PostMessageW(window, WM_CLOSE, 0, 0);
            return;
        }
    }
    if (shellProcess)
        EnumWindows(closeWindowOf, LPARAM(pid));
    else
        process.terminate();
#else
    process.terminate();
#endif
}

void TargetProcess::endAfterGrace()
{
    if (sinceCloseRequest.isValid())
        waitForEnd(int(qMax<qint64>(0, closeGraceMs - sinceCloseRequest.elapsed())));
    end();
}

void TargetProcess::waitForEnd(int timeoutMs)
{
#ifdef Q_OS_WIN
    if (shellProcess) {
        WaitForSingleObject(shellProcess, DWORD(timeoutMs));
        return;
    }
#endif
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(timeoutMs);
}

void TargetProcess::end()
{
    if (opener.state() != QProcess::NotRunning) {
        // Only the shell that watches the opener ends: the opener and its application run on.
        const QSignalBlocker quiet(opener);
        opener.kill();
        opener.waitForFinished();
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
#ifdef Q_OS_WIN
    if (shellProcess) {
        if (WaitForSingleObject(shellProcess, 0) == WAIT_TIMEOUT) {
            if (TerminateProcess(shellProcess, 1))
                WaitForSingleObject(shellProcess, INFINITE);
            else
                qWarning("Cannot end %s: %s", qUtf8Printable(nativePath),
                    qUtf8Printable(qt_error_string()));
        }
        CloseHandle(shellProcess);
        shellProcess = nullptr;
    }
#endif
}
