#include "lockedfile.h"

#include <QFile>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

LockedFile::LockedFile(const QString& path)
    : path(path)
{
    locked = setLocked(true);
}

LockedFile::~LockedFile()
{
    if (locked)
        setLocked(false);
}

bool LockedFile::setLocked(bool on)
{
#if defined(Q_OS_LINUX)
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (!done)
        error = QStringLiteral("cannot set the immutable flag of %1 (chattr +i): %2")
                    .arg(path, QString::fromLocal8Bit(strerror(errno)));
    if (fd >= 0)
        close(fd);
    return done;
#elif defined(Q_OS_WIN)
    const QFile::Permissions readOnly
        = QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;
    const bool done = QFile::setPermissions(
        path, on ? readOnly : readOnly | QFile::WriteOwner | QFile::WriteUser);
    if (!done)
        error = QStringLiteral("cannot make %1 read-only").arg(path);
    return done;
#else
    Q_UNUSED(on)
    error = QStringLiteral("no way to protect a file here");
    return false;
#endif
}
