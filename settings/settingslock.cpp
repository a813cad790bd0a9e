#include "settingslock.h"

#ifdef Q_OS_WIN
#include <QDir>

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

#ifdef Q_OS_WIN
// Why Windows refuses to make the lock file, asked again as QLockFile asked: where it did not
// expect the refusal, it warns, and the warning takes the reason away.
int refusal(const QString& file)
{
    const auto path = reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(file).utf16());
    const HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return int(GetLastError());
    CloseHandle(handle);
    DeleteFileW(path);
    return 0;
}
#endif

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
    int code = int(GetLastError());
    if (code == 0 && lock.error() == QLockFile::UnknownError)
        code = refusal(file);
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
        error = code ? qt_error_string(code) : QStringLiteral("the lock file could not be made");
        break;
    }
    return false;
}
