/*
 * Translates a Qt key into the keysym an X server knows it by, together with that keysym's name.
 * Keypad keys are settled first; then function keys, letters and digits are computed from their
 * ranges, the remaining named keys are looked up in a table, and accented Latin-1 characters stand
 * for themselves. The first step that knows the key decides. A result with value 0 means that none
 * did, so callers have to test the value and not the name, which can be empty for a valid keysym.
 */
#include "xkeysym.h"

namespace {

// One row of the lookup tables. The name stays a plain literal, and a QString is made of it only
// for the row that matches.
struct NamedKey
{
    int key;
    quint32 keysym;
    const char* name;
};

// Keys whose keysym is not their character (<X11/keysymdef.h>, <X11/XF86keysym.h>).
const NamedKey namedKeys[] = {
    { Qt::Key_Escape, 0xff1b, "Escape" },
    { Qt::Key_Tab, 0xff09, "Tab" },
    { Qt::Key_Backspace, 0xff08, "BackSpace" },
    { Qt::Key_Return, 0xff0d, "Return" },
    { Qt::Key_Enter, 0xff8d, "KP_Enter" },
    { Qt::Key_Insert, 0xff63, "Insert" },
    { Qt::Key_Delete, 0xffff, "Delete" },
    { Qt::Key_Pause, 0xff13, "Pause" },
    { Qt::Key_Print, 0xff61, "Print" },
    { Qt::Key_SysReq, 0xff15, "Sys_Req" },
    { Qt::Key_Home, 0xff50, "Home" },
    { Qt::Key_End, 0xff57, "End" },
    { Qt::Key_Left, 0xff51, "Left" },
    { Qt::Key_Up, 0xff52, "Up" },
    { Qt::Key_Right, 0xff53, "Right" },
    { Qt::Key_Down, 0xff54, "Down" },
    { Qt::Key_PageUp, 0xff55, "Prior" },
    { Qt::Key_PageDown, 0xff56, "Next" },
    { Qt::Key_ScrollLock, 0xff14, "Scroll_Lock" },
    { Qt::Key_Menu, 0xff67, "Menu" },
    { Qt::Key_Help, 0xff6a, "Help" },
    { Qt::Key_Space, 0x20, "space" },
    { Qt::Key_Exclam, 0x21, "exclam" },
    { Qt::Key_QuoteDbl, 0x22, "quotedbl" },
    { Qt::Key_NumberSign, 0x23, "numbersign" },
    { Qt::Key_Dollar, 0x24, "dollar" },
    { Qt::Key_Percent, 0x25, "percent" },
    { Qt::Key_Ampersand, 0x26, "ampersand" },
    { Qt::Key_Apostrophe, 0x27, "apostrophe" },
    { Qt::Key_ParenLeft, 0x28, "parenleft" },
    { Qt::Key_ParenRight, 0x29, "parenright" },
    { Qt::Key_Asterisk, 0x2a, "asterisk" },
    { Qt::Key_Plus, 0x2b, "plus" },
    { Qt::Key_Comma, 0x2c, "comma" },
    { Qt::Key_Minus, 0x2d, "minus" },
    { Qt::Key_Period, 0x2e, "period" },
    { Qt::Key_Slash, 0x2f, "slash" },
    { Qt::Key_Colon, 0x3a, "colon" },
    { Qt::Key_Semicolon, 0x3b, "semicolon" },
    { Qt::Key_Less, 0x3c, "less" },
    { Qt::Key_Equal, 0x3d, "equal" },
    { Qt::Key_Greater, 0x3e, "greater" },
    { Qt::Key_Question, 0x3f, "question" },
    { Qt::Key_At, 0x40, "at" },
    { Qt::Key_BracketLeft, 0x5b, "bracketleft" },
    { Qt::Key_Backslash, 0x5c, "backslash" },
    { Qt::Key_BracketRight, 0x5d, "bracketright" },
    { Qt::Key_AsciiCircum, 0x5e, "asciicircum" },
    { Qt::Key_Underscore, 0x5f, "underscore" },
    { Qt::Key_QuoteLeft, 0x60, "grave" },
    { Qt::Key_BraceLeft, 0x7b, "braceleft" },
    { Qt::Key_Bar, 0x7c, "bar" },
    { Qt::Key_BraceRight, 0x7d, "braceright" },
    { Qt::Key_AsciiTilde, 0x7e, "asciitilde" },
    { Qt::Key_VolumeDown, 0x1008ff11, "XF86AudioLowerVolume" },
    { Qt::Key_VolumeMute, 0x1008ff12, "XF86AudioMute" },
    { Qt::Key_VolumeUp, 0x1008ff13, "XF86AudioRaiseVolume" },
    { Qt::Key_MediaPlay, 0x1008ff14, "XF86AudioPlay" },
    { Qt::Key_MediaStop, 0x1008ff15, "XF86AudioStop" },
    { Qt::Key_MediaPrevious, 0x1008ff16, "XF86AudioPrev" },
    { Qt::Key_MediaNext, 0x1008ff17, "XF86AudioNext" },
    { Qt::Key_MediaPause, 0x1008ff31, "XF86AudioPause" },
    { Qt::Key_MonBrightnessUp, 0x1008ff02, "XF86MonBrightnessUp" },
    { Qt::Key_MonBrightnessDown, 0x1008ff03, "XF86MonBrightnessDown" },
};

// The keypad's keys, which Qt tells apart by Qt::KeypadModifier.
const NamedKey keypadKeys[] = {
    { Qt::Key_Asterisk, 0xffaa, "KP_Multiply" },
    { Qt::Key_Plus, 0xffab, "KP_Add" },
    { Qt::Key_Comma, 0xffac, "KP_Separator" },
    { Qt::Key_Minus, 0xffad, "KP_Subtract" },
    { Qt::Key_Period, 0xffae, "KP_Decimal" },
    { Qt::Key_Slash, 0xffaf, "KP_Divide" },
    { Qt::Key_Enter, 0xff8d, "KP_Enter" },
    { Qt::Key_Home, 0xff95, "KP_Home" },
    { Qt::Key_Left, 0xff96, "KP_Left" },
    { Qt::Key_Up, 0xff97, "KP_Up" },
    { Qt::Key_Right, 0xff98, "KP_Right" },
    { Qt::Key_Down, 0xff99, "KP_Down" },
    { Qt::Key_PageUp, 0xff9a, "KP_Prior" },
    { Qt::Key_PageDown, 0xff9b, "KP_Next" },
    { Qt::Key_End, 0xff9c, "KP_End" },
    { Qt::Key_Insert, 0xff9e, "KP_Insert" },
    { Qt::Key_Delete, 0xff9f, "KP_Delete" },
};

// Searches from the front, and the first row for the key wins. Without one the result is a default
// XKeysym, value 0 and no name, which of() takes as the sign to try its next step.
XKeysym fromTable(const NamedKey* begin, const NamedKey* end, int key)
{
    for (const NamedKey* entry = begin; entry != end; ++entry) {
        if (entry->key == key)
            return { entry->keysym, QString::fromLatin1(entry->name) };
    }
    return {};
}

} // namespace

// Of the modifiers only the keypad's matters here; Shift, Ctrl and the others do not change the
// result and are left to the caller. A capital accented letter comes out small and nameless: 0xc9
// gives 0xe9 with an empty name.
XKeysym XKeysym::of(const KeyCombination& keys)
{
    const int key = keys.key;
    // This branch returns in every case, so a keypad key missing from its table gives 0 and never
    // the main block's keysym. The difference is real: plus is 0xffab on the keypad and 0x2b
    // elsewhere. The digits follow one another from 0xffb0, so keypad 7 is 0xffb7, "KP_7".
    if (keys.modifiers & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return { quint32(0xffb0 + key - Qt::Key_0),
                QStringLiteral("KP_%1").arg(key - Qt::Key_0) };
        return fromTable(std::begin(keypadKeys), std::end(keypadKeys), key);
    }
    // Both Qt and X number the function keys without gaps, so the distance from F1 carries over:
    // F9 is 0xffbe + 8 = 0xffc6, and the name adds the 1 back.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return { quint32(0xffbe + key - Qt::Key_F1),
            QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1) };
    // Qt names a letter by its capital; the key's own keysym is the small letter.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return { quint32(key - Qt::Key_A + 'a'), QString(QChar(key - Qt::Key_A + 'a')) };
    // For digits Qt's code, the ASCII character and the keysym are the same number: 5 is 0x35 in
    // all three.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return { quint32(key), QString(QChar(key)) };
    const XKeysym named = fromTable(std::begin(namedKeys), std::end(namedKeys), key);
    // Testing the value is enough, as no row of the table has keysym 0.
    if (named.value)
        return named;
    // The rest of Latin-1 (letters with accents): the keysym is the character, small for a
    // letter; X names them by words this table does not hold.
    if (key >= 0xa0 && key <= 0xff)
        return { QChar(key).toLower().unicode(), QString() };
    // Reached by characters beyond Latin-1, such as the euro sign (0x20ac), and by special keys
    // the table lacks. X11Shortcuts::grab() then refuses the combination.
    return {};
}
