#pragma once

#include <QString>
#include <QStringList>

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

    // Environment variables this process set for its own sake: neither a started program nor
    // the desktop's opener gets them, while whatever the user set still reaches both.
    static void keepFromTargets(const QStringList& names);

    // Empty functions bring back the real ones.
    static void replaceForTesting(StartProgram start, OpenUrl open);
};
