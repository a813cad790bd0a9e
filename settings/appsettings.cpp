#include "appsettings.h"

#include "inicomposer.h"
#include "settingsfilesave.h"
#include "settingsfolder.h"
#include "settingslocation.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <variant>

namespace {

using PlainField = std::variant<int AppSettings::*, double AppSettings::*, bool AppSettings::*,
    QString AppSettings::*>;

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
    // Survive only where a user put them; an empty value turns a shortcut off.
    { "shortcuts/toggle", &AppSettings::shortcutToggle, QStringLiteral("Ctrl+Alt+Shift+F9"),
        false },
    { "shortcuts/opacityUp", &AppSettings::shortcutOpacityUp, QStringLiteral("Ctrl+Alt+Shift+F11"),
        false },
    { "shortcuts/opacityDown", &AppSettings::shortcutOpacityDown,
        QStringLiteral("Ctrl+Alt+Shift+F10"), false },
    { "shortcuts/mode", &AppSettings::shortcutMode, QStringLiteral("Ctrl+Alt+Shift+F12"), false },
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

// The settings reader splits a value at every comma outside quotes ("Ctrl+," is a list of two):
// put together again.
void assign(QString& field, const QVariant& value)
{
    field = value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char(','))
                                                 : value.toString();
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

// The homes of other monitor layouts, in a section of their own, numbered from the most recently
// used; a region is "x y width height".
const QString layoutInUseKey = QStringLiteral("screenLayouts/inUse");

QString layoutKey(int number, const char* name)
{
    return QStringLiteral("screenLayouts/%1/%2").arg(number).arg(QLatin1String(name));
}

// Far more than a save writes: what a hand may have added beyond those is passed over.
constexpr int layoutNumbersRead = 64;

QVector<LayoutHome> readLayouts(const QSettings& ini)
{
    QVector<LayoutHome> layouts;
    for (int number = 1; number <= layoutNumbersRead; ++number) {
        const QString layout = ini.value(layoutKey(number, "screens")).toString();
        const QStringList numbers = ini.value(layoutKey(number, "region"))
                                        .toString()
                                        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QVector<int> values;
        bool ok = numbers.size() == 4;
        for (const QString& n : numbers) {
            bool isNumber = false;
            values << n.toInt(&isNumber);
            ok = ok && isNumber;
        }
        if (!layout.isEmpty() && ok)
            layouts.append({ layout, QRect(values[0], values[1], values[2], values[3]) });
    }
    return layouts;
}

QString regionText(const QRect& region)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(region.x())
        .arg(region.y())
        .arg(region.width())
        .arg(region.height());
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

} // namespace

void AppSettings::loadFromAppDir()
{
    load(SettingsLocation::forApplication(QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)));
}

void AppSettings::load(const SettingsLocation& location)
{
    load(location.readDir);
    iniPath = location.iniPath;
}

void AppSettings::load(const QString& dir)
{
    iniPath = dir + QLatin1String("/noctavel.ini");
    // The settings reader takes a file it cannot read for an empty one.
    readFailure.clear();
    SettingsFolder folder(iniPath);
    SettingsFolder::File file;
    if (!folder.read(iniPath, &file))
        readFailure.append({ SaveFailure::Unread, iniPath, folder.errorString() });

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

    screenLayout = ini.value(layoutInUseKey).toString();
    otherScreenLayouts = readLayouts(ini);
}

AppSettings::SaveResult AppSettings::save()
{
    if (!readFailure.isEmpty())
        return readFailure;
    IniComposer::Values values;
    const auto set = [&](const char* name, const QVariant& value) {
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
    // Written once a second layout was seen: until then, the file is what it always was.
    QStringList removed;
    if (!screenLayout.isEmpty()) {
        values.append({ layoutInUseKey, screenLayout });
        int number = 0;
        for (const LayoutHome& home : qAsConst(otherScreenLayouts)) {
            ++number;
            values.append({ layoutKey(number, "screens"), home.layout });
            values.append({ layoutKey(number, "region"), regionText(home.region) });
        }
        while (++number <= layoutNumbersRead)
            removed << layoutKey(number, "screens") << layoutKey(number, "region");
    }

    SettingsFileSave file(iniPath, SettingsFileSave::DailyBackup, backupcnt);
    if (!file.begin())
        return file.result();
    IniComposer composer;
    if (composer.compose(file.bytes(), values, removed)) {
        const QByteArray bytes = composer.result();
        file.commit(&bytes);
    } else {
        file.fail(SaveFailure::Write, iniPath, composer.errorString());
    }
    return file.result();
}

AppSettings::SaveResult AppSettings::backupIniFile(const QString& path) const
{
    SettingsFileSave file(path, SettingsFileSave::DailyBackup, backupcnt);
    if (file.begin())
        file.commit(nullptr);
    return file.result();
}

AppSettings::SaveResult AppSettings::rewriteIniFile(const QString& path)
{
    SettingsFileSave file(path, SettingsFileSave::NoBackup, 0);
    if (!file.begin())
        return file.result();
    if (!file.fileExists()) {
        file.fail(SaveFailure::Rewrite, path, qt_error_string(ENOENT));
        return file.result();
    }
    const QByteArray bytes = IniComposer::rewritten(file.bytes());
    file.commit(&bytes);
    return file.result();
}
