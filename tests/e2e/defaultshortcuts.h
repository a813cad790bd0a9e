#pragma once

#include <QStringList>

// The keys of Noctavel's default shortcuts, and others like them, as XSession::pressKeys takes
// them.
inline QStringList withModifiers(const char* key)
{
    return { QStringLiteral("Control_L"), QStringLiteral("Alt_L"), QStringLiteral("Shift_L"),
        QLatin1String(key) };
}

inline const QStringList toggleKeys = withModifiers("F9");
inline const QStringList lighterKeys = withModifiers("F10");
inline const QStringList darkerKeys = withModifiers("F11");
inline const QStringList modeKeys = withModifiers("F12");
