#include "winesupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

bool run(const QString& program, const QStringList& arguments, QString* output,
    const QString& workingDirectory)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool unpackPackage(const QString& package, const QString& dir)
{
    if (QFileInfo(package).isDir())
        return run(QStringLiteral("cp"), { QStringLiteral("-a"), package + "/.", dir });
    return run(QStringLiteral(NOCTAVEL_CMAKE),
        { QStringLiteral("-E"), QStringLiteral("tar"), QStringLiteral("xf"),
            QFileInfo(package).absoluteFilePath() },
        nullptr, dir);
}

QString windowsPath(const QString& unixPath)
{
    return QStringLiteral("Z:") + QDir::toNativeSeparators(unixPath).replace('/', '\\');
}

QByteArray windowsIni(int x, int y, int w, int h, bool adjust, double opacity)
{
    return QStringLiteral("[General]\r\nwdgtX=%1\r\nwdgtY=%2\r\nwdgtW=%3\r\nwdgtH=%4\r\n"
                          "resizeImpossible=%5\r\nopacity=%6\r\n")
        .arg(x)
        .arg(y)
        .arg(w)
        .arg(h)
        .arg(adjust ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(opacity)
        .toUtf8();
}

QStringList filesBelow(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

bool runWine(const QProcessEnvironment& environment, const QStringList& arguments, QString* output)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStandardPaths::findExecutable(QStringLiteral("wine")), arguments);
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return ok;
}

void stopWineServer(const QProcessEnvironment& environment)
{
    QProcess wineserver;
    wineserver.setProcessEnvironment(environment);
    wineserver.start(QStringLiteral("wineserver"), { QStringLiteral("-k") });
    wineserver.waitForFinished();
}

bool makeFreshPrefix(const QProcessEnvironment& environment, int dpi)
{
    stopWineServer(environment);
    return QDir(environment.value(QStringLiteral("WINEPREFIX"))).removeRecursively()
        && runWine(environment, { QStringLiteral("wineboot"), QStringLiteral("-i") })
        && (dpi == 96 || setPrefixDpi(environment, dpi));
}

bool setPrefixDpi(const QProcessEnvironment& environment, int dpi)
{
    return runWine(environment,
        { QStringLiteral("reg"), QStringLiteral("add"),
            QStringLiteral("HKCU\\Control Panel\\Desktop"), QStringLiteral("/v"),
            QStringLiteral("LogPixels"), QStringLiteral("/t"), QStringLiteral("REG_DWORD"),
            QStringLiteral("/d"), QString::number(dpi), QStringLiteral("/f") });
}

QString prefixUserProfile(const QString& prefix)
{
    const QString users = prefix + QStringLiteral("/drive_c/users");
    const QStringList names = QDir(users).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (name != QLatin1String("Public"))
            return users + '/' + name;
    }
    return QString();
}
