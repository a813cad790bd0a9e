#include "settingslocation.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

const QLatin1String iniName("/noctavel.ini");

bool isWritableDirectory(const QString& dir)
{
#ifdef Q_OS_WIN
    // Without an ACL lookup QFileInfo only sees the read-only attribute, which Program Files
    // does not carry: ask by creating a file.
    QTemporaryFile probe(dir + QLatin1String("/noctavel-XXXXXX.tmp"));
    return probe.open();
#else
    return QFileInfo(dir).isWritable();
#endif
}

// The setup program leaves this file beside the executable (cmake/nsis/NSIS.template.in): an
// upgrade or an uninstall replaces the installation's files, so an installed copy keeps its
// settings per user even where it can write its own folder (an installation for one user).
bool isInstalledCopy(const QString& appDir)
{
    return QFileInfo::exists(appDir + QLatin1String("/installed.txt"));
}

SettingsLocation at(const QString& dir)
{
    return { dir, dir + iniName };
}

// A folder of the user's own, made now: a save creates no folders.
SettingsLocation perUser(const QString& dir, const QString& readDir)
{
    QDir().mkpath(dir);
    return { readDir, dir + iniName };
}

} // namespace

SettingsLocation SettingsLocation::forApplication(const QString& appDir, const QString& userDir)
{
    return !isInstalledCopy(appDir) && isWritableDirectory(appDir) ? at(appDir)
                                                                   : perUser(userDir, userDir);
}

SettingsLocation SettingsLocation::forTarget(const QString& targetPath, const QString& userDir)
{
    const QString dir = QFileInfo(targetPath).path();
    if (!QFileInfo(dir).isDir())
        return at(dir);
    const QString beside = dir + iniName;
    const bool besideExists = QFileInfo::exists(beside);
    const bool dirWritable = isWritableDirectory(dir);
    if (besideExists && dirWritable && QFileInfo(beside).isWritable())
        return at(dir);
    const QString own = perTargetDir(targetPath, userDir);
    if (QFileInfo::exists(own + iniName))
        return at(own);
    if (!besideExists && dirWritable)
        return at(dir);
    // The first run: what lies beside the target is where the user's settings start from.
    return perUser(own, besideExists ? dir : own);
}

QString SettingsLocation::perTargetDir(const QString& targetPath, const QString& userDir)
{
    const QFileInfo target(targetPath);
    QString full = target.canonicalFilePath();
    if (full.isEmpty())
        full = target.absoluteFilePath();
#ifdef Q_OS_WIN
    full = full.toCaseFolded(); // one file, however the letters of its name are spelt
#endif
    const QByteArray hash
        = QCryptographicHash::hash(full.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    QString name = QFileInfo(full).fileName();
    if (name.size() > 64)
        name.truncate(name.at(63).isHighSurrogate() ? 63 : 64);
    return userDir + QLatin1String("/targets/") + name + QLatin1Char('-')
        + QString::fromLatin1(hash);
}
