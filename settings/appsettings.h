#pragma once

#include "layouthome.h"
#include "savefailure.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QVector>

struct SettingsLocation;

// Everything Noctavel remembers between runs. main() owns the one record, loads it and hands it
// to the bar; the bar reads and writes the fields it owns. Construct it once the application
// object exists: the fonts start as the application's default font.
struct AppSettings
{
    using SaveFailure = ::SaveFailure;
    using SaveResult = ::SaveResult;

    // Replaces every field from <dir>/noctavel.ini (defaults where a key is missing) and makes
    // that file the one save() writes. Never creates or changes the file. A file that is there
    // but cannot be read gives the defaults and readFailure.
    void load(const QString& dir);
    // Replaces every field from the location's folder; save() writes the location's file.
    void load(const SettingsLocation& location);
    // The executable's directory, or the user's configuration directory where that one is
    // not writable (an installed program).
    void loadFromAppDir();
    // The daily backup and the INI file with the written keys set, as UTF-8 with a byte-order
    // mark and LF line ends: both land whole, or every file stays as it was and the result says
    // what failed and why. After a load that could not read its file, nothing: that is the
    // result.
    SaveResult save();

    // The daily backup alone, as a save makes it.
    SaveResult backupIniFile(const QString& path) const;
    // The file at path re-encoded as UTF-8 with a byte-order mark and LF line ends, in place.
    static SaveResult rewriteIniFile(const QString& path);

    QString iniPath;
    // What the last load found but could not read (no permission, a read error, another program
    // holding the file), or nothing. The run then has the defaults, which must never replace
    // settings that were only out of reach: a save leaves that file and its backups alone.
    SaveResult readFailure;
    int backupcnt = 0;

    QColor backcolor;
    QColor forecolor;
    QColor hlbackcolor;
    QColor hlforecolor;
    QColor cursorcolor;
    QColor findcolor;
    QColor reteralcolor;
    QColor reservecolor;
    QColor valuecolor;
    QColor ctrlcolor;
    QColor funccolor;
    QColor classcolor;
    QColor fnamecolor;
    QColor commentcolor;
    QColor header_backcolor;
    QColor lnumbackcolor;
    QColor lnumforecolor;

    QColor paletteWindow;
    QColor paletteWindowText;
    QColor paletteBase;
    QColor paletteAlternateBase;
    QColor paletteToolTipBase;
    QColor paletteToolTipText;
    QColor paletteText;
    QColor paletteButton;
    QColor paletteButtonText;
    QColor paletteBrightText;
    QColor paletteLink;
    QColor paletteHighlight;
    QColor paletteHighlightedText;

    QFont textFont;
    QFont inpFont;

    QColor assistWinBorderColor;
    QColor assistWinBackColor;
    QColor assistWinTextColor;

    QFont assistFont;

    double opacity = 0.0;
    int wdgtX = 0;
    int wdgtY = 0;
    int wdgtW = 0;
    int wdgtH = 0;
    bool resizeImpossible = false;
    // The monitor layout that wdgtX to wdgtH are the home in, and the homes in other layouts, the
    // most recently used first: both empty until a second layout was seen.
    QString screenLayout;
    QVector<LayoutHome> otherScreenLayouts;

    // The global shortcuts, in Qt's portable key-sequence text; empty for none.
    QString shortcutToggle;
    QString shortcutOpacityUp;
    QString shortcutOpacityDown;
    QString shortcutMode;
};
