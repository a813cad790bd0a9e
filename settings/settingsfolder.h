#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Every file-system call a settings save makes in the folder of its INI file, each one checked
// and, where it fails, with the system's own reason in errorString(). Qt's file classes pass
// over some failures (a read cut short, a failed sync or close) that a save must not miss.
class SettingsFolder
{
public:
    enum Placement
    {
        ReplaceExisting,
        NeverReplace
    };

    // A file read whole, with what a copy of it must carry.
    struct File
    {
        bool exists = false;
        // The file itself: a symbolic link followed, so that a save writes through it (and makes
        // the file a link names that is not there yet).
        QString path;
        QByteArray bytes;
        uint permissions = 0; // Unix mode bits; Windows keeps its own
        qint64 modifiedNs = 0; // since the epoch
        // It could not be opened for writing (a read-only file, a read-only disk).
        bool refused = false;
    };

    // The folder of iniPath.
    explicit SettingsFolder(const QString& iniPath);

    QString path() const { return dir; }
    QString errorString() const { return error; }

    // The names in the folder, from one listing.
    bool list(QStringList* names);
    // Reads the file at path whole. A missing file is no failure: it reads as not existing.
    bool read(const QString& path, File* file);
    // Reads the file at path whole through a handle opened for writing as well, so that a file
    // the user has made read-only is found out before anything is written. A missing file is no
    // failure: it reads as not existing.
    bool readForUpdate(const QString& path, File* file);
    bool modified(const QString& path, qint64* ns);
    // Creates a file that did not exist, writes every byte, gives it the permissions and (for
    // modifiedNs >= 0) the time, syncs it and closes it: any of these that fails is a failure.
    // created says whether the file was made, whatever failed after.
    bool writeNew(const QString& path, const QByteArray& bytes, uint permissions, qint64 modifiedNs,
        bool* created);
    bool rename(const QString& from, const QString& to, Placement placement);
    bool remove(const QString& path);
    // Windows lets one rename a read-only file but not delete it: a backup that is to be dropped
    // must be found out before anything moves.
    bool canRemove(const QString& path);
    // Makes the renames and removals in the folder durable.
    bool sync();

    // A fresh name beside a file (the INI file, or what a symbolic link in its place names) for a
    // file the save makes for itself.
    QString scratchPath(const QString& beside) const;
    // Whether a name in the folder is such a file beside the INI file (left by a killed save).
    bool isScratchName(const QString& name) const;
    // What a new INI file gets: what the settings writer has always given one.
    static uint newFilePermissions();

private:
    bool fail(int code);
#ifndef Q_OS_WIN
    bool followLinks(QByteArray* name);
#endif

    QString iniPath;
    QString dir;
    QString error;
};
