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
// loses no generation.
class BackupGenerations
{
public:
    // names is the folder's listing; failures collects what goes wrong.
    BackupGenerations(SettingsFolder& folder, const QString& iniPath, int count,
        const QStringList& names, SaveResult& failures);

    static QString path(const QString& iniPath, int generation);

    // Whether this save of ini is the first of a day with no backup yet. False when that cannot
    // be told (generation 1's time cannot be read).
    bool isDue(const SettingsFolder::File& ini, bool* due);
    // Moves each generation up one, from the highest down; the last one is set aside until
    // dropOldest(). Stops at the first move that fails and moves back what had moved.
    bool shiftUp();
    // The copy becomes generation 1. It never replaces a file.
    bool putNewest(WholeFileWriter& copy);
    // Everything back as it was before shiftUp(), after a later step of the save failed.
    void undo();
    // The generation that fell off the end, once the save is whole.
    void dropOldest();

private:
    bool move(const QString& from, const QString& to);

    struct Move
    {
        QString from;
        QString to;
    };

    SettingsFolder& folder;
    QString iniPath;
    int count;
    SaveResult& failures;
    std::set<int> present; // in [1, count]
    bool hasNewest = false;
    QVector<Move> moves;
    bool newestPut = false;
    QString setAside;
};
