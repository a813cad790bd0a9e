#include "appsettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTextStream>

#include <set>
#include <variant>

namespace {

using PlainField = std::variant<int AppSettings::*, double AppSettings::*, bool AppSettings::*>;

struct PlainKey
{
    const char* key;
    PlainField field;
    QVariant defaultValue;
    bool written;
};

// The values that are one key each, in the order the file is read and written. They are read
// as stored: their limits lie where they are used (the slider's range, the region brought back
// onto a screen, a rotation of fewer than two generations being none).
const PlainKey plainKeys[] = {
    { "backupcnt", &AppSettings::backupcnt, 3, false }, // survives only where a user put it
    { "opacity", &AppSettings::opacity, 0.5, true },
    { "wdgtX", &AppSettings::wdgtX, 800, true },
    { "wdgtY", &AppSettings::wdgtY, 800, true },
    { "wdgtW", &AppSettings::wdgtW, 800, true },
    { "wdgtH", &AppSettings::wdgtH, 800, true },
    { "resizeImpossible", &AppSettings::resizeImpossible, false, true },
};

// As QVariant converts text: what is not a number reads as 0, a bool as QVariant::toBool() says.
void assign(int& field, const QVariant& value)
{
    field = value.toInt();
}

void assign(double& field, const QVariant& value)
{
    field = value.toDouble();
}

void assign(bool& field, const QVariant& value)
{
    field = value.toBool();
}

struct ColourKey
{
    const char* key;
    QColor AppSettings::*field;
    const char* defaultName;
};

// In the order the file is read and written.
const ColourKey writtenColours[] = {
    { "color/backcolor", &AppSettings::backcolor, "#0a1b34" },
    { "color/forecolor", &AppSettings::forecolor, "#ffffff" },
    { "color/hlbackcolor", &AppSettings::hlbackcolor, "#4682b4" },
    { "color/hlforecolor", &AppSettings::hlforecolor, "#ffffff" },
    { "color/cursorcolor", &AppSettings::cursorcolor, "#445566" },
    { "color/findcolor", &AppSettings::findcolor, "#ff0000" },
    { "color/reteralcolor", &AppSettings::reteralcolor, "#ffff7f" },
    { "color/reservecolor", &AppSettings::reservecolor, "#00ffff" },
    { "color/valuecolor", &AppSettings::valuecolor, "#ffaa00" },
    { "color/funccolor", &AppSettings::funccolor, "#ffffff" },
    { "color/classcolor", &AppSettings::classcolor, "#7efff5" },
    { "color/ctrlcolor", &AppSettings::ctrlcolor, "#7777bb" },
    { "color/lnumforecolor", &AppSettings::lnumforecolor, "#aaff7f" },
    { "color/lnumbackcolor", &AppSettings::lnumbackcolor, "#535353" },
    { "color/fnamecolor", &AppSettings::fnamecolor, "yellow" },
    { "color/commentcolor", &AppSettings::commentcolor, "#aaff7f" },
    { "color/header_backcolor", &AppSettings::header_backcolor, "#d2d2d2" },
    { "palette/Window", &AppSettings::paletteWindow, "#353535" },
    { "palette/WindowText", &AppSettings::paletteWindowText, "#ffffff" },
    { "palette/Base", &AppSettings::paletteBase, "#191919" },
    { "palette/AlternateBase", &AppSettings::paletteAlternateBase, "#353535" },
    { "palette/ToolTipBase", &AppSettings::paletteToolTipBase, "#ffffff" },
    { "palette/ToolTipText", &AppSettings::paletteToolTipText, "#ffffff" },
    { "palette/Text", &AppSettings::paletteText, "#ffffff" },
    { "palette/Button", &AppSettings::paletteButton, "#353535" },
    { "palette/ButtonText", &AppSettings::paletteButtonText, "#ffffff" },
    { "palette/BrightText", &AppSettings::paletteBrightText, "#ff0000" },
    { "palette/Link", &AppSettings::paletteLink, "#2a82da" },
    { "palette/Highlight", &AppSettings::paletteHighlight, "#2a82da" },
    { "palette/HighlightedText", &AppSettings::paletteHighlightedText, "#000000" },
};

// Read but never written: they survive only where a user put them into the file.
const ColourKey assistColours[] = {
    { "assistWinBorderColor", &AppSettings::assistWinBorderColor, "#ffffff" },
    { "assistWinBackColor", &AppSettings::assistWinBackColor, "#223344" },
    { "assistWinTextColor", &AppSettings::assistWinTextColor, "#dddddd" },
};

struct FontKeys
{
    const char* family;
    const char* pointSize;
    const char* bold;
    const char* defaultFamily; // UTF-8
    int defaultPointSize;
    QFont AppSettings::*field;
    bool written;
};

// The assist group's keys really are spelt "assit" except for the bold flag.
const FontKeys fonts[] = {
    { "font/text_family", "font/text_pointSize", "font/text_bold", "IPAゴシック", 14,
        &AppSettings::textFont, true },
    { "font/inp_family", "font/inp_pointSize", "font/inp_bold", "MS UI Gothic", 9,
        &AppSettings::inpFont, true },
    { "font/assit_family", "font/assit_pointSize", "font/assist_bold", "IPAゴシック", 12,
        &AppSettings::assistFont, false },
};

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

void readColours(
    const QSettings& ini, AppSettings& record, const ColourKey* begin, const ColourKey* end)
{
    for (const ColourKey* c = begin; c != end; ++c) {
        QColor colour; // an unparsable value leaves it invalid
        colour.setNamedColor(ini.value(key(c->key), key(c->defaultName)).toString());
        record.*(c->field) = colour;
    }
}

QString dayStamp(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy.MM.dd"));
}

QString generationPath(const QString& path, int generation)
{
    return path + QStringLiteral(".bak%1").arg(generation);
}

// The generation numbers in [1, count] that have a file (or something else) on disk, from one
// listing of the directory: probing every number up to a hand-edited count of two billion would
// hang the program on close.
std::set<int> presentGenerations(const QString& path, int count)
{
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QLatin1String(".bak");
    const QStringList names = info.dir().entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::set<int> present;
    for (const QString& name : names) {
        if (!name.startsWith(prefix, cs))
            continue;
        const QString digits = name.mid(prefix.size());
        bool ok = false;
        const int generation = digits.toInt(&ok);
        // Only the exact spelling the rotation builds ("bak7", never "bak07" or "bak+7").
        if (ok && generation >= 1 && generation <= count && digits == QString::number(generation))
            present.insert(generation);
    }
    return present;
}

// Moves generation k-1 to k for k from count down to 2, dropping the oldest. A step changes
// anything only when generation k or k-1 is present, so only those steps run; each one does
// exactly what the full countdown would do at that number, failures included.
void rotateBackups(const QString& path, int count)
{
    if (count < 2)
        return;
    std::set<int> steps;
    for (int generation : presentGenerations(path, count)) {
        if (generation >= 2)
            steps.insert(generation);
        if (generation < count)
            steps.insert(generation + 1);
    }
    for (auto k = steps.rbegin(); k != steps.rend(); ++k) {
        const QString target = generationPath(path, *k);
        const QString source = generationPath(path, *k - 1);
        if (QFile::exists(target))
            QFile::remove(target);
        if (QFile::exists(source))
            QFile::rename(source, target);
    }
}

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

// Every file a save makes for itself lies beside the INI file, on the same disk (the backup
// copy is renamed into place), under a name that neither the rotation nor a user takes for a
// backup generation.
QString scratchTemplate(const QString& path)
{
    return path + QLatin1String(".tmp-XXXXXX");
}

// QFile::copy and QSaveFile::commit() pass over a write that fails when the buffer is flushed
// (a full disk, a quota), leaving a short file; here every byte must reach the file. A disk
// that fills up takes part of a write without giving a reason: the rest is written again,
// which either completes the file or brings the reason to errorString().
bool writeWhole(QFileDevice& file, const QByteArray& bytes)
{
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return file.flush() || file.flush();
}

bool readWhole(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        *bytes = file.readAll();
        if (file.error() == QFileDevice::NoError)
            return true;
    }
    *error = file.errorString();
    return false;
}

// The text as the settings writer left it, re-encoded as UTF-8 with a byte-order mark and
// LF line ends. The stream consumes a mark the text already has, so it never doubles.
QByteArray rewrittenBytes(const QByteArray& written)
{
    QTextStream stream(written);
    stream.setCodec("UTF-8");
    return QByteArray("\xEF\xBB\xBF")
        + stream.readAll().replace(QLatin1String("\r\n"), QLatin1String("\n")).toUtf8();
}

// Replaces the file at path by bytes in one rename, keeping its permissions (and writing
// through a symbolic link) as QSaveFile does; the commit comes only after every byte is out.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* error)
{
    const bool created = !QFileInfo::exists(path);
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        // A new file gets the permissions the settings writer has always given one.
        if (created)
            out.setPermissions(out.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner
                | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        if (writeWhole(out, bytes) && out.commit())
            return true;
    }
    *error = out.errorString();
    out.cancelWriting();
    return false;
}

// Files a save makes for itself beside the INI file, removed whatever happens.
struct ScratchFiles
{
    QStringList paths;

    ~ScratchFiles() { removeAll(); }

    // A new file beside path holding bytes; its name, or an empty one with the reason in
    // error. Closed: QSettings replaces the file by a rename, which Windows refuses while it
    // is open.
    QString create(const QString& path, const QByteArray& bytes, QString* error)
    {
        QTemporaryFile file(scratchTemplate(path));
        if (!file.open() || !writeWhole(file, bytes)) {
            *error = file.errorString();
            return QString();
        }
        const QString name = file.fileName();
        if (name.isEmpty()) {
            *error = file.errorString();
            return QString();
        }
        file.setAutoRemove(false);
        paths << name;
        return name;
    }

    void removeAll()
    {
        for (const QString& path : qAsConst(paths))
            QFile::remove(path);
        paths.clear();
    }
};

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

// Whether the settings writer's output is whole. A file cut short (the writer passes over a
// failed flush) ends inside a line, which the writer always ends, or lacks the lines of its
// last entries; and a fresh reader of what lands must find what this save set. The values of
// other entries are left out: QSettings does not read every odd entry back exactly as it held
// it (a list holding a NUL, a key with an empty name), and never did.
bool readsBackWhole(const QByteArray& written, int entries,
    const QVector<QPair<QString, QVariant>>& values, const QSettings& reader)
{
    if (!written.endsWith('\n') || linesHoldingEntries(written) != entries)
        return false;
    for (const auto& value : values) {
        // Numbers and flags come back as their text, as written.
        const QVariant read = reader.value(value.first);
        if (read.userType() != QMetaType::QString || read.toString() != value.second.toString())
            return false;
    }
    return true;
}

} // namespace

AppSettings& AppSettings::instance()
{
    static AppSettings record;
    return record;
}

// Settings live beside the executable, so a portable copy carries them along. An installed
// program's directory (/usr/bin, C:/Program Files/...) is not the user's to write: there they
// go to the user's configuration directory, which the first save creates.
void AppSettings::loadFromAppDir()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    load(isWritableDirectory(appDir)
            ? appDir
            : QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

void AppSettings::load(const QString& dir)
{
    iniPath = dir + QLatin1String("/noctavel.ini");
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");

    for (const PlainKey& p : plainKeys) {
        const QVariant value = ini.value(key(p.key), p.defaultValue);
        std::visit([&](auto field) { assign(this->*field, value); }, p.field);
    }

    // One working font for all three groups, so each inherits what it does not set from the
    // one before; a point size of zero or less is refused and the previous size stays.
    QFont font;
    for (const FontKeys& f : fonts) {
        font.setFamily(ini.value(key(f.family), QString::fromUtf8(f.defaultFamily)).toString());
        const int pointSize = ini.value(key(f.pointSize), f.defaultPointSize).toInt();
        if (pointSize > 0)
            font.setPointSize(pointSize);
        font.setWeight(ini.value(key(f.bold), false).toBool() ? QFont::Bold : QFont::Normal);
        this->*(f.field) = font;
    }

    readColours(ini, *this, std::begin(writtenColours), std::end(writtenColours));
    readColours(ini, *this, std::begin(assistColours), std::end(assistColours));
}

QString AppSettings::SaveFailure::message() const
{
    const char* what = step == Backup ? "Cannot back up the settings to %1: %2"
        : step == Write               ? "Cannot write the settings to %1: %2"
                                      : "Cannot rewrite the settings file %1: %2";
    return QString::fromLatin1(what).arg(QDir::toNativeSeparators(file), reason);
}

AppSettings::SaveResult AppSettings::save()
{
    SaveResult result = backupIniFile(iniPath);
    const auto fail = [&](SaveFailure::Step step, const QString& reason) {
        result.append({ step, iniPath, reason });
        return result;
    };

    // The settings writer works on a copy: its own atomic save passes over a failed flush and
    // would put a short file in the INI file's place. What it wrote is read back before the
    // rewritten text replaces the INI file in one rename.
    const QFileInfo ini(iniPath);
    QByteArray original;
    QString error;
    if (!ini.exists()) {
        // As the settings writer did: the user's configuration directory of an installed
        // program appears with its first save.
        if (!QDir().mkpath(ini.absolutePath()))
            return fail(SaveFailure::Write, QStringLiteral("cannot create its directory"));
    } else {
        // Like the settings writer, leave a file alone that the user has made read-only.
        QFile probe(iniPath);
        if (!probe.open(QIODevice::ReadWrite))
            return fail(SaveFailure::Write, probe.errorString());
        if (!readWhole(iniPath, &original, &error))
            return fail(SaveFailure::Write, error);
    }

    ScratchFiles scratch;
    const QString copy = scratch.create(iniPath, original, &error);
    if (copy.isEmpty())
        return fail(SaveFailure::Write, error);
    scratch.paths << copy + QLatin1String(".lock"); // the settings writer's lock, if left

    QVector<QPair<QString, QVariant>> values;
    int entries = 0;
    {
        QSettings writer(copy, QSettings::IniFormat);
        writer.setIniCodec("UTF-8");
        const auto set = [&](const char* name, const QVariant& value) {
            writer.setValue(key(name), value);
            values.append({ key(name), value });
        };
        for (const PlainKey& p : plainKeys) {
            if (p.written)
                std::visit([&](auto field) { set(p.key, this->*field); }, p.field);
        }
        for (const FontKeys& f : fonts) {
            if (!f.written)
                continue;
            const QFont& font = this->*(f.field);
            set(f.family, font.family());
            set(f.pointSize, font.pointSize());
            set(f.bold, font.weight() > QFont::Medium);
        }
        for (const ColourKey& c : writtenColours)
            set(c.key, (this->*(c.field)).name()); // invalid gives #000000
        writer.sync();
        if (writer.status() == QSettings::AccessError)
            return fail(SaveFailure::Write, QStringLiteral("QSettings reported an access error"));
        entries = entryLinesFor(writer.allKeys());
    }

    QByteArray written;
    if (!readWhole(copy, &written, &error))
        return fail(SaveFailure::Write, error);
    const QByteArray bytes = rewrittenBytes(written);
    scratch.removeAll(); // room for what follows on a nearly full disk

    // Read back under a name QSettings has never seen: it trusts what it parsed before for as
    // long as a file's size and time are unchanged.
    const QString check = scratch.create(iniPath, bytes, &error);
    if (check.isEmpty())
        return fail(SaveFailure::Rewrite, error);
    {
        QSettings reader(check, QSettings::IniFormat);
        reader.setIniCodec("UTF-8");
        if (!readsBackWhole(written, entries, values, reader))
            return fail(SaveFailure::Write,
                QStringLiteral("the settings writer left an incomplete file (is the disk full?)"));
    }
    scratch.removeAll();

    if (!replaceFile(iniPath, bytes, &error))
        return fail(SaveFailure::Rewrite, error);
    return result;
}

AppSettings::SaveResult AppSettings::backupIniFile(const QString& path) const
{
    const QFileInfo ini(path);
    const QString iniStamp = ini.exists() ? dayStamp(ini.lastModified()) : QString();
    if (iniStamp == dayStamp(QDateTime::currentDateTime()))
        return {}; // the first save of the day has made today's backup already

    const QString newest = generationPath(path, 1);
    const QFileInfo newestInfo(newest);
    if (newestInfo.exists() && dayStamp(newestInfo.lastModified()) == iniStamp)
        return {}; // the file has not changed since it was last backed up

    if (!ini.exists()) {
        rotateBackups(path, backupcnt); // nothing to copy, yet the generations move up
        return {};
    }
    // Without a rotation generation 1 is made once and never replaced.
    if (backupcnt < 2 && newestInfo.exists())
        return {};

    // The copy is made and checked before the rotation drops the oldest generation, so that
    // a copy that fails (a full disk) costs no backup.
    const auto fail = [&](const QString& reason) {
        return SaveResult { { SaveFailure::Backup, newest, reason } };
    };
    QByteArray bytes;
    QString error;
    if (!readWhole(path, &bytes, &error))
        return fail(error);
    QTemporaryFile copy(scratchTemplate(path));
    // The copy carries the original's time, by which the rotation dates its backups.
    if (!copy.open() || !writeWhole(copy, bytes)
        || !copy.setFileTime(ini.lastModified(), QFileDevice::FileModificationTime))
        return fail(copy.errorString());

    rotateBackups(path, backupcnt);
    // A rename never replaces: a generation 1 that could not be moved up stays as it is.
    if (!copy.rename(newest))
        return fail(copy.errorString());
    copy.setAutoRemove(false);
    return {};
}

AppSettings::SaveResult AppSettings::rewriteIniFile(const QString& path)
{
    const auto fail = [&](const QString& reason) {
        return SaveResult { { SaveFailure::Rewrite, path, reason } };
    };
    QByteArray written;
    QString error;
    if (!readWhole(path, &written, &error))
        return fail(error);
    // Like the settings writer, leave a file alone that the user has made read-only.
    QFile probe(path);
    if (!probe.open(QIODevice::ReadWrite))
        return fail(probe.errorString());
    probe.close();
    if (!replaceFile(path, rewrittenBytes(written), &error))
        return fail(error);
    return {};
}
