#include "targetlauncher.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QVector>

namespace {

TargetLauncher::StartProgram startReplacement;
TargetLauncher::OpenUrl openReplacement;
// Unset until main() hands it over: then targets get this process's environment as it is.
QProcessEnvironment targetEnvironment;

// Makes this process's environment the targets' one, for as long as it lives.
class TargetEnvironmentInForce
{
public:
    TargetEnvironmentInForce()
    {
        if (targetEnvironment.isEmpty())
            return;
        const QProcessEnvironment current = QProcessEnvironment::systemEnvironment();
        QStringList names = current.keys() + targetEnvironment.keys();
        names.removeDuplicates();
        for (const QString& name : qAsConst(names)) {
            if (current.contains(name) == targetEnvironment.contains(name)
                && current.value(name) == targetEnvironment.value(name))
                continue;
            changed.append({ name, current.contains(name), current.value(name) });
            set(name, targetEnvironment.contains(name), targetEnvironment.value(name));
        }
    }
    ~TargetEnvironmentInForce()
    {
        for (const Variable& variable : qAsConst(changed))
            set(variable.name, variable.present, variable.value);
    }

private:
    struct Variable
    {
        QString name;
        bool present;
        QString value;
    };
    static void set(const QString& name, bool present, const QString& value)
    {
        const QByteArray variable = name.toLocal8Bit();
        if (present)
            qputenv(variable.constData(), value.toLocal8Bit());
        else
            qunsetenv(variable.constData());
    }
    QVector<Variable> changed;
};

} // namespace

void TargetLauncher::startProgram(QProcess& process, const QString& program)
{
    if (startReplacement) {
        startReplacement(process, program);
        return;
    }

    if (!targetEnvironment.isEmpty())
        process.setProcessEnvironment(targetEnvironment);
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
    // environment as it is at that moment. Changed only for the call, so that anything of Qt's
    // that reads it later (for a new window) still finds this process's own.
    const TargetEnvironmentInForce environment;
    return QDesktopServices::openUrl(url);
}

void TargetLauncher::keepEnvironmentForTargets(const QProcessEnvironment& environment)
{
    targetEnvironment = environment;
}

void TargetLauncher::replaceForTesting(StartProgram start, OpenUrl open)
{
    startReplacement = std::move(start);
    openReplacement = std::move(open);
}
