#pragma once

#include <QString>

// A file protected for the life of this object as a user would protect it: on Linux with the
// immutable flag (chattr +i), which even root cannot rename, remove or change it past; on
// Windows with the read-only attribute, which lets a file be renamed but not removed.
// failure() says why it could not be done (a file system without the flag, no root).
class LockedFile
{
public:
    explicit LockedFile(const QString& path);
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    bool isLocked() const { return locked; }
    QString failure() const { return error; }

private:
    bool setLocked(bool on);

    QString path;
    bool locked = false;
    QString error;
};
