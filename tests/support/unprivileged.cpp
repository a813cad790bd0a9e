#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#ifdef Q_OS_WIN

bool runsAsRoot()
{
    return false;
}

void startUnprivileged(QProcess& process, const QString& program, const QStringList& arguments)
{
    process.start(program, arguments);
}

bool handToUnprivilegedUser(const QString&)
{
    return true;
}

QString userConfigDir(const QProcessEnvironment& env)
{
    return QDir::fromNativeSeparators(env.value(QStringLiteral("LOCALAPPDATA")));
}

#else

#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;

} // namespace

bool runsAsRoot()
{
    return geteuid() == 0;
}

void startUnprivileged(QProcess& process, const QString& program, const QStringList& arguments)
{
    if (runsAsRoot())
        // setpriv executes the program in its own process: the pid stays the program's.
        process.start(QStringLiteral("setpriv"),
            QStringList { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                QStringLiteral("--clear-groups"), program }
                + arguments);
    else
        process.start(program, arguments);
}

bool handToUnprivilegedUser(const QString& path)
{
    return !runsAsRoot() || chown(QFile::encodeName(path).constData(), nobody, nobody) == 0;
}

QString userConfigDir(const QProcessEnvironment& env)
{
    return env.value(QStringLiteral("XDG_CONFIG_HOME"),
        env.value(QStringLiteral("HOME")) + QStringLiteral("/.config"));
}

#endif
