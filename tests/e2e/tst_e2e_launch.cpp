// A target on the command line, through the real executable: started or opened once the
// windows are up, in its own folder and with the user's environment, its settings kept beside
// it, and given a grace to end when the bar closes.

#include "appprocess.h"
#include "inientries.h"
#include "requiredtools.h"
#include "xsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <memory>
#include <signal.h>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString writeScript(const QString& path, const QByteArray& body)
{
    if (!writeFile(path, body))
        return QString();
    QFile file(path);
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
        | QFile::ExeOther);
    return path;
}

QByteArray readTrimmed(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

bool processExists(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

// The environment a target recorded with `env`, as name to value.
QMap<QByteArray, QByteArray> recordedEnvironment(const QString& path)
{
    QMap<QByteArray, QByteArray> variables;
    for (const QByteArray& line : readTrimmed(path).split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            variables.insert(line.left(eq), line.mid(eq + 1));
    }
    return variables;
}

// Writes its pid and how many Noctavel windows were visible when it started.
const QByteArray scriptHead = "#!/bin/bash\n"
                              "dir=$(dirname \"$0\")\n"
                              "xdotool search --onlyvisible --class noctavel | wc -l > "
                              "\"$dir/windows-at-start\"\n"
                              "echo $$ > \"$dir/pid\"\n";

// A user's settings file with five thousand entries of their own, so that its save takes a
// while (tens of milliseconds): long enough for a target asked to close before it to see the
// file still unsaved.
const int handAddedEntries = 5000;

QByteArray largeSettings()
{
    QByteArray ini = fileBytes(NOCTAVEL_TEST_DATA "/custom.ini") + "\n[notes]\n";
    for (int i = 0; i < handAddedEntries; ++i)
        ini += "entry" + QByteArray::number(i) + "=a note written by hand\n";
    return ini;
}

} // namespace

class TestE2eLaunch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void programRunsUntilTheBarCloses_data();
    void programRunsUntilTheBarCloses();
    void targetGetsTheUsersEnvironment_data();
    void targetGetsTheUsersEnvironment();
    void quoteInAnExistingNameIsKept();
    void programThatEndedIsLeftAlone();
    void missingProgramChangesNothing();
    void documentGoesToTheDesktopOpener();
    void failureIsSaidAndTheBarStaysUsable_data();
    void failureIsSaidAndTheBarStaysUsable();
    void outputGoesWhereNoctavelsGoes();

private:
    std::unique_ptr<XSession> x;
};

void TestE2eLaunch::initTestCase()
{
    // The targets count the program's windows with xdotool.
    REQUIRE_TOOLS("xdotool");
    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
}

void TestE2eLaunch::programRunsUntilTheBarCloses_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("needsASecond");

    // Asked to close, it says whether noctavel.ini is still the file it found at its start
    // (a hard link keeps that one): the request must come before the save replaces it.
    const QByteArray asked = "asked() {\n"
                             "  if [ \"$dir/noctavel.ini\" -ef \"$dir/ini-at-start\" ]; then\n"
                             "    echo before the save > \"$dir/asked\"\n"
                             "  else\n"
                             "    echo after the save > \"$dir/asked\"\n"
                             "  fi\n"
                             "}\n";
    const QByteArray link = "ln \"$dir/noctavel.ini\" \"$dir/ini-at-start\"\n";
    // Ready once the trap is set; bash runs a trap as soon as a signal interrupts its wait.
    const QByteArray ready = "echo > \"$dir/ready\"\n";
    const QByteArray idle = "while :; do sleep 0.05 & wait $!; done\n";
    QTest::newRow("closes when asked")
        << asked + "trap 'asked; exit 0' TERM\n" + link + ready + idle << true << false;
    // An editor saving its work, or asking whether to: Noctavel waits for it.
    QTest::newRow("needs a second after the request") << asked
            + "trap 'asked; sleep 1; echo saved > \"$dir/work\"; exit 0' TERM\n" + link + ready
            + idle << true << true;
    // An ignored signal stays ignored across exec: only the kill can end this one.
    QTest::newRow("ignores the request") << "trap '' TERM\n" + ready + "exec sleep 1000\n"
                                         << false << false;
}

void TestE2eLaunch::programRunsUntilTheBarCloses()
{
    QFETCH(QByteArray, tail);
    QFETCH(bool, answers);
    QFETCH(bool, needsASecond);

    AppProcess app(*x);
    // Not answered while the target counts the windows: xdotool gives up on a window that
    // closes while it looks.
    app.setCompositorNotice(AppProcess::CompositorNotice::Kept);
    const QString targetDir = app.dir() + "/target dir";
    QVERIFY(QDir().mkpath(targetDir));
    const QString target = writeScript(targetDir + "/my tool.exe", scriptHead + tail);
    const QString ini = targetDir + "/noctavel.ini";
    QVERIFY(writeFile(ini, largeSettings()));

    QVERIFY2(app.start({ target }), qPrintable(app.failure()));
    // The target's settings drive the windows, not the ones beside the executable.
    QCOMPARE(app.barGeometry(), QRect(100, 200, 640, 22));
    QVERIFY(XSession::waitFor([&] { return !readTrimmed(targetDir + "/pid").isEmpty(); }));
    // The bar and the overlay, and where no compositor runs the notice that says so, shown in
    // the same turn of the event loop.
    QVERIFY2(readTrimmed(targetDir + "/windows-at-start").toInt() >= 2,
        readTrimmed(targetDir + "/windows-at-start").constData());
    const qint64 pid = readTrimmed(targetDir + "/pid").toLongLong();
    QVERIFY(processExists(pid));
    QVERIFY(XSession::waitFor([&] { return QFile::exists(targetDir + "/ready"); }));

    x->click(app.closeButton());
    if (needsASecond) {
        // Both windows are gone while the program still finishes its work.
        QVERIFY(XSession::waitFor([&] { return x->windowsOf(app.pid()).isEmpty(); }));
        QVERIFY(!QFile::exists(targetDir + "/work"));
        QVERIFY(processExists(pid));
    }
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    QVERIFY(!processExists(pid));
    if (answers)
        QCOMPARE(readTrimmed(targetDir + "/asked"), QByteArray("before the save"));
    if (needsASecond)
        QCOMPARE(readTrimmed(targetDir + "/work"), QByteArray("saved"));

    // Saved beside the target, every entry of the user's kept.
    const QMap<QString, QString> saved = iniEntriesOfFile(ini);
    QVERIFY(fileBytes(ini).startsWith("\xEF\xBB\xBF"));
    QCOMPARE(storedRegion(saved), QStringLiteral("100,200 640x480"));
    int notes = 0;
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        notes += it.key().startsWith("notes/") && it.value() == "a note written by hand";
    QCOMPARE(notes, handAddedEntries);
}

void TestE2eLaunch::targetGetsTheUsersEnvironment_data()
{
    QTest::addColumn<bool>("document");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<QByteArray>("gl");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("wayland");

    // Null: not set by the user. Noctavel sets QT_XCB_GL_INTEGRATION itself when the user has
    // not, and QT_QPA_PLATFORM under Wayland: neither may reach what it starts.
    const QByteArray unset;
    for (const bool document : { false, true }) {
        const char* kind = document ? "document" : "program";
        QTest::addRow("%s: nothing set by the user", kind)
            << document << false << unset << QByteArray("xcb") << unset;
        QTest::addRow("%s: the user's own choices", kind)
            << document << false << QByteArray("xcb_glx") << QByteArray("xcb") << unset;
        QTest::addRow("%s: under Wayland", kind)
            << document << false << unset << unset << QByteArray("wayland-test");
    }
    QTest::newRow("program given relative to the current directory")
        << false << true << unset << QByteArray("xcb") << unset;
}

void TestE2eLaunch::targetGetsTheUsersEnvironment()
{
    QFETCH(bool, document);
    QFETCH(bool, relative);
    QFETCH(QByteArray, gl);
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, wayland);

    AppProcess app(*x);
    const QStringList names { "QT_XCB_GL_INTEGRATION", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY" };
    const QByteArray values[] = { gl, platform, wayland };
    for (int i = 0; i < names.size(); ++i) {
        if (values[i].isNull())
            app.environment().remove(names.at(i));
        else
            app.environment().insert(names.at(i), QString::fromUtf8(values[i]));
    }
#ifdef NOCTAVEL_SANITIZED
    // The GL driver that Qt loads when the user asks for GLX leaks at its start and is unloaded
    // before the leak check: from the frames a fast unwind records the check cannot tell whose
    // the leak is, a full unwind reaches the GLX library that the suppressions name.
    if (!gl.isNull()) {
        const QString options = app.environment().value("ASAN_OPTIONS");
        app.environment().insert(
            "ASAN_OPTIONS", options + (options.isEmpty() ? "" : ":") + "fast_unwind_on_malloc=0");
    }
#endif

    const QString targetDir = app.dir() + "/target dir";
    QVERIFY(QDir().mkpath(targetDir));
    const QByteArray record = "env > \"" + app.dir().toUtf8()
        + "/env\"\n"
          "pwd -P > \""
        + app.dir().toUtf8() + "/cwd\"\n";
    QString target;
    if (document) {
        // The desktop's opener, replaced by one that reports what it was started with.
        const QString bin = app.dir() + "/bin";
        QVERIFY(QDir().mkpath(bin));
        writeScript(bin + "/xdg-open", "#!/bin/sh\n" + record);
        app.environment().insert("PATH", bin + ":" + app.environment().value("PATH"));
        app.environment().remove("XDG_CURRENT_DESKTOP");
        app.environment().remove("DESKTOP_SESSION");
        target = targetDir + "/notes.txt";
        QVERIFY(writeFile(target, "notes"));
    } else {
        target = writeScript(targetDir + "/tool.exe", "#!/bin/sh\n" + record);
    }

    // Started from the executable's directory, where a relative target is looked for.
    const QString previousCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(relative ? app.dir() : QDir::rootPath()));
    const bool started
        = app.start({ relative ? QDir(app.dir()).relativeFilePath(target) : target });
    QVERIFY(QDir::setCurrent(previousCwd));
    QVERIFY2(started, qPrintable(app.failure()));
    QVERIFY(XSession::waitFor([&] { return !readTrimmed(app.dir() + "/cwd").isEmpty(); }));
    x->click(app.closeButton());
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));

    const QMap<QByteArray, QByteArray> seen = recordedEnvironment(app.dir() + "/env");
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(seen.value(names.at(i).toUtf8()), values[i]);
    QVERIFY(!seen.value("DISPLAY").isEmpty()); // the rest of the environment does arrive
    if (!document) // a program runs in its own folder, as from a file manager
        QCOMPARE(
            QString::fromUtf8(readTrimmed(app.dir() + "/cwd")), QDir(targetDir).canonicalPath());
}

void TestE2eLaunch::quoteInAnExistingNameIsKept()
{
    AppProcess app(*x);
    // Outside Windows a quote is part of a name: the file named is the one to start, never
    // the one its quotes removed would name.
    for (const char* name : { "a\"b.exe", "ab.exe" })
        writeScript(app.dir() + "/" + name, "#!/bin/sh\necho $$ > \"$0.ran\"\n");
    QVERIFY2(app.start({ app.dir() + "/a\"b.exe" }), qPrintable(app.failure()));
    QVERIFY(XSession::waitFor([&] { return QFile::exists(app.dir() + "/a\"b.exe.ran"); }));
    x->click(app.closeButton());
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    QVERIFY(!QFile::exists(app.dir() + "/ab.exe.ran"));
}

void TestE2eLaunch::programThatEndedIsLeftAlone()
{
    AppProcess app(*x);
    const QString target = writeScript(app.dir() + "/quick.EXE", scriptHead + "exit 3\n");
    QVERIFY2(app.start({ target }), qPrintable(app.failure()));
    QVERIFY(XSession::waitFor([&] { return !readTrimmed(app.dir() + "/pid").isEmpty(); }));
    const qint64 pid = readTrimmed(app.dir() + "/pid").toLongLong();
    QVERIFY(XSession::waitFor([&] { return !processExists(pid); }));

    // Nothing to ask or wait for: the bar closes at once, not after the grace for a program
    // that still runs (5 s).
    QElapsedTimer closing;
    closing.start();
    x->click(app.closeButton());
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    QVERIFY2(closing.elapsed() < 4000, qPrintable(QString::number(closing.elapsed())));
    QVERIFY2(!app.output().contains("QProcess"), qPrintable(app.output()));
    QVERIFY(QFile::exists(app.iniPath()));
}

void TestE2eLaunch::missingProgramChangesNothing()
{
    AppProcess app(*x);
    app.writeIni(regionIni(10, 20, 500, 300, false));
    QVERIFY2(app.start({ app.dir() + "/not there.exe" }), qPrintable(app.failure()));
    QCOMPARE(app.barGeometry(), QRect(10, 20, 500, 22));
    x->click(app.closeButton());
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    QCOMPARE(iniEntriesOfFile(app.iniPath()).value("wdgtX"), QStringLiteral("10"));
}

void TestE2eLaunch::documentGoesToTheDesktopOpener()
{
    AppProcess app(*x);
    // The desktop's opener, replaced by one that records what it was asked to open.
    const QString bin = app.dir() + "/bin";
    QVERIFY(QDir().mkpath(bin));
    writeScript(bin + "/xdg-open",
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + app.dir().toUtf8() + "/opened\"\n");
    app.environment().insert("PATH", bin + ":" + app.environment().value("PATH"));
    app.environment().remove("XDG_CURRENT_DESKTOP");
    app.environment().remove("DESKTOP_SESSION");

    // An executable document: opening must not run it.
    const QString document = writeScript(
        app.dir() + "/report #1 at 50% ?.txt", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
    QVERIFY2(app.start({ "\"" + document + "\"" }), qPrintable(app.failure()));
    QVERIFY(XSession::waitFor([&] { return !readTrimmed(app.dir() + "/opened").isEmpty(); }));
    const QUrl opened(QString::fromUtf8(readTrimmed(app.dir() + "/opened")));
    QVERIFY(opened.isLocalFile());
    QCOMPARE(opened.toLocalFile(), document);

    x->click(app.closeButton());
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    QVERIFY(!QFile::exists(app.dir() + "/ran"));
}

void TestE2eLaunch::failureIsSaidAndTheBarStaysUsable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("failure");

    // A null content: no file at all.
    QTest::newRow("program without the execute bit")
        << "tool.exe" << QByteArray("#!/bin/sh\n") << "Cannot start %1: Permission denied";
    QTest::newRow("missing program")
        << "gone.exe" << QByteArray() << "Cannot start %1: No such file or directory";
    QTest::newRow("document the opener fails on")
        << "notes.odt" << QByteArray("notes")
        << "Cannot open %1: xdg-open failed with exit code 4 (the action failed)";
}

void TestE2eLaunch::failureIsSaidAndTheBarStaysUsable()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, failure);

    AppProcess app(*x);
    app.writeIni(regionIni(100, 200, 1400, 400, true));
    // The desktop's opener, replaced by one that fails as xdg-open fails.
    const QString bin = app.dir() + "/bin";
    QVERIFY(QDir().mkpath(bin));
    writeScript(bin + "/xdg-open", "#!/bin/sh\necho \"xdg-open: the action failed\" >&2\nexit 4\n");
    app.environment().insert("PATH", bin + ":" + app.environment().value("PATH"));
    app.environment().remove("XDG_CURRENT_DESKTOP");
    app.environment().remove("DESKTOP_SESSION");
    const QString target = app.dir() + "/" + name;
    // Written without the execute bit, which even root needs to run a file.
    if (!content.isNull())
        QVERIFY(writeFile(target, content));

    QVERIFY2(app.start({ target }), qPrintable(app.failure()));
    XWindow box = 0;
    QVERIFY2(XSession::waitFor([&] { return (box = app.windowTitled("Noctavel")) != 0; }),
        "no message box");
    // Right below the bar, and nothing waits for it: the bar's close button still works.
    QCOMPARE(x->geometry(box).top(), app.barGeometry().bottom() + 1);
    QVERIFY(x->geometry(box).left() > app.barGeometry().left());
    x->click(app.closeButton());
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    const QString message = failure.arg(target);
    QVERIFY2(app.output().split('\n').contains(message), qPrintable(app.output()));
    QCOMPARE(app.output().count(message), 1);
}

// A target that writes without end must neither grow Noctavel nor wait for it: its output goes
// where Noctavel's own goes (here a file, as a desktop session's log), never through Noctavel.
void TestE2eLaunch::outputGoesWhereNoctavelsGoes()
{
    AppProcess app(*x);
    const QString log = app.dir() + "/session.log";
    app.writeOutputTo(log);
    const qint64 perStream = 200 * 1000 * 1000;
    const QByteArray size = QByteArray::number(perStream);
    const QString target = writeScript(app.dir() + "/chatty.exe",
        "#!/bin/sh\n"
        "dir=$(dirname \"$0\")\n"
        "echo > \"$dir/ready\"\n"
        "while [ ! -e \"$dir/go\" ]; do sleep 0.02; done\n"
        "start=$(date +%s%N)\n"
        "yes 'a line on the standard output' | head -c "
            + size
            + "\n"
              "echo 'the end of the standard output'\n"
              "yes 'a line on the error output' | head -c "
            + size
            + " >&2\n"
              "echo 'the end of the error output' >&2\n"
              "echo $(( ($(date +%s%N) - start) / 1000000 )) > \"$dir/written\"\n");
    QVERIFY2(app.start({ target }), qPrintable(app.failure()));
    QVERIFY(XSession::waitFor([&] { return QFile::exists(app.dir() + "/ready"); }));

    // The peak from here on: resetting VmHWM (clear_refs 5) leaves it at the current size.
    const QString proc = QStringLiteral("/proc/%1/").arg(app.pid());
    QFile clear(proc + "clear_refs");
    QVERIFY2(
        clear.open(QIODevice::WriteOnly) && clear.write("5") == 1, qPrintable(clear.errorString()));
    clear.close();
    const auto statusKb = [&](const char* field) {
        for (const QByteArray& line : fileBytes(proc + "status").split('\n')) {
            if (line.startsWith(field))
                return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
        }
        return -1LL;
    };
    const qint64 before = statusKb("VmRSS:");
    QVERIFY(before > 0);
    QVERIFY(writeFile(app.dir() + "/go", ""));
    QVERIFY2(
        XSession::waitFor([&] { return !readTrimmed(app.dir() + "/written").isEmpty(); }, 120000),
        "the target never finished writing");
    const qint64 peak = statusKb("VmHWM:");
    const qint64 writtenMs = readTrimmed(app.dir() + "/written").toLongLong();
    qInfo("Noctavel at %lld kB grew by %lld kB at most while its target wrote %lld MB in %lld ms",
        before, peak - before, 2 * perStream / 1000000, writtenMs);
    QVERIFY2(peak - before < 10 * 1024, qPrintable(QString::number(peak - before)));
    QVERIFY2(writtenMs < 60000, qPrintable(QString::number(writtenMs)));

    x->click(app.closeButton());
    QVERIFY(app.waitForCleanExit());
    // Both streams arrived whole, each with its last line.
    QFile output(log);
    QVERIFY(output.open(QIODevice::ReadOnly));
    QVERIFY2(output.size() >= 2 * perStream, qPrintable(QString::number(output.size())));
    bool outputEnds = false;
    bool errorsEnd = false;
    QByteArray carried;
    while (!output.atEnd()) {
        const QByteArray window = carried + output.read(1 << 20);
        outputEnds = outputEnds || window.contains("the end of the standard output\n");
        errorsEnd = errorsEnd || window.contains("the end of the error output\n");
        carried = window.right(64);
    }
    QVERIFY(outputEnds);
    QVERIFY(errorsEnd);
}

QTEST_GUILESS_MAIN(TestE2eLaunch)
#include "tst_e2e_launch.moc"
