#pragma once

#include <QLockFile>
#include <QString>

// One save of a settings file at a time, whichever process makes it: two copies of Noctavel on
// one file (two targets in a folder, or one started twice) that end together would otherwise
// both rotate the backups. The lock is a file beside the settings (their path followed by
// ".lock"), held from the daily check to the last rename and removed when released; QLockFile
// takes over one whose holder has died.
class SettingsLock
{
public:
    explicit SettingsLock(const QString& iniPath);

    // Waits a few seconds for a save under way elsewhere; false with the reason in errorString().
    bool acquire();
    QString path() const { return file; }
    QString errorString() const { return error; }

private:
    QString file;
    QLockFile lock;
    QString error;
};
