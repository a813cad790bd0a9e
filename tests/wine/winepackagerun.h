#pragma once

#include "appprocess.h"

#include <QPoint>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class XSession;

// Wine starts, saves and ends more slowly than the Linux program.
constexpr int wineTimeoutMs = 60000;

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

    const XSession& x;
    AppProcess app;
    // The folder of noctavel.exe, and the path wine is given.
    QString folder;
    QString exe;
};
