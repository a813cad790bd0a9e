#pragma once

#include "appprocess.h"

#include <QPoint>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class XSession;

// Wine starts, saves and ends more slowly than the Linux program.
constexpr int wineTimeoutMs = 60000;

// Without the Windows package (NOCTAVEL_WINDOWS_ZIP: the ZIP of tools/dev.sh windows or its
// unpacked folder) the Wine tests are skipped, saying so.
constexpr const char* noPackageGiven = "no Windows package given: set NOCTAVEL_WINDOWS_ZIP to "
                                       "the ZIP of tools/dev.sh windows or its unpacked folder";
bool packageGiven();
// The package unpacked into dir, and wine's path in wine: what failed, or nothing.
QString unpackGivenPackage(const QString& dir, QString* wine);

// The environment of a Wine program in prefix, drawing on display.
QProcessEnvironment wineEnvironment(const QString& prefix, const QString& display);
// The prefix of environment made anew: its server ended, its folder removed, wineboot run in it.
// What failed, or nothing.
QString freshPrefix(const QString& wine, const QProcessEnvironment& environment);
// Ends the server of the prefix of environment, and every program it runs.
void endWineServer(const QProcessEnvironment& environment);

// noctavel.exe in a fresh copy of the unpacked package at pristine, run by wine with
// environment on the tests' X server.
class WinePackageRun
{
public:
    WinePackageRun(const XSession& x, const QString& pristine, const QString& wine,
        const QProcessEnvironment& environment);

    bool start(const QStringList& arguments = {})
    {
        return app.start(QStringList { exe } + arguments);
    }
    QString ini() const { return folder + QStringLiteral("/noctavel.ini"); }
    // Clicks as a hand would: Wine lost a click sent together with the move.
    void click(const QPoint& at) const;
    bool closeCleanly();

    const XSession& x;
    AppProcess app;
    // The folder of noctavel.exe in the copy.
    QString folder;
    QString exe;
};
