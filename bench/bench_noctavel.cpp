// Noctavel's costs beside those of a bare Qt dialog (bench/baseline.cpp), measured in the same
// run on a private Xvfb and watched from outside the processes. Prints a Markdown table; every
// figure is the median of several runs. Reports only: it never fails on a figure.

#include "xsession.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

QTextStream out(stdout);

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Sums a field of /proc/<pid>/task/*/status over all threads, or reads it from the process.
qint64 statusField(qint64 pid, const QByteArray& field, bool allThreads)
{
    QStringList files;
    if (allThreads) {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            files << tasks.filePath(task + QStringLiteral("/status"));
    } else {
        files << QStringLiteral("/proc/%1/status").arg(pid);
    }
    qint64 sum = 0;
    for (const QString& name : files) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith(field + ':'))
                sum += line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
        }
    }
    return sum;
}

// CPU time of all threads in nanoseconds, from the scheduler's own accounting.
qint64 cpuNs(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    qint64 sum = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (file.open(QIODevice::ReadOnly))
            sum += file.readAll().split(' ').first().toLongLong();
    }
    return sum;
}

qint64 wakeUps(qint64 pid)
{
    return statusField(pid, "voluntary_ctxt_switches", true)
        + statusField(pid, "nonvoluntary_ctxt_switches", true);
}

// One program under test: which executable and how many windows it maps.
struct Subject
{
    QString name;
    QString executable;
    int windows;
};

// A started program in a directory of its own (Noctavel's settings land there, so every run is
// a first start unless settings are given).
class Running
{
public:
    Running(const XSession& x, const Subject& subject, const QByteArray& settings = {})
        : x(x)
        , subject(subject)
    {
        const QString copy = dir.filePath(QFileInfo(subject.executable).fileName());
        QFile::copy(subject.executable, copy);
        if (!settings.isEmpty()) {
            QFile ini(dir.filePath(QStringLiteral("noctavel.ini")));
            if (ini.open(QIODevice::WriteOnly))
                ini.write(settings);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x.displayName());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // What Noctavel sets for itself, so the baseline runs the same way.
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);

        x.watchMaps();
        QElapsedTimer timer;
        timer.start();
        process.start(copy, QStringList());
        if (!process.waitForStarted() || !x.waitForMaps(process.processId(), subject.windows))
            qFatal("%s did not show its windows", qPrintable(subject.name));
        startMs = timer.nsecsElapsed() / 1e6;
    }

    qint64 pid() const { return process.processId(); }

    // Clicks the close point and waits for the exit; returns the milliseconds it took and the
    // peak resident memory seen up to the end.
    double close(qint64* peakKiB)
    {
        // Noctavel closes with the button at the bar's right end, the baseline with any click.
        const QVector<XWindow> windows = x.windowsOf(pid());
        QPoint target;
        for (XWindow window : windows) {
            const QRect area = x.geometry(window);
            target
                = area.height() == 22 ? QPoint(area.right() - 9, area.top() + 11) : area.center();
            if (area.height() == 22)
                break;
        }
        qint64 peak = statusField(pid(), "VmHWM", false);
        QElapsedTimer timer;
        timer.start();
        x.click(target);
        while (!process.waitForFinished(1)) {
            peak = qMax(peak, statusField(pid(), "VmHWM", false));
            if (timer.elapsed() > 20000)
                qFatal("%s did not close", qPrintable(subject.name));
        }
        const double ms = timer.nsecsElapsed() / 1e6;
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            qFatal("%s did not exit cleanly", qPrintable(subject.name));
        if (peakKiB)
            *peakKiB = peak;
        return ms;
    }

    double startMs = 0;

private:
    const XSession& x;
    Subject subject;
    QTemporaryDir dir;
    QProcess process;
};

struct Row
{
    QString figure;
    QString noctavel;
    QString baseline;
    QString ratio;
};

QString number(double value, int decimals = 1)
{
    return QString::number(value, 'f', decimals);
}

Row compared(const QString& figure, double noctavel, double baseline, int decimals = 1)
{
    return { figure, number(noctavel, decimals), number(baseline, decimals),
        baseline > 0 ? number(noctavel / baseline, 2) : QStringLiteral("–") };
}

// Start to both windows mapped, close to exit, and the peak memory, over several runs.
QList<Row> startAndClose(const XSession& x, const Subject& noctavel, const Subject& baseline)
{
    std::vector<double> start[2], exit[2], peak[2];
    for (int run = 0; run < 9; ++run) {
        int i = 0;
        for (const Subject* subject : { &noctavel, &baseline }) {
            Running program(x, *subject);
            QThread::msleep(300);
            qint64 peakKiB = 0;
            exit[i].push_back(program.close(&peakKiB));
            start[i].push_back(program.startMs);
            peak[i].push_back(peakKiB / 1024.0);
            ++i;
        }
    }
    return { compared("start-up to windows mapped (ms)", median(start[0]), median(start[1])),
        compared("close to process exit (ms)", median(exit[0]), median(exit[1])),
        compared("peak resident memory (MB)", median(peak[0]), median(peak[1])) };
}

QList<Row> idle(const XSession& x, const Subject& noctavel, const Subject& baseline, int seconds)
{
    std::vector<double> cpu[2], wakes[2];
    for (int run = 0; run < 3; ++run) {
        int i = 0;
        for (const Subject* subject : { &noctavel, &baseline }) {
            Running program(x, *subject);
            QThread::sleep(1);
            const qint64 cpuBefore = cpuNs(program.pid());
            const qint64 wakesBefore = wakeUps(program.pid());
            QThread::sleep(unsigned(seconds));
            cpu[i].push_back((cpuNs(program.pid()) - cpuBefore) / 1e6);
            wakes[i].push_back(double(wakeUps(program.pid()) - wakesBefore));
            program.close(nullptr);
            ++i;
        }
    }
    return { compared(QStringLiteral("idle CPU over %1 s (ms)").arg(seconds), median(cpu[0]),
                 median(cpu[1]), 2),
        compared(QStringLiteral("idle wake-ups over %1 s").arg(seconds), median(wakes[0]),
            median(wakes[1]), 0) };
}

const QByteArray adjustSettings
    = "[General]\nwdgtX=100\nwdgtY=200\nwdgtW=600\nwdgtH=400\nresizeImpossible=true\n";

// The bar at (x, y) once the pointer's motions have been handled.
bool barAt(const XSession& x, qint64 pid, const QPoint& where)
{
    for (XWindow window : x.windowsOf(pid)) {
        if (x.geometry(window).height() == 22)
            return x.geometry(window).topLeft() == where;
    }
    return false;
}

QList<Row> drag(const XSession& x, const Subject& noctavel)
{
    std::vector<double> perMotion;
    bool placed = true;
    for (int run = 0; run < 3; ++run) {
        Running program(x, noctavel, adjustSettings);
        QThread::msleep(300);
        const QPoint handle(100 + 92, 200 + 11);
        x.movePointer(handle);
        x.pressButton();
        const qint64 before = cpuNs(program.pid());
        for (int step = 1; step <= 1000; ++step) {
            x.movePointer(handle + QPoint(step, step % 2));
            XSession::waitFor(
                [&] { return barAt(x, program.pid(), QPoint(100 + step, 200 + step % 2)); });
        }
        perMotion.push_back((cpuNs(program.pid()) - before) / 1e3 / 1000);
        x.releaseButton();
        int regionWindows = 0;
        for (XWindow window : x.windowsOf(program.pid())) {
            // The notice that no compositor runs, which goes along below the bar.
            if (x.title(window) == QLatin1String("Noctavel"))
                continue;
            const QRect at = x.geometry(window);
            placed
                = placed && (at == QRect(1100, 200, 600, 22) || at == QRect(1100, 222, 600, 378));
            ++regionWindows;
        }
        placed = placed && regionWindows == 2;
        program.close(nullptr);
    }
    return { { "drag: CPU per pointer motion (us), 1000 motions", number(median(perMotion)),
                 QStringLiteral("–"), QStringLiteral("–") },
        { "drag: both windows at the right final place", placed ? "yes" : "NO", QStringLiteral("–"),
            QStringLiteral("–") } };
}

QList<Row> modeSwitches(const XSession& x, const Subject& noctavel)
{
    std::vector<double> total, growth;
    for (int run = 0; run < 3; ++run) {
        Running program(x, noctavel, adjustSettings);
        QThread::msleep(300);
        const QPoint modeButton(100 + 600 - 36, 200 + 11);
        const qint64 rssBefore = statusField(program.pid(), "VmRSS", false);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 100; ++i) {
            x.watchMaps();
            x.click(modeButton);
            x.waitForMaps(program.pid(), 1);
        }
        total.push_back(timer.nsecsElapsed() / 1e6);
        QThread::msleep(300);
        growth.push_back((statusField(program.pid(), "VmRSS", false) - rssBefore) / 1024.0);
        program.close(nullptr);
    }
    return { { "100 mode switches, each to the new overlay mapped (ms)", number(median(total)),
                 QStringLiteral("–"), QStringLiteral("–") },
        { "resident memory after 100 switches minus before (MB)", number(median(growth), 2),
            QStringLiteral("–"), QStringLiteral("–") } };
}

QList<Row> settingsSave()
{
    QProcess save;
    save.start(QStringLiteral(BENCH_SETTINGS_SAVE), { QStringLiteral("51") });
    save.waitForFinished(120000);
    QList<Row> rows;
    for (const QByteArray& line : save.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> cells = line.split('|');
        if (cells.size() >= 3 && cells.at(1).trimmed().toInt() > 0)
            rows.append({ "settings save, backupcnt " + QString::fromLatin1(cells.at(1).trimmed())
                    + " (us)",
                QString::fromLatin1(cells.at(2).trimmed()), QStringLiteral("–"),
                QStringLiteral("–") });
    }
    return rows;
}

QString machine()
{
    QString cpu;
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                cpu = QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
                break;
            }
        }
    }
    return QStringLiteral("%1, %2 cores; %3 %4; Qt %5")
        .arg(cpu)
        .arg(QThread::idealThreadCount())
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion(),
            QString::fromLatin1(qVersion()));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    // Where the overlay is translucent, as on a desktop that composites; without a compositor
    // Noctavel also shows the notice that says why the overlay is black.
    const bool composited = arguments.removeAll(QStringLiteral("--compositor")) > 0;
    const int idleSeconds = arguments.isEmpty() ? 10 : arguments.first().toInt();

    XSession x;
    if (!x.isReady())
        qFatal("%s", qPrintable(x.failure()));
    if (composited && !x.startCompositor())
        qFatal("picom did not take the screen");
    // Noctavel as at a first start; the baseline in the place of its overlay.
    const Subject noctavel { QStringLiteral("noctavel"), QStringLiteral(NOCTAVEL_EXE), 2 };
    const Subject baseline { QStringLiteral("baseline"), QStringLiteral(BASELINE_EXE), 1 };

    QList<Row> rows;
    QTextStream progress(stderr);
    progress << "start-up and close..." << Qt::endl;
    rows << startAndClose(x, noctavel, baseline);
    progress << "idle..." << Qt::endl;
    rows << idle(x, noctavel, baseline, idleSeconds);
    progress << "drag..." << Qt::endl;
    rows << drag(x, noctavel);
    progress << "mode switches..." << Qt::endl;
    rows << modeSwitches(x, noctavel);
    progress << "settings save..." << Qt::endl;
    rows << settingsSave();

    out << "Noctavel " << NOCTAVEL_VERSION << " against a bare Qt dialog, "
        << QDateTime::currentDateTime().toString(Qt::ISODate) << "\n"
        << machine() << "; Xvfb 1920x1080x24, no window manager, "
        << (composited ? "picom" : "no compositor") << "\n\n"
        << "| figure | noctavel | baseline | ratio |\n|---|---:|---:|---:|\n";
    for (const Row& row : rows)
        out << "| " << row.figure << " | " << row.noctavel << " | " << row.baseline << " | "
            << row.ratio << " |\n";
    return 0;
}
