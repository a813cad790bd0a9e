#pragma once

#include <QByteArray>
#include <QPalette>
#include <QString>
#include <QStringList>

struct AppSettings;

// The pieces of start-up that decide something, kept apart from main() so they can be tested.
namespace startup {

// On a Wayland session an ordinary window cannot be placed, and the overlay must sit exactly
// below the bar: where the compositor offers layer-shell (sway, KWin and most others but GNOME's
// and weston), Qt's Wayland platform with the layer-shell integration, whose surfaces are placed;
// elsewhere X11 (XWayland), unless the user chose a platform. A user's choice of Wayland still
// gets layer surfaces where the compositor offers them. Only a Wayland session asks the
// compositor. Natively, Qt's Wayland client loads no OpenGL (QT_WAYLAND_CLIENT_BUFFER_INTEGRATION,
// unless the user set it). Call before the application object exists. True when it set one of
// those variables.
bool chooseWindowSystem(int argc, char* argv[]);

// The program draws nothing with OpenGL, yet Qt's xcb plugin loads the system's OpenGL (Mesa)
// for every window unless told not to: that is most of its start-up time and memory. Leaves a
// choice the user made alone. Call before the application object exists. True when it set
// QT_XCB_GL_INTEGRATION.
bool skipOpenGlIntegration();

// The region in the settings is screen pixels, read so by every copy of the program and every
// older file: Qt's own display scaling is turned off (Qt::AA_DisableHighDpiScaling) and the
// variables that would scale Noctavel's windows even so are removed from its environment
// (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS, QT_DEVICE_PIXEL_RATIO). QT_FONT_DPI stays: it sizes
// text, not windows. Call before the application object exists. Returns the variables it removed.
QStringList keepScreenPixels();

// The settings' thirteen palette colours in every colour group; disabled texts dark green.
QPalette applicationPalette(const AppSettings& settings);

// A style sheet read as bytes: cut at the first NUL, decoded as UTF-8 when the bytes are valid
// UTF-8 and one character per byte otherwise, and relative url() references resolved against
// appDir (which ends with a slash).
QString styleSheetFromBytes(const QByteArray& bytes, const QString& appDir);

// "unify.qss" in appDir as the application style sheet, if the file is there.
void applyStyleSheet(const QString& appDir);

// The first argument after the toolkit's own options, without any double quotes (except, outside
// Windows, when it names an existing file as given: there a quote is part of a name). rawFirst is
// that argument's bytes as main() got them (null where the platform hands over text): a name
// the text cannot hold faithfully is no target, for it would start or open another file.
QString targetPathFromArguments(const QStringList& arguments, const QByteArray& rawFirst = {});

} // namespace startup
