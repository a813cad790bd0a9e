#include "app/startup.h"
#include "control/dimmingcontrol.h"
#ifdef Q_OS_UNIX
#include "app/terminationsignals.h"
#endif
#include "settings/appsettings.h"
#include "settings/settingslocation.h"
#include "windows/noctavelmain.h"
#include "windows/noticebox.h"
#include "windows/targetlauncher.h"

#include <QApplication>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    // Taken before this process changes its own environment for its sake: what it starts gets
    // the user's.
    TargetLauncher::keepEnvironmentForTargets(QProcessEnvironment::systemEnvironment());
    startup::keepScreenPixels();
    startup::chooseWindowSystem(argc, argv);
    startup::skipOpenGlIntegration();
    QApplication app(argc, argv);

    QString appDir = QCoreApplication::applicationDirPath();
    QCoreApplication::addLibraryPath(appDir);
    appDir += QLatin1Char('/');

    // The application's look always comes from the settings beside the executable.
    AppSettings settings;
    settings.loadFromAppDir();
    AppSettings::SaveResult unread = settings.readFailure;

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(startup::applicationPalette(settings));
    startup::applyStyleSheet(appDir);

#ifdef Q_OS_WIN
    const QByteArray rawTarget; // arguments() decodes the wide command line: nothing to check
#else
    // The application object has taken its own options out of argv: argv[1] is arguments()[1].
    const QByteArray rawTarget = argc > 1 ? QByteArray(argv[1]) : QByteArray();
#endif
    const QString target
        = startup::targetPathFromArguments(QCoreApplication::arguments(), rawTarget);
    // A target's settings travel with it: the bar's region, opacity and mode, and the file its
    // save writes, are those beside the target, or the user's own for it where that folder
    // cannot be written.
    if (!target.isEmpty()) {
        settings.load(SettingsLocation::forTarget(
            target, QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)));
        for (const AppSettings::SaveFailure& failure : qAsConst(settings.readFailure)) {
            if (unread.isEmpty() || unread.first().file != failure.file)
                unread.append(failure);
        }
    }

    int code = 0;
    {
        NoctavelMain bar(settings, target);
        bar.show();
        DimmingControl control(bar, settings);
        // Said once, beside the bar once it is up: settings that could not be read are left alone.
        if (!unread.isEmpty())
            QTimer::singleShot(0, &bar, [&bar, unread] {
                for (const AppSettings::SaveFailure& failure : unread)
                    NoticeBox::show(failure.message(), &bar);
            });
#ifdef Q_OS_UNIX
        // Logging out, shutting down or stopping a service ends the program as a session manager's
        // end does, with a quit that closes every window and waits for no one. (Windows asks
        // through the session messages, which the bar answers.)
        TerminationSignals terminationSignals;
        QObject::connect(&terminationSignals, &TerminationSignals::received, &bar, [] {
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
        });
#endif
        code = app.exec();
    }
#ifdef Q_OS_LINUX
    // Qt's Wayland client now and then hangs in its display's destructor, its event thread
    // waiting for a read that never comes: once the settings are saved and the windows and the
    // target are gone, a Wayland client ends without taking the application object apart.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
#endif
    return code;
}
