#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QProcess;

// Running a step as a user without privileges. CI runs as root, which ignores file permissions,
// so on Linux such a step runs as nobody (65534) and the files it needs are handed to nobody.
// Windows has no such user here: the step runs as the current user.

bool runsAsRoot();
// Starts program as nobody when this process is root, else as this user.
void startUnprivileged(QProcess& process, const QString& program, const QStringList& arguments);
// Makes nobody the owner of path when this process is root; true when nothing had to be done.
bool handToUnprivilegedUser(const QString& path);
// The directory under which a program run with env keeps per-user settings: the XDG
// configuration directory on Linux, %LOCALAPPDATA% on Windows.
QString userConfigDir(const QProcessEnvironment& env);
