#include "startup.h"

#include "settings/appsettings.h"
#ifdef Q_OS_LINUX
#include "wayland/waylandsupport.h"
#endif

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>

namespace startup {

#ifdef Q_OS_LINUX
namespace {

QtMessageHandler previousMessageHandler = nullptr;

// Told of no buffer integration, Qt's Wayland client says on standard error that it found
// none of that name, and which it has: nothing failed.
void dropSkippedIntegration(
    QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (qstrcmp(context.category, "qt.qpa.wayland") == 0
        && (message.startsWith(QLatin1String("Failed to load client buffer integration: \"none\""))
            || message.startsWith(QLatin1String("Available client buffer integrations"))))
        return;
    previousMessageHandler(type, context, message);
}

} // namespace
#endif

bool chooseWindowSystem(int argc, char* argv[])
{
#ifdef Q_OS_LINUX
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-platform" || arg == "--platform")
            chosen = i + 1 < argc ? QByteArray(argv[i + 1]) : QByteArray("?");
        else if (arg.startsWith("-platform=") || arg.startsWith("--platform="))
            chosen = arg.mid(arg.indexOf('=') + 1);
    }
    if (!chosen.isEmpty() && !chosen.startsWith("wayland"))
        return false;
    if (!WaylandSupport::offersLayerShell())
        return chosen.isEmpty() && qputenv("QT_QPA_PLATFORM", "xcb");
    bool set = false;
    if (chosen.isEmpty())
        set = qputenv("QT_QPA_PLATFORM", "wayland");
    if (qEnvironmentVariableIsEmpty("QT_WAYLAND_SHELL_INTEGRATION"))
        set = qputenv("QT_WAYLAND_SHELL_INTEGRATION", "layer-shell") || set;
    // Qt's Wayland client loads Mesa's EGL for the first window (some 55 MB), which nothing
    // here draws with, as its X11 platform would load GLX.
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION")) {
        set = qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none") || set;
        previousMessageHandler = qInstallMessageHandler(dropSkippedIntegration);
    }
    return set;
#else
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    return false;
#endif
}

bool skipOpenGlIntegration()
{
#ifdef Q_OS_LINUX
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        return qputenv("QT_XCB_GL_INTEGRATION", "none");
#endif
    return false;
}

QStringList keepScreenPixels()
{
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    // The attribute overrules the switches of Qt's per-screen scaling (QT_ENABLE_HIGHDPI_SCALING,
    // QT_AUTO_SCREEN_SCALE_FACTOR), but Qt applies QT_SCALE_FACTOR and its older form
    // QT_DEVICE_PIXEL_RATIO regardless. Qt 5.15 passes over QT_SCREEN_SCALE_FACTORS under the
    // attribute; it goes as well, so that no Qt version applies it.
    QStringList removed;
    for (const char* name :
        { "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_DEVICE_PIXEL_RATIO" }) {
        if (qEnvironmentVariableIsSet(name) && qunsetenv(name))
            removed << QLatin1String(name);
    }
    return removed;
}

QPalette applicationPalette(const AppSettings& settings)
{
    QPalette palette;
    const struct
    {
        QPalette::ColorRole role;
        const QColor& colour;
    } roles[] = {
        { QPalette::Window, settings.paletteWindow },
        { QPalette::WindowText, settings.paletteWindowText },
        { QPalette::Base, settings.paletteBase },
        { QPalette::AlternateBase, settings.paletteAlternateBase },
        { QPalette::ToolTipBase, settings.paletteToolTipBase },
        { QPalette::ToolTipText, settings.paletteToolTipText },
        { QPalette::Text, settings.paletteText },
        { QPalette::Button, settings.paletteButton },
        { QPalette::ButtonText, settings.paletteButtonText },
        { QPalette::BrightText, settings.paletteBrightText },
        { QPalette::Link, settings.paletteLink },
        { QPalette::Highlight, settings.paletteHighlight },
        { QPalette::HighlightedText, settings.paletteHighlightedText },
    };
    for (const auto& entry : roles)
        palette.setBrush(QPalette::All, entry.role, QBrush(entry.colour, Qt::SolidPattern));
    palette.setBrush(QPalette::Disabled, QPalette::Text, QBrush(Qt::darkGreen, Qt::SolidPattern));
    palette.setBrush(
        QPalette::Disabled, QPalette::ButtonText, QBrush(Qt::darkGreen, Qt::SolidPattern));
    return palette;
}

namespace {

// Only what CSS calls white space: QChar::isSpace() would also skip NBSP and NEL.
bool isCssBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
        || c == QLatin1Char('\r') || c == QLatin1Char('\f');
}

// Absolute paths, resources (":/..."), drive letters and anything with a scheme ("qrc:",
// "file:", "http:") already say where they are.
bool isRelativeReference(const QString& text, int at)
{
    if (at >= text.size())
        return false;
    const QChar first = text.at(at);
    if (first == QLatin1Char('/') || first == QLatin1Char('\\') || first == QLatin1Char(':')
        || first == QLatin1Char(')') || first == QLatin1Char('"') || first == QLatin1Char('\''))
        return false;
    static const QRegularExpression scheme(QStringLiteral("\\G[A-Za-z][A-Za-z0-9+.\\-]*:"));
    return !scheme.match(text, at).hasMatch();
}

// UTF-8 where the bytes are valid UTF-8 (a Japanese font family, a file name), one character
// per byte otherwise, so that a sheet written in a legacy encoding still reads as it always did.
// ASCII reads the same either way.
QString styleSheetText(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    const QString text
        = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace

QString styleSheetFromBytes(const QByteArray& bytes, const QString& appDir)
{
    const int nul = bytes.indexOf('\0');
    const QString text = styleSheetText(nul < 0 ? bytes : bytes.left(nul));

    const QLatin1String url("url(");
    QString result;
    result.reserve(text.size());
    int copied = 0;
    for (int found = text.indexOf(url); found >= 0; found = text.indexOf(url, found + 1)) {
        int at = found + url.size();
        while (at < text.size() && isCssBlank(text.at(at)))
            ++at;
        if (at < text.size()
            && (text.at(at) == QLatin1Char('"') || text.at(at) == QLatin1Char('\'')))
            ++at;
        if (!isRelativeReference(text, at))
            continue;
        result += text.midRef(copied, at - copied);
        result += appDir;
        copied = at;
    }
    result += text.midRef(copied);
    return result;
}

void applyStyleSheet(const QString& appDir)
{
    const QString path = appDir + QLatin1String("unify.qss");
    if (!QFile::exists(path))
        return;
    QFile file(path);
    file.open(QIODevice::ReadOnly); // unreadable reads as empty: an empty sheet, as if none
    qApp->setStyleSheet(styleSheetFromBytes(file.readAll(), appDir));
}

QString targetPathFromArguments(const QStringList& arguments, const QByteArray& rawFirst)
{
    if (arguments.size() < 2)
        return QString();
    // Bytes that are not valid in the locale's encoding come back as U+FFFD, which names a
    // different file; Windows hands over the command line as text and loses nothing.
    if (!rawFirst.isNull() && QFile::encodeName(arguments.at(1)) != rawFirst)
        return QString();
    QString path = arguments.at(1);
#ifndef Q_OS_WIN
    // A quote is an ordinary character in a file name here: a name that exists is meant as
    // given, and removing its quotes would name another file.
    if (QFileInfo::exists(path))
        return path;
#endif
    return path.remove(QLatin1Char('"'));
}

} // namespace startup
