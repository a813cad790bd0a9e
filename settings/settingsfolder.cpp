#include "settingsfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

SettingsFolder::SettingsFolder(const QString& iniPath)
    : iniPath(iniPath)
    , dir(QFileInfo(iniPath).path())
{ }

bool SettingsFolder::fail(int code)
{
    error = qt_error_string(code);
    return false;
}

QString SettingsFolder::scratchPath(const QString& beside) const
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = beside + QLatin1String(".tmp-");
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return name;
}

bool SettingsFolder::isScratchName(const QString& name) const
{
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    return name.startsWith(QFileInfo(iniPath).fileName() + QLatin1String(".tmp-"), cs);
}

#ifdef Q_OS_WIN

namespace {

const wchar_t* native(const QString& path)
{
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

// FILETIME counts 100 ns from 1601.
constexpr qint64 epochInFileTime = 116444736000000000LL;

qint64 nsFromFileTime(const FILETIME& time)
{
    const qint64 ticks = (qint64(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (ticks - epochInFileTime) * 100;
}

// The rest of the file from where the handle stands; 0 or the system's error code.
DWORD readAll(HANDLE handle, QByteArray* bytes)
{
    char buffer[16384];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &read, nullptr))
            return GetLastError();
        if (read == 0)
            return 0;
        bytes->append(buffer, int(read));
    }
}

FILETIME fileTimeFromNs(qint64 ns)
{
    const quint64 ticks = quint64(ns / 100 + epochInFileTime);
    FILETIME time;
    time.dwLowDateTime = DWORD(ticks);
    time.dwHighDateTime = DWORD(ticks >> 32);
    return time;
}

} // namespace

bool SettingsFolder::list(QStringList* names)
{
    WIN32_FIND_DATAW entry;
    const QString pattern = QDir::toNativeSeparators(dir + QLatin1String("/*"));
    const HANDLE find = FindFirstFileW(native(pattern), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return fail(int(GetLastError()));
    do {
        const QString name = QString::fromWCharArray(entry.cFileName);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names->append(name);
    } while (FindNextFileW(find, &entry));
    const DWORD code = GetLastError();
    FindClose(find);
    return code == ERROR_NO_MORE_FILES || fail(int(code));
}

bool SettingsFolder::read(const QString& path, File* file)
{
    file->path = path;
    const HANDLE handle = CreateFileW(native(QDir::toNativeSeparators(path)), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        file->exists = false;
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || fail(int(code));
    }
    const DWORD code = readAll(handle, &file->bytes);
    CloseHandle(handle);
    file->exists = code == 0;
    return code == 0 || fail(int(code));
}

bool SettingsFolder::readForUpdate(const QString& path, File* file)
{
    file->path = path;
    const HANDLE handle = CreateFileW(native(QDir::toNativeSeparators(path)),
        GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        file->exists = false;
        file->refused = code != ERROR_FILE_NOT_FOUND;
        return !file->refused || fail(int(code));
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
        const DWORD code = GetLastError();
        CloseHandle(handle);
        return fail(int(code));
    }
    // Windows itself refuses to open a read-only file for writing; Wine run by root does not.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        CloseHandle(handle);
        file->refused = true;
        return fail(ERROR_ACCESS_DENIED);
    }
    QByteArray bytes;
    if (const DWORD code = readAll(handle, &bytes)) {
        CloseHandle(handle);
        return fail(int(code));
    }
    CloseHandle(handle); // nothing was written through it
    file->exists = true;
    file->bytes = bytes;
    file->modifiedNs = nsFromFileTime(info.ftLastWriteTime);
    return true;
}

bool SettingsFolder::modified(const QString& path, qint64* ns)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(native(QDir::toNativeSeparators(path)), GetFileExInfoStandard, &data))
        return fail(int(GetLastError()));
    *ns = nsFromFileTime(data.ftLastWriteTime);
    return true;
}

bool SettingsFolder::writeNew(
    const QString& path, const QByteArray& bytes, uint, qint64 modifiedNs, bool* created)
{
    const HANDLE handle = CreateFileW(native(QDir::toNativeSeparators(path)), GENERIC_WRITE, 0,
        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(int(GetLastError()));
    *created = true;
    const auto abandon = [&] {
        const DWORD code = GetLastError();
        CloseHandle(handle);
        return fail(int(code));
    };
    for (qint64 done = 0; done < bytes.size();) {
        DWORD written = 0;
        if (!WriteFile(
                handle, bytes.constData() + done, DWORD(bytes.size() - done), &written, nullptr))
            return abandon();
        done += written;
    }
    if (modifiedNs >= 0) {
        const FILETIME time = fileTimeFromNs(modifiedNs);
        if (!SetFileTime(handle, nullptr, nullptr, &time))
            return abandon();
    }
    if (!FlushFileBuffers(handle))
        return abandon();
    return CloseHandle(handle) || fail(int(GetLastError()));
}

bool SettingsFolder::rename(const QString& from, const QString& to, Placement placement)
{
    // Write-through: the rename is on disk when the call returns.
    const DWORD flags
        = MOVEFILE_WRITE_THROUGH | (placement == ReplaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
    return MoveFileExW(
               native(QDir::toNativeSeparators(from)), native(QDir::toNativeSeparators(to)), flags)
        || fail(int(GetLastError()));
}

bool SettingsFolder::remove(const QString& path)
{
    return DeleteFileW(native(QDir::toNativeSeparators(path))) || fail(int(GetLastError()));
}

bool SettingsFolder::canRemove(const QString& path)
{
    const DWORD attributes = GetFileAttributesW(native(QDir::toNativeSeparators(path)));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return fail(int(GetLastError()));
    return !(attributes & FILE_ATTRIBUTE_READONLY) || fail(ERROR_ACCESS_DENIED);
}

bool SettingsFolder::sync()
{
    return true; // every rename was written through
}

uint SettingsFolder::newFilePermissions()
{
    return 0;
}

#else

namespace {

qint64 nsFromTimespec(const timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The rest of the file from where the descriptor stands; 0 or the system's error code.
int readAll(int fd, QByteArray* bytes)
{
    char buffer[16384];
    for (;;) {
        const ssize_t read = ::read(fd, buffer, sizeof buffer);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return errno;
        if (read == 0)
            return 0;
        bytes->append(buffer, int(read));
    }
}

} // namespace

bool SettingsFolder::list(QStringList* names)
{
    DIR* listing = opendir(QFile::encodeName(dir).constData());
    if (!listing)
        return fail(errno);
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing);
        if (!entry)
            break;
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names->append(name);
    }
    const int code = errno;
    closedir(listing); // reading is done: its failure changes nothing read
    return code == 0 || fail(code);
}

bool SettingsFolder::read(const QString& path, File* file)
{
    file->path = path;
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        file->exists = false;
        return errno == ENOENT || fail(errno);
    }
    const int code = readAll(fd, &file->bytes);
    close(fd);
    file->exists = code == 0;
    return code == 0 || fail(code);
}

// Where a chain of symbolic links ends, whether or not a file is there yet, as QSaveFile finds
// it.
bool SettingsFolder::followLinks(QByteArray* name)
{
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t length = readlink(name->constData(), target, sizeof target);
        // Not a link (any more), or nothing there yet: the chain ends here.
        if (length < 0)
            return errno == EINVAL || errno == ENOENT || fail(errno);
        if (size_t(length) == sizeof target)
            return fail(ENAMETOOLONG);
        QByteArray next(target, int(length));
        if (!next.startsWith('/'))
            next = QFile::encodeName(QFileInfo(QFile::decodeName(*name)).path()) + '/' + next;
        *name = next;
    }
    return fail(ELOOP);
}

bool SettingsFolder::readForUpdate(const QString& path, File* file)
{
    QByteArray name = QFile::encodeName(path);
    file->path = path;
    struct stat link;
    if (lstat(name.constData(), &link) != 0) {
        file->exists = false;
        return errno == ENOENT || fail(errno);
    }
    if (S_ISLNK(link.st_mode)) {
        if (!followLinks(&name))
            return false;
        file->path = QFile::decodeName(name);
    }
    const int fd = open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        file->exists = false; // a link to a file not made yet: the save makes it
        return true;
    }
    if (fd < 0) {
        file->refused = true;
        return fail(errno);
    }
    const auto abandon = [&](int code) {
        close(fd);
        return fail(code);
    };
    struct stat status;
    if (fstat(fd, &status) != 0)
        return abandon(errno);
    QByteArray bytes;
    if (const int code = readAll(fd, &bytes))
        return abandon(code);
    close(fd); // nothing was written through it
    file->exists = true;
    file->bytes = bytes;
    file->permissions = status.st_mode & 0777;
    file->modifiedNs = nsFromTimespec(status.st_mtim);
    return true;
}

bool SettingsFolder::modified(const QString& path, qint64* ns)
{
    struct stat status;
    if (stat(QFile::encodeName(path).constData(), &status) != 0)
        return fail(errno);
    *ns = nsFromTimespec(status.st_mtim);
    return true;
}

bool SettingsFolder::writeNew(const QString& path, const QByteArray& bytes, uint permissions,
    qint64 modifiedNs, bool* created)
{
    const int fd = open(QFile::encodeName(path).constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return fail(errno);
    *created = true;
    const auto abandon = [&](int code) {
        close(fd);
        return fail(code);
    };
    // A disk that fills up takes part of a write and refuses the rest with its reason.
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t written = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return abandon(errno);
        if (written == 0)
            return abandon(EIO);
        done += written;
    }
    if (fchmod(fd, mode_t(permissions)) != 0)
        return abandon(errno);
    if (modifiedNs >= 0) {
        const timespec times[2] = { { 0, UTIME_OMIT },
            { time_t(modifiedNs / 1000000000), long(modifiedNs % 1000000000) } };
        if (futimens(fd, times) != 0)
            return abandon(errno);
    }
    // A network or failing disk reports a lost write only here or at the close.
    if (fsync(fd) != 0)
        return abandon(errno);
    return close(fd) == 0 || fail(errno);
}

bool SettingsFolder::rename(const QString& from, const QString& to, Placement placement)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (placement == NeverReplace) {
#ifdef Q_OS_LINUX
        if (renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
            == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS)
            return fail(errno);
#endif
        // A file system without such a rename (some network ones): look first.
        struct stat status;
        if (lstat(target.constData(), &status) == 0)
            return fail(EEXIST);
        if (errno != ENOENT)
            return fail(errno);
    }
    return ::rename(source.constData(), target.constData()) == 0 || fail(errno);
}

bool SettingsFolder::remove(const QString& path)
{
    return unlink(QFile::encodeName(path).constData()) == 0 || fail(errno);
}

bool SettingsFolder::canRemove(const QString&)
{
    return true; // what may be renamed here may be removed
}

bool SettingsFolder::sync()
{
    const int fd = open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    // Some file systems cannot sync a folder and say so with EINVAL: nothing to make durable.
    const int code = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return code == 0 || code == EINVAL || fail(code);
}

uint SettingsFolder::newFilePermissions()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0644 | (0666 & ~mask);
}

#endif
