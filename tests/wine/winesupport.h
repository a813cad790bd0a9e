#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Helpers of the tests that run the Windows package under Wine.

// Runs a program to its end; true when it exited normally with 0. Its merged output goes to
// output when given.
bool run(const QString& program, const QStringList& arguments, QString* output = nullptr,
    const QString& workingDirectory = QString());

bool writeFile(const QString& path, const QByteArray& bytes);

// The Windows package (the ZIP of tools/dev.sh windows or its unpacked folder) unpacked into dir.
bool unpackPackage(const QString& package, const QString& dir);

// The Windows spelling of a Unix path: Wine maps the Unix root to drive Z:.
QString windowsPath(const QString& unixPath);

// A settings file as the Windows settings writer leaves it: no mark, CR LF line ends.
QByteArray windowsIni(int x, int y, int w, int h, bool adjust, double opacity = 0.5);

// The files below dir, relative to it and sorted.
QStringList filesBelow(const QString& dir);

// Runs wine with arguments in the prefix and on the display of environment (wineEnvironment);
// true when it exited normally with 0. Its standard output goes to output when given.
bool runWine(const QProcessEnvironment& environment, const QStringList& arguments,
    QString* output = nullptr);
// Ends the wineserver of environment's prefix, and every program still running there.
void stopWineServer(const QProcessEnvironment& environment);
// Removes what an earlier run left in environment's prefix and prepares it anew, its desktop at
// dpi.
bool makeFreshPrefix(const QProcessEnvironment& environment, int dpi = 96);
// The desktop's DPI for the prefix's user (LogPixels), which Wine reads when a program starts.
bool setPrefixDpi(const QProcessEnvironment& environment, int dpi);
// The profile folder of the prefix's user (C:\users\<name>) as a Unix path; empty without one.
QString prefixUserProfile(const QString& prefix);
