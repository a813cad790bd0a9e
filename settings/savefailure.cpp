#include "savefailure.h"

#include <QDir>

QString SaveFailure::message() const
{
    const char* what = "";
    switch (step) {
    case Unread:
        what = "Cannot read the settings file %1, so Noctavel uses its defaults and leaves the "
               "file as it is: %2";
        break;
    case Lock:
        what = "Cannot take the lock %1, so the settings were not saved: %2";
        break;
    case Read:
        what = "Cannot read %1, so the settings were not saved: %2";
        break;
    case Backup:
        what = "Cannot back up the settings to %1: %2";
        break;
    case Rotate:
        what = "Cannot move the backup %1 up a generation, so the settings were not saved: %2";
        break;
    case Record:
        what = "Cannot write down the backups' moves in %1, so the settings were not saved: %2";
        break;
    case Write:
        what = "Cannot write the settings to %1: %2";
        break;
    case Rewrite:
        what = "Cannot rewrite the settings file %1: %2";
        break;
    case Restore:
        what = "Cannot move the backup %1 back after a failed save: %2";
        break;
    case Sync:
        what = "The settings were saved, but %1 was not flushed to disk: %2";
        break;
    case Cleanup:
        what = "Cannot remove %1, a scratch file of a settings save: %2";
        break;
    }
    return QString::fromLatin1(what).arg(QDir::toNativeSeparators(file), reason);
}
