#pragma once

#include "settingsfolder.h"

#include <QString>

// A file written whole under a scratch name and then put in its place by one rename, so that a
// reader, a crash or a power cut finds the old file or the new one, never a part. Until it is put
// in place the scratch file is removed with this object.
class WholeFileWriter
{
public:
    // The scratch file lies beside the given file, on the same disk as where it is to go.
    WholeFileWriter(SettingsFolder& folder, const QString& beside);
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Every byte written, the permissions and (for modifiedNs >= 0) the time given, synced and
    // closed; false with the reason in errorString() if any of it failed.
    bool write(const QByteArray& bytes, uint permissions, qint64 modifiedNs = -1);
    // Puts the written file at destination.
    bool moveTo(const QString& destination, SettingsFolder::Placement placement);
    QString errorString() const { return folder.errorString(); }
    // Where it is written, until it is put in place.
    QString path() const { return scratch; }

private:
    SettingsFolder& folder;
    QString scratch;
    bool created = false;
};
