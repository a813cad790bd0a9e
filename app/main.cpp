#include "app/startup.h"
#include "settings/appsettings.h"
#include "windows/noctavelmain.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char* argv[])
{
    startup::preferX11OnWayland(argc, argv);
    startup::skipOpenGlIntegration();
    QApplication app(argc, argv);

    QString appDir = QCoreApplication::applicationDirPath();
    QCoreApplication::addLibraryPath(appDir);
    appDir += QLatin1Char('/');

    AppSettings& settings = AppSettings::instance();
    settings.loadFromAppDir();

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(startup::applicationPalette(settings));
    startup::applyStyleSheet(appDir);

#ifdef Q_OS_WIN
    const QByteArray rawTarget; // arguments() decodes the wide command line: nothing to check
#else
    // The application object has taken its own options out of argv: argv[1] is arguments()[1].
    const QByteArray rawTarget = argc > 1 ? QByteArray(argv[1]) : QByteArray();
#endif
    NoctavelMain bar(startup::targetPathFromArguments(QCoreApplication::arguments(), rawTarget));
    bar.show();
    return app.exec();
}
