#pragma once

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

    // The whole path is the program and no argument is passed: no shell, no splitting.
    static void startProgram(QProcess& process, const QString& program);
    static bool openUrl(const QUrl& url);

    // Empty functions bring back the real ones.
    static void replaceForTesting(StartProgram start, OpenUrl open);
};
