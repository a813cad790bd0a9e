// Arbitrary bytes as noctavel.ini: load, save, load again. Nothing may crash or hang; the
// second load must see exactly what the first one saved; the save must keep every other entry
// exactly as QSettings itself keeps it when it writes the same keys (so the daily backup and
// the rewrite to BOM and LF change no entry); the saved file starts with one byte-order mark
// and holds no CR LF.

#include "colourkeys.h"
#include "settings/appsettings.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

namespace {

QTemporaryDir* dir = nullptr;

void require(bool condition, const char* what, const QString& detail = QString())
{
    if (!condition) {
        fprintf(stderr, "fuzz_settings: %s %s\n", what, qPrintable(detail));
        std::abort();
    }
}

QString describe(const QVariant& value)
{
    QString text;
    QDebug(&text) << value;
    return text;
}

// The keys a save writes, with the record's values as it writes them (the opacity aside, as a
// NaN never equals itself).
QList<QPair<QString, QVariant>> written(const AppSettings& s)
{
    QList<QPair<QString, QVariant>> keys {
        { "wdgtX", s.wdgtX },
        { "wdgtY", s.wdgtY },
        { "wdgtW", s.wdgtW },
        { "wdgtH", s.wdgtH },
        { "resizeImpossible", s.resizeImpossible },
    };
    const auto font = [&](const char* group, const QFont& f) {
        keys.append({ QStringLiteral("font/%1_family").arg(group), f.family() });
        keys.append({ QStringLiteral("font/%1_pointSize").arg(group), f.pointSize() });
        keys.append({ QStringLiteral("font/%1_bold").arg(group), f.weight() > QFont::Medium });
    };
    font("text", s.textFont);
    font("inp", s.inpFont);
    for (const ColourKey& colour : writtenColourKeys())
        keys.append({ QString::fromLatin1(colour.key), (s.*(colour.field)).name() });
    return keys;
}

bool sameDouble(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Equal, or stored alike: a colour with NaN components (from "@Variant(...)") never equals
// itself.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a == b)
        return true;
    QByteArray first;
    QByteArray second;
    QDataStream firstStream(&first, QIODevice::WriteOnly);
    QDataStream secondStream(&second, QIODevice::WriteOnly);
    firstStream << a;
    secondStream << b;
    return first == second;
}

// QSettings caches what it parsed per path and trusts the cache while size and time (in ms)
// match, so every file is read under a path it has never seen.
QString freshPath()
{
    static int count = 0;
    const QString path = dir->filePath(QStringLiteral("%1/noctavel.ini").arg(++count));
    QDir().mkpath(QFileInfo(path).path());
    return path;
}

QString freshCopy(const QString& path)
{
    const QString copy = freshPath();
    QFile::copy(path, copy);
    return copy;
}

QMap<QString, QVariant> entries(const QString& original)
{
    QSettings ini(freshCopy(original), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    QMap<QString, QVariant> all;
    for (const QString& key : ini.allKeys())
        all.insert(key, ini.value(key));
    return all;
}

// The input as QSettings alone writes the same keys into it.
QMap<QString, QVariant> reference(const QString& input, const AppSettings& record)
{
    const QString path = freshCopy(input);
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        ini.setValue(QStringLiteral("opacity"), record.opacity);
        for (const auto& key : written(record))
            ini.setValue(key.first, key.second);
    }
    return entries(path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    // The last input's directory, which no later input replaces.
    std::atexit([] {
        delete dir;
        dir = nullptr;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A directory of its own for every input: nothing is left from the one before.
    delete dir;
    dir = new QTemporaryDir;
    const QString input = freshPath();
    {
        QFile file(input);
        require(file.open(QIODevice::WriteOnly), "cannot write the input");
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // Written now, so dated today: the save makes no backup and only the file is at stake.
    const QString path = freshCopy(input);

    AppSettings settings;
    settings.load(QFileInfo(path).path());
    const auto firstLoad = written(settings);
    const double firstOpacity = settings.opacity;
    const QMap<QString, QVariant> expected = reference(input, settings);

    settings.save();

    QFile saved(path);
    require(saved.open(QIODevice::ReadOnly), "the saved file is gone");
    const QByteArray bytes = saved.readAll();
    require(bytes.startsWith("\xEF\xBB\xBF"), "no byte-order mark");
    require(!bytes.mid(3).startsWith("\xEF\xBB\xBF"), "a second byte-order mark");
    require(!bytes.contains("\r\n"), "CR LF left");

    AppSettings second;
    second.load(QFileInfo(freshCopy(path)).path());
    const auto secondLoad = written(second);
    for (int i = 0; i < firstLoad.size(); ++i)
        require(secondLoad.at(i).second == firstLoad.at(i).second,
            "the second load differs from the first:",
            firstLoad.at(i).first + QLatin1String(": ") + describe(firstLoad.at(i).second)
                + QLatin1String(" -> ") + describe(secondLoad.at(i).second));
    require(sameDouble(second.opacity, firstOpacity), "the opacity changed");

    const QMap<QString, QVariant> actual = entries(path);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        require(actual.contains(it.key()), "an entry was lost:", describe(it.key()));
        require(sameValue(actual.value(it.key()), it.value()), "an entry changed:",
            describe(it.key()) + QLatin1String(": ") + describe(it.value()) + QLatin1String(" -> ")
                + describe(actual.value(it.key())));
    }
    require(actual.size() == expected.size(), "entries appeared");
    return 0;
}
