#include "appsettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTextStream>

#include <set>

namespace {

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

// Copies from to a new file to, never over an existing one, and leaves either the whole copy or
// none: a save killed mid-copy must not leave a torn backup.
bool copyWhole(const QString& from, const QString& to)
{
#ifdef Q_OS_WIN
    // The Windows copy writes straight into the target: copy beside it and rename, as Qt's own
    // copy does elsewhere.
    QFile in(from);
    QTemporaryFile out(QFileInfo(to).path() + QLatin1String("/noctavel-XXXXXX.tmp"));
    if (!in.open(QIODevice::ReadOnly) || !out.open())
        return false;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError || out.write(bytes) != bytes.size() || !out.flush()
        || !out.rename(to))
        return false;
    out.setAutoRemove(false); // it is the backup now
    return true;
#else
    return QFile::copy(from, to);
#endif
}

// QSettings guards its writes with "<file>.lock", which holds the owner's process id from the
// moment it is taken. A save killed in that moment leaves it empty, and QSettings would wait
// 30 s before calling it stale, freezing the next close: an empty lock has no owner, drop it.
void removeAbandonedLock(const QString& path)
{
    const QFileInfo lock(path + QLatin1String(".lock"));
    if (lock.isFile() && lock.size() == 0)
        QFile::remove(lock.filePath());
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

    backupcnt = ini.value(key("backupcnt"), 3).toInt();
    opacity = ini.value(key("opacity"), 0.5).toDouble();
    wdgtX = ini.value(key("wdgtX"), 800).toInt();
    wdgtY = ini.value(key("wdgtY"), 800).toInt();
    wdgtW = ini.value(key("wdgtW"), 800).toInt();
    wdgtH = ini.value(key("wdgtH"), 800).toInt();
    resizeImpossible = ini.value(key("resizeImpossible"), false).toBool();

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

void AppSettings::save()
{
    backupIniFile(iniPath);
    removeAbandonedLock(iniPath);
    {
        QSettings ini(iniPath, QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        ini.setValue(key("opacity"), opacity);
        ini.setValue(key("wdgtX"), wdgtX);
        ini.setValue(key("wdgtY"), wdgtY);
        ini.setValue(key("wdgtW"), wdgtW);
        ini.setValue(key("wdgtH"), wdgtH);
        ini.setValue(key("resizeImpossible"), resizeImpossible);
        for (const FontKeys& f : fonts) {
            if (!f.written)
                continue;
            const QFont& font = this->*(f.field);
            ini.setValue(key(f.family), font.family());
            ini.setValue(key(f.pointSize), font.pointSize());
            ini.setValue(key(f.bold), font.weight() > QFont::Medium);
        }
        for (const ColourKey& c : writtenColours)
            ini.setValue(key(c.key), (this->*(c.field)).name()); // invalid gives #000000
    }
    rewriteIniFile(iniPath);
}

void AppSettings::backupIniFile(const QString& path) const
{
    const QFileInfo ini(path);
    const QString iniStamp = ini.exists() ? dayStamp(ini.lastModified()) : QString();
    if (iniStamp == dayStamp(QDateTime::currentDateTime()))
        return; // the first save of the day has made today's backup already

    const QString newest = generationPath(path, 1);
    const QFileInfo newestInfo(newest);
    if (newestInfo.exists() && dayStamp(newestInfo.lastModified()) == iniStamp)
        return; // the file has not changed since it was last backed up

    rotateBackups(path, backupcnt);

    // Never over a file, so a generation 1 that could not be moved stays as it is.
    if (!copyWhole(path, newest))
        return;
    // The copy may carry the current time; the rotation dates backups by the original's.
    QFile copy(newest);
    if (copy.open(QIODevice::ReadOnly))
        copy.setFileTime(ini.lastModified(), QFileDevice::FileModificationTime);
}

void AppSettings::rewriteIniFile(const QString& path)
{
    QString text;
    {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return;
        QTextStream stream(&in);
        stream.setCodec("UTF-8");
        text = stream.readAll();
        if (in.error() != QFileDevice::NoError)
            return;
    }
    // Like the settings writer, leave a file alone that the user has made read-only.
    if (!QFile(path).open(QIODevice::ReadWrite))
        return;

    // Written beside the file and renamed over it, so a crash or a full disk leaves either the
    // old or the new settings whole, never an empty file.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write("\xEF\xBB\xBF");
    out.write(text.replace(QLatin1String("\r\n"), QLatin1String("\n")).toUtf8());
    out.commit();
}
