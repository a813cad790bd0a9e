#include "tmpfsdir.h"

#include <QFile>
#include <QStorageInfo>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>
#endif

TmpfsDir::TmpfsDir(qint64 bytes)
{
#ifdef Q_OS_LINUX
    if (geteuid() != 0) {
        error = QStringLiteral("mounting a tmpfs needs root");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, options.constData())
        != 0) {
        error = QStringLiteral("cannot mount a tmpfs: ") + QString::fromLocal8Bit(strerror(errno));
        return;
    }
    mounted = true;
#else
    Q_UNUSED(bytes)
    error = QStringLiteral("tmpfs is Linux only");
#endif
}

TmpfsDir::~TmpfsDir()
{
#ifdef Q_OS_LINUX
    // Detached, so that a file still open somewhere cannot keep it mounted.
    if (mounted)
        ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
#endif
}

bool TmpfsDir::fillLeaving(qint64 freeBytes)
{
    QFile filler(filePath(QStringLiteral("filler")));
    // Unbuffered, so that the write that finds the disk full is the one that fails.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const QByteArray page(4096, 'f');
    while (filler.write(page) == page.size()) { }
    filler.close();
    if (bytesFree() != 0)
        return false;
    return filler.resize(filler.size() - freeBytes) && bytesFree() == freeBytes;
}

qint64 TmpfsDir::bytesFree() const
{
    return QStorageInfo(dir.path()).bytesAvailable();
}

bool TmpfsDir::remountReadOnly()
{
#ifdef Q_OS_LINUX
    return ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs",
               MS_REMOUNT | MS_RDONLY, nullptr)
        == 0;
#else
    return false;
#endif
}
