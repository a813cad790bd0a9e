#pragma once

#include <QByteArray>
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
