#pragma once

#include "settings/appsettings.h"

#include <QColor>
#include <QVector>

// One colour entry of the INI file and the record's field it holds.
struct ColourKey
{
    const char* key;
    QColor AppSettings::*field;
};

// The thirty colours a save writes, in the order of the file. Spelt out here rather than taken
// from the program, so that a key the program misspells shows in the tests.
const QVector<ColourKey>& writtenColourKeys();
