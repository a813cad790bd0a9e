#include "winesupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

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
