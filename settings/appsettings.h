#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QVector>

// Everything Noctavel remembers between runs. One record per process, reached through
// instance() by main(), which loads it and hands it to the bar; the bar reads and writes the
// fields it owns.
struct AppSettings
{
    static AppSettings& instance();

    // One step of a save that did not complete: the file it concerns and the reason.
    struct SaveFailure
    {
        enum Step
        {
            Backup,
            Write,
            Rewrite
        };
        Step step;
        QString file;
        QString reason;

        // A sentence for the log, naming the file and the reason.
        QString message() const;
    };
    // Empty when the save landed whole; the caller decides what to tell whom.
    using SaveResult = QVector<SaveFailure>;

    // Replaces every field from <dir>/noctavel.ini (defaults where a key is missing) and makes
    // that file the one save() writes. Never creates or changes the file.
    void load(const QString& dir);
    // The executable's directory, or the user's configuration directory where that one is
    // not writable (an installed program).
    void loadFromAppDir();
    // Daily backup, then the INI write, then the rewrite to UTF-8 with BOM and LF line ends.
    // Whatever fails, the INI file and every backup are left as they were or land whole.
    SaveResult save();

    SaveResult backupIniFile(const QString& path) const;
    static SaveResult rewriteIniFile(const QString& path);

    QString iniPath;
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
};
