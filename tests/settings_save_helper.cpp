#include "settings/appsettings.h"

#include <QCoreApplication>
#include <QTextStream>

// Loads the settings of a directory (or, with --app-dir, those the program itself would use),
// saves them with a changed region and prints the file it wrote.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    AppSettings& settings = AppSettings::instance();
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (dir == QLatin1String("--app-dir"))
        settings.loadFromAppDir();
    else
        settings.load(dir);
    settings.wdgtX += 1;
    settings.opacity = settings.opacity > 0.5 ? 0.4 : 0.6;
    settings.save();
    QTextStream(stdout) << settings.iniPath << '\n';
    return 0;
}
