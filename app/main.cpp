#include "app/startup.h"
#include "settings/appsettings.h"
#include "windows/noctavelmain.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char* argv[])
{
    startup::preferX11OnWayland(argc, argv);
    QApplication app(argc, argv);

    QString appDir = QCoreApplication::applicationDirPath();
    QCoreApplication::addLibraryPath(appDir);
    appDir += QLatin1Char('/');

    AppSettings& settings = AppSettings::instance();
    settings.loadFromAppDir();

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(startup::applicationPalette(settings));
    startup::applyStyleSheet(appDir);

    NoctavelMain bar(startup::targetPathFromArguments(QCoreApplication::arguments()));
    bar.show();
    return app.exec();
}
