#include "targetprocess.h"

#include "targetlauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>

#ifdef Q_OS_WIN
#include <vector>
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

// Top-level windows the program made itself, shown or hidden. Windows reports a console window
// as belonging to the console program in it, and gives every thread with a window an IME window
// of the system's: neither is one of the program's own.
std::vector<HWND> windowsOf(DWORD pid, HWND consoleWindow)
{
    struct Search
    {
        DWORD pid;
        HWND consoleWindow;
        std::vector<HWND> found;
    } search { pid, consoleWindow, {} };
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t className[16] = {};
            GetClassNameW(window, className, 16);
            if (owner == search->pid && window != search->consoleWindow
                && wcscmp(className, L"IME") != 0 && wcscmp(className, L"MSCTFIME UI") != 0)
                search->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void closeAll(const std::vector<HWND>& windows)
{
    for (const HWND window : windows)
        PostMessageW(window, WM_CLOSE, 0, 0);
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
    if (console) {
        // A console program with windows of its own (SDL, GLFW, a GUI with a plain main()) is
        // asked through them only: closing its console gives it the close event, whose default
        // handler ends it at once, before it could save what its windows were asked to; its
        // console goes when it ends. One without gets its console window's close, as from a
        // click on that window's close button.
        const HWND consoleWindow = consoleWindowOf(pid);
        const std::vector<HWND> windows = windowsOf(pid, consoleWindow);
        if (!windows.empty()) {
            closeAll(windows);
            return;
        }
        if (consoleWindow) {
            PostMessageW(consoleWindow, WM_CLOSE, 0, 0);
            return;
        }
    }
    if (shellProcess)
        closeAll(windowsOf(pid, nullptr));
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
