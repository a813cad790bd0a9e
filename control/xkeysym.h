#pragma once

#include "keycombination.h"

#include <QString>

// The X keysym that a key of a combination produces, and its name as X and xkbcommon spell it
// ("F9", "Page_Up", "comma"), which is also how a shortcut's trigger is written for the
// GlobalShortcuts portal. Value 0 where X has no keysym for the key.
struct XKeysym
{
    quint32 value = 0;
    QString name;

    static XKeysym of(const KeyCombination& keys);
};
