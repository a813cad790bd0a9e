#include "requiredtools.h"

#include <QStandardPaths>

namespace {

// Debian's package for each tool the tests use.
QString packageOf(const QString& tool)
{
    static const struct
    {
        const char* tool;
        const char* package;
    } packages[] = {
        { "Xvfb", "xvfb" },
        { "Xorg", "xserver-xorg-core" },
        { "xrandr", "x11-xserver-utils" },
        { "xhost", "x11-xserver-utils" },
        { "sway", "sway" },
        { "swaymsg", "sway" },
        { "grim", "grim" },
        { "Xwayland", "xwayland" },
        { "kwin_wayland", "kwin-wayland" },
        { "kscreen-doctor", "libkf5screen-bin" },
        { "dbus-update-activation-environment", "dbus-bin" },
        { "weston", "weston" },
        { "dbus-daemon", "dbus-daemon" },
        { "picom", "picom" },
        { "xdotool", "xdotool" },
        { "setpriv", "util-linux" },
        { "cpack", "cmake" },
        { "dpkg-deb", "dpkg" },
        { "desktop-file-validate", "desktop-file-utils" },
        { "lintian", "lintian" },
        { "appstreamcli", "appstream" },
        { "groff", "groff-base" },
        { "man", "man-db" },
        { "dpkg-parsechangelog", "dpkg-dev" },
        { "dbus-run-session", "dbus-daemon" },
        { "openbox", "openbox" },
        { "xfwm4", "xfwm4" },
        { "mutter", "mutter" },
    };
    for (const auto& entry : packages) {
        if (tool == QLatin1String(entry.tool))
            return QString::fromLatin1(entry.package);
    }
    return QString();
}

} // namespace

QString missingTools(const QStringList& tools)
{
    QStringList missing;
    for (const QString& tool : tools) {
        if (!QStandardPaths::findExecutable(tool).isEmpty())
            continue;
        const QString package = packageOf(tool);
        missing << (package.isEmpty() ? tool : tool + QStringLiteral(" (package ") + package + ')');
    }
    if (missing.isEmpty())
        return QString();
    return QStringLiteral("missing from PATH: ") + missing.join(QStringLiteral(", "));
}
