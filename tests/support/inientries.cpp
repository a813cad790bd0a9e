#include "inientries.h"

#include <QDateTime>
#include <QFile>

QMap<QString, QString> iniEntries(const QByteArray& content)
{
    QMap<QString, QString> entries;
    QString section;
    const QString text = QString::fromUtf8(content);
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QChar(0xfeff)))
            line.remove(0, 1);
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq);
        entries.insert(section == QLatin1String("General") || section.isEmpty()
                ? key
                : section + QLatin1Char('/') + key,
            line.mid(eq + 1));
    }
    return entries;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QMap<QString, QString> iniEntriesOfFile(const QString& path)
{
    return iniEntries(fileBytes(path));
}

QString storedRegion(const QMap<QString, QString>& entries)
{
    return entries.value("wdgtX") + ',' + entries.value("wdgtY") + ' ' + entries.value("wdgtW")
        + 'x' + entries.value("wdgtH");
}

QByteArray regionIni(int x, int y, int width, int height, bool adjust, const QByteArray& extra)
{
    return QStringLiteral(
               "[General]\nwdgtX=%1\nwdgtY=%2\nwdgtW=%3\nwdgtH=%4\nresizeImpossible=%5\n")
               .arg(x)
               .arg(y)
               .arg(width)
               .arg(height)
               .arg(adjust ? QStringLiteral("true") : QStringLiteral("false"))
               .toUtf8()
        + extra;
}

bool writeAged(const QString& path, const QByteArray& bytes, int daysAgo)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
        && file.setFileTime(QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(12, 0)),
            QFileDevice::FileModificationTime);
}
