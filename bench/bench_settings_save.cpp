// Times AppSettings::save on a typical settings file beside three backup generations, on a
// day when the rotation runs, with the default generation count and with the largest one.

#include "settings/appsettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

void writeAged(const QString& path, const QByteArray& bytes, int daysAgo)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
    file.flush(); // or closing writes after the time is set
    file.setFileTime(QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(12, 0)),
        QFileDevice::FileModificationTime);
}

// Median of the save time in microseconds over the given number of runs.
double medianSaveMicros(const QByteArray& typicalFile, int backupcnt, int runs)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("noctavel.ini"));
        writeAged(ini, typicalFile, 1);
        for (int k = 1; k <= 3; ++k)
            writeAged(ini + QStringLiteral(".bak%1").arg(k), typicalFile, 1 + k);

        AppSettings settings;
        settings.load(dir.path());
        settings.backupcnt = backupcnt;
        settings.wdgtX += run;

        QElapsedTimer timer;
        timer.start();
        settings.save();
        times.push_back(timer.nsecsElapsed() / 1000.0);

        if (!QFile::exists(ini + QStringLiteral(".bak4")) && backupcnt > 3)
            qFatal("the rotation did not run");
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 101;

    // A file as a save writes it, with a few hand-added entries.
    QByteArray typicalFile;
    {
        QTemporaryDir dir;
        AppSettings settings;
        settings.load(dir.path());
        settings.save();
        QFile file(settings.iniPath);
        file.open(QIODevice::ReadOnly);
        typicalFile = file.readAll() + "\n[extra]\nnote=kept by every save\n";
    }

    const double defaultCount = medianSaveMicros(typicalFile, 3, runs);
    const double hugeCount = medianSaveMicros(typicalFile, INT_MAX, runs);
    QTextStream out(stdout);
    out << "settings save, median of " << runs << " runs, 3 backup generations present\n";
    out << "| backupcnt  | save (us) |\n|---|---|\n";
    out << "| 3          | " << qRound(defaultCount) << " |\n";
    out << "| 2147483647 | " << qRound(hugeCount) << " |\n";
    out << "ratio 2147483647 / 3: " << QString::number(hugeCount / defaultCount, 'f', 2) << "\n";
    return 0;
}
