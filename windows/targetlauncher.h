#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <functional>

class QProcess;
class QUrl;

// The bar's two effects on the world outside: starting the target as a program and handing it
// to the desktop's default handler. Tests replace them to see what would have happened without
// starting anything real.
class TargetLauncher
{
public:
    using StartProgram = std::function<void(QProcess& process, const QString& program)>;
    using OpenUrl = std::function<bool(const QUrl& url)>;

    // The whole path is the program and no argument is passed: no shell, no splitting. It runs
    // in its own folder, as when a file manager starts it.
    static void startProgram(QProcess& process, const QString& program);
    static bool openUrl(const QUrl& url);

    // The environment this process was started with. A started program and the desktop's
    // opener get it as it was: what this process changes in its own for its sake (the platform,
    // OpenGL, display scaling) never reaches them, and whatever the user set still does.
    static void keepEnvironmentForTargets(const QProcessEnvironment& environment);

    // Empty functions bring back the real ones.
    static void replaceForTesting(StartProgram start, OpenUrl open);
};
