#include "settingsfilesave.h"

#include "backupgenerations.h"
#include "wholefilewriter.h"

SettingsFileSave::SettingsFileSave(const QString& iniPath, Backup backup, int generations)
    : iniPath(iniPath)
    , backup(backup)
    , generations(generations)
    , lock(iniPath)
    , folder(iniPath)
{ }

void SettingsFileSave::fail(SaveFailure::Step step, const QString& file, const QString& reason)
{
    failures.append({ step, file, reason });
}

bool SettingsFileSave::begin()
{
    if (!lock.acquire()) {
        fail(SaveFailure::Lock, lock.path(), lock.errorString());
        return false;
    }
    if (!folder.list(&names)) {
        fail(SaveFailure::Read, folder.path(), folder.errorString());
        return false;
    }
    // Before the leftovers go: the generation a killed rotation set aside is among them.
    if (!BackupGenerations::rollBackInterrupted(folder, iniPath, &names, failures))
        return false;
    for (const QString& name : qAsConst(names)) {
        const QString leftover = folder.path() + QLatin1Char('/') + name;
        if (folder.isScratchName(name) && !folder.remove(leftover))
            fail(SaveFailure::Cleanup, leftover, folder.errorString());
    }
    // A file that cannot be opened for writing is one the save may not replace; one that cannot
    // be read whole would lose whatever it could not read.
    if (!folder.readForUpdate(iniPath, &current)) {
        fail(current.refused ? SaveFailure::Write : SaveFailure::Read, iniPath,
            folder.errorString());
        return false;
    }
    return true;
}

bool SettingsFileSave::commit(const QByteArray* replacement)
{
    BackupGenerations backups(folder, iniPath, generations, names, failures);
    bool backupDue = false;
    if (backup == DailyBackup && !backups.isDue(current, &backupDue))
        return false;
    const QString newest = BackupGenerations::path(iniPath, 1);

    // Written in full before anything moves, so that a full disk stops the save here.
    WholeFileWriter copy(folder, iniPath);
    if (backupDue && current.exists
        && !copy.write(current.bytes, current.permissions, current.modifiedNs)) {
        fail(SaveFailure::Backup, newest, copy.errorString());
        return false;
    }
    WholeFileWriter next(folder, current.path);
    if (replacement
        && !next.write(*replacement,
            current.exists ? current.permissions : SettingsFolder::newFilePermissions())) {
        fail(SaveFailure::Write, iniPath, next.errorString());
        return false;
    }

    if (backupDue && !backups.rotate(current.exists ? &copy : nullptr))
        return false;
    if (replacement && !next.moveTo(current.path, SettingsFolder::ReplaceExisting)) {
        // The reason first, then whatever could not be moved back.
        const int at = failures.size();
        const QString reason = next.errorString();
        backups.undo();
        failures.insert(at, { SaveFailure::Write, iniPath, reason });
        return false;
    }
    backups.settle();
    if (!folder.sync())
        fail(SaveFailure::Sync, folder.path(), folder.errorString());
    return true;
}
