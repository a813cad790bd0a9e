#include "backupgenerations.h"

#include "wholefilewriter.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

QString dayStamp(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy.MM.dd"));
}

QString dayStamp(qint64 ns)
{
    return dayStamp(QDateTime::fromMSecsSinceEpoch(ns / 1000000));
}

} // namespace

BackupGenerations::BackupGenerations(SettingsFolder& folder, const QString& iniPath, int count,
    const QStringList& names, SaveResult& failures)
    : folder(folder)
    , iniPath(iniPath)
    , count(count)
    , failures(failures)
{
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    // From the listing: probing every number up to a hand-edited count of two billion would
    // hang the program on close.
    const QString prefix = QFileInfo(iniPath).fileName() + QLatin1String(".bak");
    for (const QString& name : names) {
        if (!name.startsWith(prefix, cs))
            continue;
        const QString digits = name.mid(prefix.size());
        bool ok = false;
        const int generation = digits.toInt(&ok);
        // Only the exact spelling the rotation builds ("bak7", never "bak07" or "bak+7").
        if (!ok || generation < 1 || digits != QString::number(generation))
            continue;
        if (generation == 1)
            hasNewest = true;
        if (generation <= count)
            present.insert(generation);
    }
}

QString BackupGenerations::path(const QString& iniPath, int generation)
{
    return iniPath + QStringLiteral(".bak%1").arg(generation);
}

bool BackupGenerations::isDue(const SettingsFolder::File& ini, bool* due)
{
    *due = false;
    const QString iniStamp = ini.exists ? dayStamp(ini.modifiedNs) : QString();
    if (iniStamp == dayStamp(QDateTime::currentDateTime()))
        return true; // the first save of the day has made today's backup already
    if (hasNewest) {
        const QString newest = path(iniPath, 1);
        qint64 newestNs = 0;
        if (!folder.modified(newest, &newestNs)) {
            failures.append({ SaveFailure::Read, newest, folder.errorString() });
            return false;
        }
        if (dayStamp(newestNs) == iniStamp)
            return true; // the file has not changed since it was last backed up
        if (count < 2 && ini.exists)
            return true; // without a rotation generation 1 is made once and never replaced
    }
    *due = true;
    return true;
}

bool BackupGenerations::move(const QString& from, const QString& to)
{
    if (!folder.rename(from, to, SettingsFolder::NeverReplace)) {
        failures.append({ SaveFailure::Rotate, from, folder.errorString() });
        return false;
    }
    moves.append({ from, to });
    return true;
}

bool BackupGenerations::shiftUp()
{
    if (count < 2)
        return true;
    // The last generation is only renamed here, so that a failure later on can bring it back.
    if (present.count(count)) {
        const QString oldest = path(iniPath, count);
        if (!folder.canRemove(oldest)) {
            failures.append({ SaveFailure::Rotate, oldest, folder.errorString() });
            return false;
        }
        setAside = folder.scratchPath(iniPath);
        if (!move(oldest, setAside)) {
            setAside.clear();
            return false;
        }
    }
    // Each target is free: never there, or moved up (or aside) just before.
    for (auto generation = present.rbegin(); generation != present.rend(); ++generation) {
        if (*generation < count
            && !move(path(iniPath, *generation), path(iniPath, *generation + 1))) {
            undo();
            return false;
        }
    }
    return true;
}

bool BackupGenerations::putNewest(WholeFileWriter& copy)
{
    const QString newest = path(iniPath, 1);
    if (!copy.moveTo(newest, SettingsFolder::NeverReplace)) {
        failures.append({ SaveFailure::Backup, newest, copy.errorString() });
        undo();
        return false;
    }
    newestPut = true;
    return true;
}

void BackupGenerations::undo()
{
    const QString newest = path(iniPath, 1);
    // The old generation 1 moving back replaces the new one; without one, the new one goes.
    const bool newestReturns = std::any_of(
        moves.cbegin(), moves.cend(), [&](const Move& m) { return m.from == newest; });
    if (newestPut && !newestReturns && !folder.remove(newest))
        failures.append({ SaveFailure::Restore, newest, folder.errorString() });
    for (auto m = moves.crbegin(); m != moves.crend(); ++m) {
        if (!folder.rename(m->to, m->from, SettingsFolder::ReplaceExisting))
            failures.append({ SaveFailure::Restore, m->to, folder.errorString() });
    }
    moves.clear();
    newestPut = false;
    setAside.clear();
}

void BackupGenerations::dropOldest()
{
    if (!setAside.isEmpty() && !folder.remove(setAside))
        failures.append({ SaveFailure::Cleanup, setAside, folder.errorString() });
    setAside.clear();
}
