#pragma once

#include "appprocess.h"

#include <QPoint>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class XSession;

// Wine starts, saves and ends more slowly than the Linux program.
constexpr int wineTimeoutMs = 60000;

// Why the Wine tests are skipped (the test's SKIP_REGULAR_EXPRESSION looks for it).
constexpr const char* noPackageGiven = "no Windows package given: set NOCTAVEL_WINDOWS_ZIP to the "
                                       "ZIP of tools/dev.sh windows or its unpacked folder";
// What a Wine test starts from: the package NOCTAVEL_WINDOWS_ZIP names, unpacked into dir, and
// wine's path in wine. False with the reason in failure, which is empty where no package is
// given.
bool unpackGivenPackage(const QString& dir, QString* wine, QString* failure);

// The environment of a Wine program in prefix, drawing on display.
QProcessEnvironment wineEnvironment(const QString& prefix, const QString& display);

// noctavel.exe run by wine with environment on the tests' X server: in a fresh copy of the
// unpacked package, or an installed copy where it lies.
class WinePackageRun
{
public:
    WinePackageRun(const XSession& x, const QString& pristine, const QString& wine,
        const QProcessEnvironment& environment);
    // The installed copy in folder, started as the Start menu starts it: by its Windows path.
    struct Installed
    {
        QString folder;
        QString windowsPath;
    };
    WinePackageRun(const XSession& x, const Installed& installed, const QString& wine,
        const QProcessEnvironment& environment);

    bool start(const QStringList& arguments = {})
    {
        return app.start(QStringList { exe } + arguments);
    }
    QString ini() const { return folder + QStringLiteral("/noctavel.ini"); }
    // Clicks as a hand would: Wine lost a click sent together with the move.
    void click(const QPoint& at) const;
    bool closeCleanly();
    // The close button of a run whose save fails: the box that says so comes, the program waits
    // for it, and ends cleanly once it is answered. False where any of that did not happen.
    bool closeAnsweringTheBox();

    const XSession& x;
    AppProcess app;
    // The folder of noctavel.exe, and the path wine is given.
    QString folder;
    QString exe;
};
