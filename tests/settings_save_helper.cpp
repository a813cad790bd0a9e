#include "settings/appsettings.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    AppSettings& settings = AppSettings::instance();
    settings.load(QString::fromLocal8Bit(argv[1]));
    settings.wdgtX += 1;
    settings.opacity = settings.opacity > 0.5 ? 0.4 : 0.6;
    settings.save();
    return 0;
}
