#include "inicomposer.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// QSettings trusts what it parsed before for as long as a file's size and time are unchanged,
// even after the file was removed: every file here has a name this process never used.
QString freshName(const QTemporaryDir& dir, const char* what)
{
    static int serial = 0;
    return dir.filePath(QStringLiteral("%1-%2.ini").arg(QLatin1String(what)).arg(++serial));
}

bool writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) {
        file.close(); // flushes, and keeps what failed
        if (file.error() == QFileDevice::NoError)
            return true;
    }
    *error = QDir::toNativeSeparators(path) + QLatin1String(": ") + file.errorString();
    return false;
}

bool readFile(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        *bytes = file.readAll();
        if (file.error() == QFileDevice::NoError && bytes->size() == file.size())
            return true;
    }
    *error = QDir::toNativeSeparators(path) + QLatin1String(": ") + file.errorString();
    return false;
}

// Every entry as QSettings parsed it, values by their serialized form (a colour with NaN
// components never equals itself).
QMap<QString, QByteArray> parsedEntries(const QSettings& ini)
{
    QMap<QString, QByteArray> entries;
    const QStringList keys = ini.allKeys();
    for (const QString& key : keys) {
        QByteArray value;
        QDataStream stream(&value, QIODevice::WriteOnly);
        stream << ini.value(key);
        entries.insert(key, value);
    }
    return entries;
}

// The lines of the settings writer's output that hold an entry: all but the section headers
// and the blank lines between sections (a key that starts with "[" is written escaped).
int linesHoldingEntries(const QByteArray& written)
{
    int count = 0;
    const QList<QByteArray> lines = written.split('\n');
    for (const QByteArray& line : lines) {
        if (!line.isEmpty() && line != "\r" && !line.startsWith('['))
            ++count;
    }
    return count;
}

// How many such lines the settings writer gives its entries: one per section and name, the
// section being a key's text up to its first slash ("/b" and "b" are one line of [General]).
int entryLinesFor(const QStringList& keys)
{
    QSet<QPair<QString, QString>> lines;
    for (const QString& key : keys) {
        const int slash = key.indexOf(QLatin1Char('/'));
        lines.insert(
            slash < 0 ? qMakePair(QString(), key) : qMakePair(key.left(slash), key.mid(slash + 1)));
    }
    return lines.size();
}

} // namespace

bool IniComposer::fail(const QString& reason)
{
    error = reason;
    return false;
}

QByteArray IniComposer::rewritten(const QByteArray& written)
{
    QTextStream stream(written);
    stream.setCodec("UTF-8");
    return QByteArray("\xEF\xBB\xBF")
        + stream.readAll().replace(QLatin1String("\r\n"), QLatin1String("\n")).toUtf8();
}

bool IniComposer::compose(
    const QByteArray& original, const Values& values, const QStringList& removed)
{
    QTemporaryDir dir(QDir::tempPath() + QLatin1String("/noctavel-XXXXXX"));
    if (!dir.isValid())
        return fail(QStringLiteral("cannot make a working folder in %1: %2")
                        .arg(QDir::toNativeSeparators(QDir::tempPath()), dir.errorString()));

    // Two copies of what is on disk, parsed apart: identical bytes parse alike unless a read
    // failed, and a writer that read only part of its copy would drop the entries it missed.
    const QString copy = freshName(dir, "copy");
    const QString reference = freshName(dir, "reference");
    QString reason;
    if (!writeFile(copy, original, &reason) || !writeFile(reference, original, &reason))
        return fail(reason);

    int entries = 0;
    {
        QSettings writer(copy, QSettings::IniFormat);
        writer.setIniCodec("UTF-8");
        QSettings parsedApart(reference, QSettings::IniFormat);
        parsedApart.setIniCodec("UTF-8");
        if (parsedEntries(writer) != parsedEntries(parsedApart))
            return fail(QStringLiteral("the settings writer could not read all of ")
                + QDir::toNativeSeparators(copy));
        for (const QString& key : removed)
            writer.remove(key);
        for (const auto& value : values)
            writer.setValue(value.first, value.second);
        writer.sync();
        // A file it cannot parse whole is no failure: it keeps what it could, as it always did.
        if (writer.status() == QSettings::AccessError)
            return fail(QStringLiteral("the settings writer could not save ")
                + QDir::toNativeSeparators(copy));
        entries = entryLinesFor(writer.allKeys());
    }

    QByteArray written;
    if (!readFile(copy, &written, &reason))
        return fail(reason);
    const QByteArray bytes = rewritten(written);

    // A file cut short ends inside a line, which the writer always ends, or lacks the lines of
    // its last entries; and a fresh reader of the result must find what this save set. Other
    // values are left out: QSettings does not read every odd entry back as it held it.
    const QString check = freshName(dir, "check");
    if (!writeFile(check, bytes, &reason))
        return fail(reason);
    QSettings reader(check, QSettings::IniFormat);
    reader.setIniCodec("UTF-8");
    bool whole = written.endsWith('\n') && linesHoldingEntries(written) == entries;
    for (const auto& value : values) {
        // Numbers and flags come back as their text, as written.
        const QVariant read = reader.value(value.first);
        whole = whole && read.userType() == QMetaType::QString
            && read.toString() == value.second.toString();
    }
    for (const QString& key : removed)
        whole = whole && !reader.contains(key);
    if (!whole)
        return fail(QStringLiteral("the settings writer left an incomplete file in ")
            + QDir::toNativeSeparators(dir.path()));
    composed = bytes;
    return true;
}
