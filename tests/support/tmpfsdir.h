#pragma once

#include <QString>
#include <QTemporaryDir>

// A small tmpfs mounted on a temporary directory for the life of the object, to run out of
// space on purpose. Mounting needs root (CI runs as root); failure() says why it did not work.
class TmpfsDir
{
public:
    explicit TmpfsDir(qint64 bytes);
    ~TmpfsDir();

    bool isMounted() const { return mounted; }
    QString failure() const { return error; }
    QString path() const { return dir.path(); }
    QString filePath(const QString& name) const { return dir.filePath(name); }

    // Fills the file system with the file "filler", leaving exactly freeBytes (a multiple of
    // the page size) free.
    bool fillLeaving(qint64 freeBytes);
    qint64 bytesFree() const;
    bool remountReadOnly();

private:
    QTemporaryDir dir;
    bool mounted = false;
    QString error;
};
