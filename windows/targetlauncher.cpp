#include "targetlauncher.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

TargetLauncher::StartProgram startReplacement;
TargetLauncher::OpenUrl openReplacement;
QStringList ownVariables;

} // namespace

void TargetLauncher::startProgram(QProcess& process, const QString& program)
{
    if (startReplacement) {
        startReplacement(process, program);
        return;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : qAsConst(ownVariables))
        environment.remove(name);
    process.setProcessEnvironment(environment);
    // Absolute, since the program is started after the change of directory.
    const QFileInfo file(program);
    process.setWorkingDirectory(file.absolutePath());
    process.start(file.absoluteFilePath(), QStringList());
}

bool TargetLauncher::openUrl(const QUrl& url)
{
    if (openReplacement)
        return openReplacement(url);
    // The opener runs a program of the desktop's (xdg-open) that inherits this process's
    // environment as it is at that moment. Unset only for the call, so that anything of Qt's
    // that reads them later (for a new window) still finds them.
    QList<QPair<QString, QByteArray>> saved;
    for (const QString& name : qAsConst(ownVariables)) {
        const QByteArray variable = name.toLocal8Bit();
        if (qEnvironmentVariableIsSet(variable.constData())) {
            saved.append({ name, qgetenv(variable.constData()) });
            qunsetenv(variable.constData());
        }
    }
    const bool opened = QDesktopServices::openUrl(url);
    for (const auto& variable : qAsConst(saved))
        qputenv(variable.first.toLocal8Bit().constData(), variable.second);
    return opened;
}

void TargetLauncher::keepFromTargets(const QStringList& names)
{
    ownVariables = names;
}

void TargetLauncher::replaceForTesting(StartProgram start, OpenUrl open)
{
    startReplacement = std::move(start);
    openReplacement = std::move(open);
}
