#pragma once

#include <QString>
#include <Qt>

// One global shortcut as the user writes it: a key with the modifiers held with it, in Qt's
// portable key-sequence text ("Ctrl+Alt+Shift+F9"). The keypad's keys carry Qt::KeypadModifier
// ("Num+5").
struct KeyCombination
{
    int key = 0;
    Qt::KeyboardModifiers modifiers;

    bool isEmpty() const { return key == 0; }
    QString toString() const;

    // An empty text is no shortcut (one turned off). Anything else must be exactly one key
    // combination whose key is not a lock key; false with the reason otherwise.
    static bool parse(const QString& text, KeyCombination* combination, QString* error);
};
