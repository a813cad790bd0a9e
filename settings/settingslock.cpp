#include "settingslock.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#endif

namespace {

// A save takes milliseconds: one that holds the lock this long is stuck.
constexpr int waitMs = 5000;
// A lock file whose holder died before it wrote its process id into it is taken over once it
// is this old. A live holder never loses its lock to this: it keeps the file locked (Linux) or
// open without sharing (Windows), and QLockFile removes only a file it can get hold of.
constexpr int staleAfterMs = 1000;

} // namespace

SettingsLock::SettingsLock(const QString& iniPath)
    : file(iniPath + QLatin1String(".lock"))
    , lock(file)
{
    lock.setStaleLockTime(staleAfterMs);
}

bool SettingsLock::acquire()
{
    if (lock.tryLock(waitMs))
        return true;
        // QLockFile keeps the system's reason to itself: it is the last error of the call that
        // failed, read before anything else runs.
#ifdef Q_OS_WIN
    const int code = int(GetLastError());
#else
    const int code = errno;
#endif
    switch (lock.error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString host;
        QString program;
        const QString holder = lock.getLockInfo(&pid, &host, &program)
            ? QStringLiteral("%1 (process %2)").arg(program).arg(pid)
            : QStringLiteral("another program");
        error
            = QStringLiteral("held by %1 for more than %2 seconds").arg(holder).arg(waitMs / 1000);
        break;
    }
#ifdef Q_OS_WIN
    case QLockFile::PermissionError:
        // QLockFile looks for the file after Windows refused it, which replaces the reason.
        error = qt_error_string(ERROR_ACCESS_DENIED);
        break;
#endif
    default:
        error = qt_error_string(code);
        break;
    }
    return false;
}
