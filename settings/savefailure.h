#pragma once

#include <QString>
#include <QVector>

// One step of a settings save that did not complete: the file it concerns and the system's own
// reason.
struct SaveFailure
{
    enum Step
    {
        // Nothing was written: the file could not be read when the settings were loaded, so the
        // run has the defaults, which must not replace what is there.
        Unread,
        // Nothing was written: another save held the file's lock, or the lock could not be made.
        Lock,
        // Nothing was written: the folder or the file could not be read.
        Read,
        // Nothing was written: the copy for the newest backup could not be made or put in place.
        Backup,
        // Nothing was written: a backup could not move up a generation.
        Rotate,
        // Nothing was written: the moves of the backups could not be written down first.
        Record,
        // Nothing was written: the new file could not be made or put in place.
        Write,
        // A rewrite on its own left the file as it was.
        Rewrite,
        // After a failed step, a backup that had moved could not move back.
        Restore,
        // The new file is in place, but the folder's new names may not survive a power cut.
        Sync,
        // The new file is in place; a scratch file stays until the next save removes it.
        Cleanup,
    };
    Step step;
    QString file;
    QString reason;

    // A sentence for the log, naming the file and the reason.
    QString message() const;
    // Whether the settings stayed unsaved (all but a folder not synced or a scratch file left).
    bool leftUnsaved() const { return step != Sync && step != Cleanup; }
};

// Empty when the save landed whole; the caller decides what to tell whom.
using SaveResult = QVector<SaveFailure>;
