#include "backupgenerations.h"

#include "wholefilewriter.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

namespace {

QString dayStamp(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy.MM.dd"));
}

QString dayStamp(qint64 ns)
{
    return dayStamp(QDateTime::fromMSecsSinceEpoch(ns / 1000000));
}

#ifdef Q_OS_WIN
const Qt::CaseSensitivity nameCase = Qt::CaseInsensitive;
#else
const Qt::CaseSensitivity nameCase = Qt::CaseSensitive;
#endif

} // namespace

BackupGenerations::BackupGenerations(SettingsFolder& folder, const QString& iniPath, int count,
    const QStringList& names, SaveResult& failures)
    : folder(folder)
    , iniPath(iniPath)
    , count(count)
    , failures(failures)
{
    // From the listing: probing every number up to a hand-edited count of two billion would
    // hang the program on close.
    const QString prefix = QFileInfo(iniPath).fileName() + QLatin1String(".bak");
    for (const QString& name : names) {
        if (!name.startsWith(prefix, nameCase))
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

QString BackupGenerations::journalPath(const QString& iniPath)
{
    // A scratch name: a save of an older Noctavel removes it with the other leftovers.
    return iniPath + QLatin1String(".tmp-rotation");
}

bool BackupGenerations::rollBackInterrupted(
    SettingsFolder& folder, const QString& iniPath, QStringList* names, SaveResult& failures)
{
    const QString journal = journalPath(iniPath);
    QStringList there = *names;
    const auto has = [&](const QString& name) { return there.contains(name, nameCase); };
    if (!has(QFileInfo(journal).fileName()))
        return true;
    SettingsFolder::File written;
    if (!folder.read(journal, &written)) {
        failures.append({ SaveFailure::Read, journal, folder.errorString() });
        return false;
    }
    QVector<Move> recorded;
    for (const QByteArray& line : written.bytes.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 2)
            recorded.append({ QString::fromUtf8(fields.at(0)), QString::fromUtf8(fields.at(1)) });
    }
    // The last move made means all of them were: kept where the INI file is there, for then the
    // day's backup is in generation 1 or there was nothing to back up, and the next rotation is
    // due another day. Anything less moves back, last move first, where a move's target is there
    // and its source is free: one that never happened, or a line cut short by the kill, finds
    // its source in place.
    const bool kept = !recorded.isEmpty() && has(recorded.last().to) && !has(recorded.last().from)
        && has(QFileInfo(iniPath).fileName());
    const QString dir = folder.path() + QLatin1Char('/');
    for (auto m = recorded.crbegin(); m != recorded.crend() && !kept; ++m) {
        if (!has(m->to) || has(m->from))
            continue;
        if (!folder.rename(dir + m->to, dir + m->from, SettingsFolder::NeverReplace)) {
            failures.append({ SaveFailure::Restore, dir + m->to, folder.errorString() });
            return false;
        }
        there.removeAll(m->to);
        there.append(m->from);
    }
    // Left behind, it would only be read again, and find nothing to move.
    if (!folder.remove(journal))
        failures.append({ SaveFailure::Cleanup, journal, folder.errorString() });
    names->clear();
    if (!folder.list(names)) {
        failures.append({ SaveFailure::Read, folder.path(), folder.errorString() });
        return false;
    }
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

bool BackupGenerations::writeJournal(const QVector<Move>& planned, const QString& copy)
{
    const auto line = [](const QString& from, const QString& to) {
        return (QFileInfo(from).fileName() + QLatin1Char('\t') + QFileInfo(to).fileName()
            + QLatin1Char('\n'))
            .toUtf8();
    };
    QByteArray text;
    for (const Move& m : planned)
        text += line(m.from, m.to);
    if (!copy.isEmpty())
        text += line(copy, path(iniPath, 1));
    const QString journal = journalPath(iniPath);
    bool created = false;
    if (!folder.writeNew(journal, text, 0600, -1, &created)) {
        failures.append({ SaveFailure::Record, journal, folder.errorString() });
        if (created && !folder.remove(journal))
            failures.append({ SaveFailure::Cleanup, journal, folder.errorString() });
        return false;
    }
    journalWritten = true;
    return true;
}

bool BackupGenerations::rotate(WholeFileWriter* copy)
{
    QVector<Move> planned;
    if (count >= 2) {
        // The last generation is only renamed here, so that a failure later on can bring it back.
        if (present.count(count)) {
            const QString oldest = path(iniPath, count);
            if (!folder.canRemove(oldest)) {
                failures.append({ SaveFailure::Rotate, oldest, folder.errorString() });
                return false;
            }
            setAside = folder.scratchPath(iniPath);
            planned.append({ oldest, setAside });
        }
        // Each target is free: never there, or moved up (or aside) just before.
        for (auto generation = present.rbegin(); generation != present.rend(); ++generation) {
            if (*generation < count)
                planned.append({ path(iniPath, *generation), path(iniPath, *generation + 1) });
        }
    }
    // A copy alone needs no record: once it is generation 1, the day's backup is made.
    if (!planned.isEmpty() && !writeJournal(planned, copy ? copy->path() : QString())) {
        setAside.clear();
        return false;
    }
    for (const Move& m : qAsConst(planned)) {
        if (!move(m.from, m.to)) {
            undo();
            return false;
        }
    }
    const QString newest = path(iniPath, 1);
    if (copy) {
        if (!copy->moveTo(newest, SettingsFolder::NeverReplace)) {
            failures.append({ SaveFailure::Backup, newest, copy->errorString() });
            undo();
            return false;
        }
        newestPut = true;
    }
    return true;
}

void BackupGenerations::undo()
{
    const QString newest = path(iniPath, 1);
    // The old generation 1 moving back replaces the new one; without one, the new one goes.
    const bool newestReturns = std::any_of(
        moves.cbegin(), moves.cend(), [&](const Move& m) { return m.from == newest; });
    bool whole = true;
    if (newestPut && !newestReturns && !folder.remove(newest)) {
        failures.append({ SaveFailure::Restore, newest, folder.errorString() });
        whole = false;
    }
    for (auto m = moves.crbegin(); m != moves.crend(); ++m) {
        if (!folder.rename(m->to, m->from, SettingsFolder::ReplaceExisting)) {
            failures.append({ SaveFailure::Restore, m->to, folder.errorString() });
            whole = false;
        }
    }
    // What could not move back, the next save moves back by the record.
    if (journalWritten && whole) {
        if (!folder.remove(journalPath(iniPath)))
            failures.append({ SaveFailure::Cleanup, journalPath(iniPath), folder.errorString() });
        journalWritten = false;
    }
    moves.clear();
    newestPut = false;
    setAside.clear();
}

void BackupGenerations::settle()
{
    if (journalWritten && !folder.remove(journalPath(iniPath)))
        failures.append({ SaveFailure::Cleanup, journalPath(iniPath), folder.errorString() });
    journalWritten = false;
    if (!setAside.isEmpty() && !folder.remove(setAside))
        failures.append({ SaveFailure::Cleanup, setAside, folder.errorString() });
    setAside.clear();
}
