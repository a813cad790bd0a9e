/*
 * Starts the probe program on one output and turns the lines it prints into state. read() alone
 * takes that output, filling shown and received, on which the waiting functions poll.
 * pressesBefore() clicks through the session as a marker and uses the order of the lines to tell
 * which presses came earlier.
 */
#include "waylandprobe.h"

#include "waylandsession.h"
#include "xsession.h"

#include <QColor>

WaylandProbe::WaylandProbe(const WaylandSession& session, int output, QRgb colour, bool fullScreen)
{
    QProcessEnvironment env = session.clientEnvironment(runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    process.setProcessEnvironment(env);
    // Standard output stays a channel of its own for read() to parse, while error messages go to
    // the test's own error stream.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments { QColor(colour).name(), QStringLiteral("--output"),
        QString::number(output) };
    if (fullScreen)
        arguments << QStringLiteral("--fullscreen");
    process.start(QStringLiteral(NOCTAVEL_WAYLAND_PROBE), arguments);
}

WaylandProbe::~WaylandProbe()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void WaylandProbe::read()
{
    // The short wait paces the callers that poll. A line that has arrived only in part stays in
    // pending until its newline comes.
    process.waitForReadyRead(20);
    pending += process.readAllStandardOutput();
    for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
        const QList<QByteArray> words = pending.left(end).split(' ');
        pending.remove(0, end + 1);
        if (words.value(0) == "shown")
            shown = true;
        else if (words.value(0) == "press" && words.size() == 3)
            received << QPoint(words.at(1).toInt(), words.at(2).toInt());
    }
}

bool WaylandProbe::waitUntilShown(int timeoutMs)
{
    // The wait also ends when the process has died, so shown is tested again afterwards to tell
    // the two apart.
    if (!XSession::waitFor(
            [&] {
                read();
                return shown || process.state() == QProcess::NotRunning;
            },
            timeoutMs)
        || !shown) {
        error = QStringLiteral("the probe window was not shown: ") + process.errorString();
        return false;
    }
    return true;
}

QVector<QPoint> WaylandProbe::presses()
{
    read();
    return received;
}

QVector<QPoint> WaylandProbe::pressesBefore(WaylandSession& session, const QPoint& sentinel)
{
    // Presses that had already arrived are counted first, so that none of them is taken for the
    // sentinel's.
    const int before = presses().size();
    if (!session.click(sentinel)) {
        error = QStringLiteral("cannot click at the sentinel: ") + session.failure();
        return {};
    }
    if (!XSession::waitFor([&] { return presses().size() > before; })) {
        error = QStringLiteral("the click at the sentinel never reached the probe");
        return {};
    }
    // The sentinel is known in both coordinate systems and so gives the window's offset. If its
    // press reads 500,400 for a sentinel at 1780,400, an earlier press at 20,30 becomes 1300,30.
    const QPoint last = received.takeLast();
    QVector<QPoint> relative;
    for (const QPoint& press : qAsConst(received))
        relative << press - last + sentinel;
    received.clear();
    return relative;
}
