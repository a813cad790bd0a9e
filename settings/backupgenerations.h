#pragma once

#include "savefailure.h"
#include "settingsfolder.h"

#include <QStringList>
#include <QVector>

#include <set>

class WholeFileWriter;

// The numbered copies beside an INI file: its path followed by ".bak1" for the newest, up to
// ".bak" and the number of generations. The first save of a day that has no backup yet moves
// each one up a generation, the last one off the end, and puts a copy of the file as it was in
// generation 1. Every move is undone when a later step of the save fails, so that a failed save
// loses no generation; the moves are written down before the first one, so that the next save
// undoes those of a save that was killed amid them, and no generation moves twice.
class BackupGenerations
{
public:
    // names is the folder's listing; failures collects what goes wrong.
    BackupGenerations(SettingsFolder& folder, const QString& iniPath, int count,
        const QStringList& names, SaveResult& failures);

    static QString path(const QString& iniPath, int generation);
    // Moves back what a killed save had moved, as it wrote down, unless it had moved all and put
    // its file in place; then lists the folder again into names. False when something could not
    // move back.
    static bool rollBackInterrupted(
        SettingsFolder& folder, const QString& iniPath, QStringList* names, SaveResult& failures);

    // Whether this save of ini is the first of a day with no backup yet. False when that cannot
    // be told (generation 1's time cannot be read).
    bool isDue(const SettingsFolder::File& ini, bool* due);
    // Moves each generation up one, from the highest down, the last one aside until settle(),
    // and puts copy (when given) in generation 1, where it never replaces a file.
    // Stops at the first move that fails and moves back what had moved.
    bool rotate(WholeFileWriter* copy);
    // Everything back as it was before rotate(), after a later step of the save failed.
    void undo();
    // Once the save is whole: the record of the moves and the generation that fell off the end
    // go.
    void settle();

private:
    struct Move
    {
        QString from;
        QString to;
    };

    static QString journalPath(const QString& iniPath);
    bool writeJournal(const QVector<Move>& planned, const QString& copy);
    bool move(const QString& from, const QString& to);

    SettingsFolder& folder;
    QString iniPath;
    int count;
    SaveResult& failures;
    std::set<int> present; // in [1, count]
    bool hasNewest = false;
    QVector<Move> moves;
    bool newestPut = false;
    bool journalWritten = false;
    QString setAside;
};
