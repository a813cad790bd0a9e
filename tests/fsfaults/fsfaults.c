// Faults at one chosen file-system call made inside one folder, for the settings save tests.
// Preloaded (LD_PRELOAD) into a program, it counts the calls that name the folder or something
// in it, or a descriptor opened there, from the moment the program calls fsfaults_arm(), and
// acts on one of them. The environment says how:
//   NOCTAVEL_FAULT_DIR    the folder, an absolute path without symbolic links
//   NOCTAVEL_FAULT_LOG    a file that gets a line per counted call: number, call, path
//   NOCTAVEL_FAULT_AT     the number, from 1, of the call to act on (none: count only)
//   NOCTAVEL_FAULT_MODE   fail    the call fails with NOCTAVEL_FAULT_ERRNO and does nothing
//                                 (a close still releases its descriptor, as Linux does)
//                         kill    the process is killed (SIGKILL) right after the call
//                         short   a read or write moves half of what it was asked to
//                         full    from that call on every call that needs room on the disk
//                                 fails with ENOSPC, as on a disk that has filled up
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum Mode
{
    Count,
    Fail,
    Kill,
    Short,
    Full
};
enum Action
{
    Pass,
    Refuse,
    Halve
};

static int configured;
static int armed;
static char scope[PATH_MAX];
static size_t scopeLength;
static long actAt = -1;
static enum Mode mode = Count;
static int failErrno = EIO;
static int logFd = -1;
static long calls;
static int killAfterCall;

// Descriptors opened in the folder, with the path they were opened by, and whether anything
// was written through them.
#define MAX_FDS 4096
static char* pathOfFd[MAX_FDS];
static char wroteToFd[MAX_FDS];

#define REAL(name)                                                                                 \
    static __typeof__(name)* real_##name;                                                          \
    if (!real_##name)                                                                              \
        real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name);

static int (*realOpen)(const char*, int, ...);
static ssize_t (*realWrite)(int, const void*, size_t);

static void configure(void)
{
    if (configured)
        return;
    configured = 1;
    realOpen = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    realWrite = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    const char* dir = getenv("NOCTAVEL_FAULT_DIR");
    if (dir && strlen(dir) < sizeof scope) {
        strcpy(scope, dir);
        scopeLength = strlen(scope);
        while (scopeLength > 1 && scope[scopeLength - 1] == '/')
            scope[--scopeLength] = 0;
    }
    const char* at = getenv("NOCTAVEL_FAULT_AT");
    if (at)
        actAt = atol(at);
    const char* how = getenv("NOCTAVEL_FAULT_MODE");
    if (how && !strcmp(how, "fail"))
        mode = Fail;
    else if (how && !strcmp(how, "kill"))
        mode = Kill;
    else if (how && !strcmp(how, "short"))
        mode = Short;
    else if (how && !strcmp(how, "full"))
        mode = Full;
    const char* code = getenv("NOCTAVEL_FAULT_ERRNO");
    if (code)
        failErrno = atoi(code);
    const char* log = getenv("NOCTAVEL_FAULT_LOG");
    if (log)
        logFd = realOpen(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

// The program says from when on its calls count: the save, not the start-up before it.
void fsfaults_arm(void)
{
    configure();
    armed = 1;
}

static int inScopeAbsolute(const char* path)
{
    return scopeLength > 0 && !strncmp(path, scope, scopeLength)
        && (path[scopeLength] == '/' || path[scopeLength] == 0);
}

static int fdInScope(int fd)
{
    configure();
    return armed && fd >= 0 && fd < MAX_FDS && pathOfFd[fd];
}

static int pathInScope(int dirfd, const char* path)
{
    configure();
    if (!armed || !path)
        return 0;
    if (path[0] == '/')
        return inScopeAbsolute(path);
    if (dirfd != AT_FDCWD)
        return fdInScope(dirfd);
    char full[PATH_MAX * 2];
    if (!getcwd(full, PATH_MAX))
        return 0;
    strcat(full, "/");
    strncat(full, path, PATH_MAX - 1);
    return inScopeAbsolute(full);
}

static void track(int fd, const char* path)
{
    if (fd >= 0 && fd < MAX_FDS) {
        free(pathOfFd[fd]);
        pathOfFd[fd] = strdup(path ? path : "");
        wroteToFd[fd] = 0;
    }
}

static void untrack(int fd)
{
    if (fd >= 0 && fd < MAX_FDS) {
        free(pathOfFd[fd]);
        pathOfFd[fd] = NULL;
    }
}

// Counts a call in the folder and says what to do with it.
static enum Action counted(const char* call, const char* path, int needsRoom)
{
    const long number = ++calls;
    if (logFd >= 0) {
        char line[PATH_MAX + 64];
        const int length = snprintf(line, sizeof line, "%ld\t%s\t%s\n", number, call, path);
        if (length > 0)
            realWrite(logFd, line, (size_t)length < sizeof line ? (size_t)length : sizeof line);
    }
    if (mode == Full && actAt > 0 && number >= actAt && needsRoom) {
        errno = ENOSPC;
        return Refuse;
    }
    if (number != actAt)
        return Pass;
    switch (mode) {
    case Fail:
        errno = failErrno;
        return Refuse;
    case Kill:
        killAfterCall = 1;
        return Pass;
    case Short:
        return Halve;
    default:
        return Pass;
    }
}

// After the real call: the kill, keeping nothing of what the call did from being on disk.
static void finished(void)
{
    if (killAfterCall)
        kill(getpid(), SIGKILL);
}

static const char* fdPath(int fd)
{
    return fd >= 0 && fd < MAX_FDS && pathOfFd[fd] ? pathOfFd[fd] : "";
}

static int creates(int flags)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

static int openCommon(const char* call, int dirfd, const char* path, int flags, mode_t mode,
    int (*real)(int, const char*, int, ...))
{
    if (!pathInScope(dirfd, path))
        return real(dirfd, path, flags, mode);
    // A call that may make a file is told apart: it needs room, and fails with other errors.
    char name[32];
    snprintf(name, sizeof name, creates(flags) ? "%s+create" : "%s", call);
    if (counted(name, path, creates(flags)) == Refuse)
        return -1;
    const int fd = real(dirfd, path, flags, mode);
    if (fd >= 0)
        track(fd, path);
    finished();
    return fd;
}

#define MODE_ARGUMENT(flags)                                                                       \
    mode_t mode = 0;                                                                               \
    if (creates(flags)) {                                                                          \
        va_list arguments;                                                                         \
        va_start(arguments, flags);                                                                \
        mode = (mode_t)va_arg(arguments, int);                                                     \
        va_end(arguments);                                                                         \
    }

int openat(int dirfd, const char* path, int flags, ...)
{
    REAL(openat);
    MODE_ARGUMENT(flags);
    return openCommon("openat", dirfd, path, flags, mode, real_openat);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    REAL(openat64);
    MODE_ARGUMENT(flags);
    return openCommon("openat", dirfd, path, flags, mode, real_openat64);
}

int open(const char* path, int flags, ...)
{
    REAL(openat);
    MODE_ARGUMENT(flags);
    return openCommon("open", AT_FDCWD, path, flags, mode, real_openat);
}

int open64(const char* path, int flags, ...)
{
    REAL(openat64);
    MODE_ARGUMENT(flags);
    return openCommon("open", AT_FDCWD, path, flags, mode, real_openat64);
}

int __open_2(const char* path, int flags)
{
    REAL(openat);
    return openCommon("open", AT_FDCWD, path, flags, 0, real_openat);
}

int __open64_2(const char* path, int flags)
{
    REAL(openat64);
    return openCommon("open", AT_FDCWD, path, flags, 0, real_openat64);
}

int creat(const char* path, mode_t mode)
{
    REAL(openat);
    return openCommon("open", AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode, real_openat);
}

int creat64(const char* path, mode_t mode)
{
    REAL(openat64);
    return openCommon("open", AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode, real_openat64);
}

int close(int fd)
{
    REAL(close);
    if (!fdInScope(fd))
        return real_close(fd);
    const enum Action action = counted("close", fdPath(fd), 0);
    const int injected = errno;
    untrack(fd);
    const int result = real_close(fd);
    if (action == Refuse) {
        errno = injected;
        return -1;
    }
    finished();
    return result;
}

#define FD_CALL(call, needsRoom, ...)                                                              \
    REAL(call);                                                                                    \
    if (!fdInScope(fd))                                                                            \
        return real_##call(__VA_ARGS__);                                                           \
    if (counted(#call, fdPath(fd), needsRoom) == Refuse)                                           \
        return -1;                                                                                 \
    const __typeof__(real_##call(__VA_ARGS__)) result = real_##call(__VA_ARGS__);                  \
    finished();                                                                                    \
    return result;

#define TRANSFER_CALL(call, needsRoom, ...)                                                        \
    REAL(call);                                                                                    \
    if (!fdInScope(fd))                                                                            \
        return real_##call(__VA_ARGS__);                                                           \
    const enum Action action = counted(#call, fdPath(fd), needsRoom && count > 0);                 \
    if (action == Refuse)                                                                          \
        return -1;                                                                                 \
    wroteToFd[fd] |= needsRoom;                                                                    \
    if (action == Halve && count > 1)                                                              \
        count /= 2;                                                                                \
    const ssize_t result = real_##call(__VA_ARGS__);                                               \
    finished();                                                                                    \
    return result;

ssize_t read(int fd, void* buffer, size_t count)
{
    TRANSFER_CALL(read, 0, fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    TRANSFER_CALL(pread, 0, fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset)
{
    TRANSFER_CALL(pread64, 0, fd, buffer, count, offset);
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    TRANSFER_CALL(write, 1, fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
    TRANSFER_CALL(pwrite, 1, fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset)
{
    TRANSFER_CALL(pwrite64, 1, fd, buffer, count, offset);
}

// A disk with delayed allocation finds out it is full when written data goes out.
int fsync(int fd)
{
    FD_CALL(fsync, fd >= 0 && fd < MAX_FDS && wroteToFd[fd], fd);
}

int fdatasync(int fd)
{
    FD_CALL(fdatasync, fd >= 0 && fd < MAX_FDS && wroteToFd[fd], fd);
}

int fstat(int fd, struct stat* status)
{
    FD_CALL(fstat, 0, fd, status);
}

int fstat64(int fd, struct stat64* status)
{
    FD_CALL(fstat64, 0, fd, status);
}

// The lock beside the settings file takes a lock on its own file as well.
int flock(int fd, int operation)
{
    FD_CALL(flock, 0, fd, operation);
}

int fchmod(int fd, mode_t mode)
{
    FD_CALL(fchmod, 0, fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group)
{
    FD_CALL(fchown, 0, fd, owner, group);
}

int futimens(int fd, const struct timespec times[2])
{
    FD_CALL(futimens, 0, fd, times);
}

int ftruncate(int fd, off_t length)
{
    FD_CALL(ftruncate, 0, fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    FD_CALL(ftruncate64, 0, fd, length);
}

int fallocate(int fd, int how, off_t offset, off_t length)
{
    FD_CALL(fallocate, 1, fd, how, offset, length);
}

int posix_fallocate(int fd, off_t offset, off_t length)
{
    // Returns its error instead of setting errno.
    REAL(posix_fallocate);
    if (!fdInScope(fd))
        return real_posix_fallocate(fd, offset, length);
    if (counted("posix_fallocate", fdPath(fd), 1) == Refuse)
        return errno;
    const int result = real_posix_fallocate(fd, offset, length);
    finished();
    return result;
}

#define PATH_CALL(call, dirfd, path, needsRoom, ...)                                               \
    REAL(call);                                                                                    \
    if (!pathInScope(dirfd, path))                                                                 \
        return real_##call(__VA_ARGS__);                                                           \
    if (counted(#call, path, needsRoom) == Refuse)                                                 \
        return -1;                                                                                 \
    const __typeof__(real_##call(__VA_ARGS__)) result = real_##call(__VA_ARGS__);                  \
    finished();                                                                                    \
    return result;

int stat(const char* path, struct stat* status)
{
    PATH_CALL(stat, AT_FDCWD, path, 0, path, status);
}

int stat64(const char* path, struct stat64* status)
{
    PATH_CALL(stat64, AT_FDCWD, path, 0, path, status);
}

int lstat(const char* path, struct stat* status)
{
    PATH_CALL(lstat, AT_FDCWD, path, 0, path, status);
}

int lstat64(const char* path, struct stat64* status)
{
    PATH_CALL(lstat64, AT_FDCWD, path, 0, path, status);
}

int fstatat(int dirfd, const char* path, struct stat* status, int flags)
{
    PATH_CALL(fstatat, dirfd, path, 0, dirfd, path, status, flags);
}

int fstatat64(int dirfd, const char* path, struct stat64* status, int flags)
{
    PATH_CALL(fstatat64, dirfd, path, 0, dirfd, path, status, flags);
}

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* status)
{
    REAL(statx);
    // An empty path with AT_EMPTY_PATH asks about dirfd itself.
    const int inScope
        = !path[0] && (flags & AT_EMPTY_PATH) ? fdInScope(dirfd) : pathInScope(dirfd, path);
    if (!inScope)
        return real_statx(dirfd, path, flags, mask, status);
    if (counted("statx", path[0] ? path : fdPath(dirfd), 0) == Refuse)
        return -1;
    const int result = real_statx(dirfd, path, flags, mask, status);
    finished();
    return result;
}

int access(const char* path, int how)
{
    PATH_CALL(access, AT_FDCWD, path, 0, path, how);
}

int faccessat(int dirfd, const char* path, int how, int flags)
{
    PATH_CALL(faccessat, dirfd, path, 0, dirfd, path, how, flags);
}

ssize_t readlink(const char* path, char* buffer, size_t size)
{
    PATH_CALL(readlink, AT_FDCWD, path, 0, path, buffer, size);
}

ssize_t readlinkat(int dirfd, const char* path, char* buffer, size_t size)
{
    PATH_CALL(readlinkat, dirfd, path, 0, dirfd, path, buffer, size);
}

int chmod(const char* path, mode_t mode)
{
    PATH_CALL(chmod, AT_FDCWD, path, 0, path, mode);
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags)
{
    PATH_CALL(fchmodat, dirfd, path, 0, dirfd, path, mode, flags);
}

int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags)
{
    PATH_CALL(utimensat, dirfd, path, 0, dirfd, path, times, flags);
}

int truncate(const char* path, off_t length)
{
    PATH_CALL(truncate, AT_FDCWD, path, 0, path, length);
}

int unlink(const char* path)
{
    PATH_CALL(unlink, AT_FDCWD, path, 0, path);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    PATH_CALL(unlinkat, dirfd, path, 0, dirfd, path, flags);
}

int remove(const char* path)
{
    PATH_CALL(remove, AT_FDCWD, path, 0, path);
}

int rmdir(const char* path)
{
    PATH_CALL(rmdir, AT_FDCWD, path, 0, path);
}

int mkdir(const char* path, mode_t mode)
{
    PATH_CALL(mkdir, AT_FDCWD, path, 1, path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode)
{
    PATH_CALL(mkdirat, dirfd, path, 1, dirfd, path, mode);
}

char* realpath(const char* path, char* resolved)
{
    REAL(realpath);
    if (!pathInScope(AT_FDCWD, path))
        return real_realpath(path, resolved);
    if (counted("realpath", path, 0) == Refuse)
        return NULL;
    char* result = real_realpath(path, resolved);
    finished();
    return result;
}

// Two paths: in the folder when either one is.
#define TWO_PATH_CALL(call, fromDir, from, toDir, to, needsRoom, ...)                              \
    REAL(call);                                                                                    \
    if (!pathInScope(fromDir, from) && !pathInScope(toDir, to))                                    \
        return real_##call(__VA_ARGS__);                                                           \
    if (counted(#call, to, needsRoom) == Refuse)                                                   \
        return -1;                                                                                 \
    const int result = real_##call(__VA_ARGS__);                                                   \
    finished();                                                                                    \
    return result;

int rename(const char* from, const char* to)
{
    TWO_PATH_CALL(rename, AT_FDCWD, from, AT_FDCWD, to, 0, from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    TWO_PATH_CALL(renameat, fromDir, from, toDir, to, 0, fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    TWO_PATH_CALL(renameat2, fromDir, from, toDir, to, 0, fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to)
{
    TWO_PATH_CALL(link, AT_FDCWD, from, AT_FDCWD, to, 1, from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    TWO_PATH_CALL(linkat, fromDir, from, toDir, to, 1, fromDir, from, toDir, to, flags);
}

int symlink(const char* target, const char* to)
{
    PATH_CALL(symlink, AT_FDCWD, to, 1, target, to);
}

DIR* opendir(const char* path)
{
    REAL(opendir);
    if (!pathInScope(AT_FDCWD, path))
        return real_opendir(path);
    if (counted("opendir", path, 0) == Refuse)
        return NULL;
    DIR* listing = real_opendir(path);
    if (listing)
        track(dirfd(listing), path);
    finished();
    return listing;
}

DIR* fdopendir(int fd)
{
    REAL(fdopendir);
    if (!fdInScope(fd))
        return real_fdopendir(fd);
    if (counted("fdopendir", fdPath(fd), 0) == Refuse)
        return NULL;
    DIR* listing = real_fdopendir(fd);
    finished();
    return listing;
}

#define LISTING_CALL(call, type)                                                                   \
    REAL(call);                                                                                    \
    if (!fdInScope(dirfd(listing)))                                                                \
        return real_##call(listing);                                                               \
    if (counted(#call, fdPath(dirfd(listing)), 0) == Refuse)                                       \
        return NULL;                                                                               \
    type* entry = real_##call(listing);                                                            \
    finished();                                                                                    \
    return entry;

struct dirent* readdir(DIR* listing)
{
    LISTING_CALL(readdir, struct dirent);
}

struct dirent64* readdir64(DIR* listing)
{
    LISTING_CALL(readdir64, struct dirent64);
}

int closedir(DIR* listing)
{
    REAL(closedir);
    const int fd = dirfd(listing);
    if (!fdInScope(fd))
        return real_closedir(listing);
    const enum Action action = counted("closedir", fdPath(fd), 0);
    const int injected = errno;
    untrack(fd);
    const int result = real_closedir(listing);
    if (action == Refuse) {
        errno = injected;
        return -1;
    }
    finished();
    return result;
}
