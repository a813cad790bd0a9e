#include "settings/appsettings.h"
#include "settings/settingslocation.h"
#include "settingsversion.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

#ifdef Q_OS_LINUX
#include <dlfcn.h>
#endif

// settings_save_helper DIR          load DIR's settings, save them with a changed region and
//                                   print the file written (and, as warnings, what failed)
// settings_save_helper --app-dir    the same with the settings the program itself would use
// settings_save_helper --target F   the same with the settings the program keeps for target F
// settings_save_helper --loop DIR   save numbered versions into DIR until killed, each one as
//                                   the first save of a new day, so the backups rotate each time
// settings_save_helper --at-once DIR VERSION
//                                   load DIR's settings, print "ready", and at the first line on
//                                   the standard input save numbered version VERSION: copies
//                                   started together save in the same instant
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    AppSettings settings;

    if (args.size() == 4 && args.at(1) == QLatin1String("--at-once")) {
        settings.load(args.at(2));
        applySettingsVersion(settings, args.at(3).toInt());
        QTextStream out(stdout);
        out << "ready" << Qt::endl;
        QTextStream(stdin).readLine();
        for (const AppSettings::SaveFailure& failure : settings.save())
            qWarning("%s", qUtf8Printable(failure.message()));
        return 0;
    }

    if (args.size() == 3 && args.at(1) == QLatin1String("--loop")) {
        settings.load(args.at(2));
        const auto saveVersion = [&](int version) {
            // Each save dated a day apart, or the newest backup would already carry its day.
            QFile ini(settings.iniPath);
            if (ini.open(QIODevice::ReadOnly))
                ini.setFileTime(QDateTime::currentDateTime().addDays(-1 - version % 1000),
                    QFileDevice::FileModificationTime);
            ini.close();
            applySettingsVersion(settings, version);
            settings.save();
        };
        // The first save pays for what the toolkit sets up on first use; after it, every save
        // is like the next, and the test learns from which version on saves are under way.
        int version = qMax(0, settings.wdgtX) + 1;
        saveVersion(version);
        QTextStream(stdout) << "saved " << version << Qt::endl;
        for (;;)
            saveVersion(++version);
    }
    if (args.size() == 3 && args.at(1) == QLatin1String("--target"))
        settings.load(SettingsLocation::forTarget(
            args.at(2), QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)));
    else if (args.size() != 2)
        return 2;
    else if (args.at(1) == QLatin1String("--app-dir"))
        settings.loadFromAppDir();
    else
        settings.load(args.at(1));
    settings.wdgtX += 1;
    settings.opacity = settings.opacity > 0.5 ? 0.4 : 0.6;
#ifdef Q_OS_LINUX
    // Preloaded by the fault tests, the file-system fault library counts the save's calls only.
    if (const auto arm = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "fsfaults_arm")))
        arm();
#endif
    // As the program does: a failed save is said, and is no failure of the program.
    for (const AppSettings::SaveFailure& failure : settings.save())
        qWarning("%s", qUtf8Printable(failure.message()));
    QTextStream(stdout) << settings.iniPath << '\n';
    return 0;
}
