#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <functional>

class QProcess;

// The bar's effects on the world outside: starting the target as a program and handing it to
// the desktop's default handler, each saying at once whether it worked. Tests replace them to
// see what would have happened without starting anything real.
class TargetLauncher
{
public:
    struct Result
    {
        // The system's reason when it failed; empty when it worked.
        QString failure;
#ifdef Q_OS_WIN
        // Windows starts the program only with administrator rights, which the shell asks for.
        bool needsElevation = false;
#endif
    };
    using StartProgram = std::function<Result(QProcess& process, const QString& program)>;
    using OpenDocument = std::function<Result(QProcess& opener, const QString& document)>;

    // The whole path is the program and no argument is passed: no shell, no splitting. As when a
    // file manager starts it, it runs in its own folder, writes where this process writes and
    // reads nothing; on Windows a console program gets a console window of its own.
    static Result startProgram(QProcess& process, const QString& program);
    // Where the desktop's handler is a program that tells only by its exit code whether it
    // found an application (xdg-open), it runs on opener; a failure to hand the document over
    // at all is the result.
    static Result openDocument(QProcess& opener, const QString& document);

#ifdef Q_OS_WIN
    struct ShellStart
    {
        Qt::HANDLE process = nullptr;
        QString failure;
    };
    using StartThroughShell = std::function<ShellStart(const QString& program)>;

    // As Explorer starts it, so that Windows asks the user for administrator rights; the
    // process handle, when there is one, belongs to the caller.
    static ShellStart startThroughShell(const QString& program);
    // From the subsystem in its PE header; false for anything that is not a readable program.
    static bool isConsoleProgram(const QString& path);
    // An empty function brings back the real one.
    static void replaceShellStartForTesting(StartThroughShell start);
#else
    // Why the opener that openDocument started on opener failed, from its exit code.
    static QString openerFailure(int exitCode);
#endif

    // The environment this process was started with. A started program and the desktop's
    // opener get it as it was: what this process changes in its own for its sake (the platform,
    // OpenGL, display scaling) never reaches them, and whatever the user set still does.
    static void keepEnvironmentForTargets(const QProcessEnvironment& environment);

    // Empty functions bring back the real ones.
    static void replaceForTesting(StartProgram start, OpenDocument open);
};
