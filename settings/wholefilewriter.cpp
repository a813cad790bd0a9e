#include "wholefilewriter.h"

WholeFileWriter::WholeFileWriter(SettingsFolder& folder, const QString& beside)
    : folder(folder)
    , scratch(folder.scratchPath(beside))
{ }

WholeFileWriter::~WholeFileWriter()
{
    // A failed removal leaves a scratch file that the next save removes.
    if (created)
        folder.remove(scratch);
}

bool WholeFileWriter::write(const QByteArray& bytes, uint permissions, qint64 modifiedNs)
{
    return folder.writeNew(scratch, bytes, permissions, modifiedNs, &created);
}

bool WholeFileWriter::moveTo(const QString& destination, SettingsFolder::Placement placement)
{
    if (!folder.rename(scratch, destination, placement))
        return false;
    created = false;
    return true;
}
