#pragma once

#include "savefailure.h"
#include "settingsfolder.h"
#include "settingslock.h"

#include <QStringList>

// One save of a settings file: the day's backup and the new content land together, or every
// file stays as it was and the failure says why. The new content and the backup copy are
// written, synced and closed under scratch names before anything moves; then the backups move
// up, the copy becomes generation 1 and the new content replaces the file, each step undone if
// a later one fails. Scratch files are removed whatever happens; those of a save that was
// killed are removed by the next one, which also moves back the backups it had moved. One save
// of a file runs at a time, across processes: each holds the file's lock from begin() on.
class SettingsFileSave
{
public:
    enum Backup
    {
        DailyBackup,
        NoBackup
    };

    SettingsFileSave(const QString& iniPath, Backup backup, int generations);

    // Takes the lock, lists the folder, undoes what killed saves left there and reads the file.
    // False when the save cannot go on.
    bool begin();
    bool fileExists() const { return current.exists; }
    // The file as it is on disk; empty when there is none.
    const QByteArray& bytes() const { return current.bytes; }
    // The day's backup, then replacement (when given) in the file's place.
    bool commit(const QByteArray* replacement);
    void fail(SaveFailure::Step step, const QString& file, const QString& reason);

    SaveResult result() const { return failures; }

private:
    QString iniPath;
    Backup backup;
    int generations;
    // Released last, once everything of the save is done.
    SettingsLock lock;
    SettingsFolder folder;
    QStringList names;
    SettingsFolder::File current;
    SaveResult failures;
};
