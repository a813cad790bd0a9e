// A target on the command line, through the real executable: started or opened once the
// windows are up, its settings kept beside it, and ended when the bar closes.

#include "appprocess.h"
#include "inientries.h"
#include "xsession.h"

#include <QDir>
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

// Writes its pid and how many Noctavel windows were visible when it started.
const QByteArray scriptHead = "#!/bin/bash\n"
                              "dir=$(dirname \"$0\")\n"
                              "xdotool search --onlyvisible --class noctavel | wc -l > "
                              "\"$dir/windows-at-start\"\n"
                              "echo $$ > \"$dir/pid\"\n";

} // namespace

class TestE2eLaunch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void programRunsUntilTheBarCloses_data();
    void programRunsUntilTheBarCloses();
    void programThatEndedIsLeftAlone();
    void missingProgramChangesNothing();
    void documentGoesToTheDesktopOpener();

private:
    std::unique_ptr<XSession> x;
};

void TestE2eLaunch::initTestCase()
{
    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
}

void TestE2eLaunch::programRunsUntilTheBarCloses_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("seesTerminate");

    // bash runs a trap as soon as a signal interrupts its wait.
    QTest::newRow("closes when asked")
        << QByteArray("trap 'echo terminated > \"$dir/terminated\"; exit 0' TERM\n"
                      "while :; do sleep 0.05 & wait $!; done\n")
        << true;
    // An ignored signal stays ignored across exec: only the kill can end this one.
    QTest::newRow("ignores the request") << QByteArray("trap '' TERM\nexec sleep 1000\n") << false;
}

void TestE2eLaunch::programRunsUntilTheBarCloses()
{
    QFETCH(QByteArray, tail);
    QFETCH(bool, seesTerminate);

    AppProcess app(*x);
    const QString targetDir = app.dir() + "/target dir";
    QVERIFY(QDir().mkpath(targetDir));
    const QString target = writeScript(targetDir + "/my tool.exe", scriptHead + tail);
    // The request to close must come before the save. Here the save is long (yesterday's file,
    // 3000 backup generations to move up), so a script asked before it has ample time to say
    // so before the kill that follows the save.
    const QString ini = targetDir + "/noctavel.ini";
    QVERIFY(writeFile(
        ini, fileBytes(NOCTAVEL_TEST_DATA "/custom.ini").replace("backupcnt=7", "backupcnt=3000")));
    const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
    for (int k = 1; k < 3000; ++k)
        QVERIFY(writeFile(ini + ".bak" + QString::number(k), "old"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.setFileTime(yesterday, QFileDevice::FileModificationTime));
    file.close();

    QVERIFY2(app.start({ target }), qPrintable(app.failure()));
    // The target's settings drive the windows, not the ones beside the executable.
    QCOMPARE(app.barGeometry(), QRect(100, 200, 640, 22));
    QVERIFY(XSession::waitFor([&] { return !readTrimmed(targetDir + "/pid").isEmpty(); }));
    QCOMPARE(readTrimmed(targetDir + "/windows-at-start"), QByteArray("2"));
    const qint64 pid = readTrimmed(targetDir + "/pid").toLongLong();
    QVERIFY(processExists(pid));

    x->click(app.closeButton());
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    QVERIFY(!processExists(pid));
    if (seesTerminate)
        QCOMPARE(readTrimmed(targetDir + "/terminated"), QByteArray("terminated"));

    QVERIFY(fileBytes(targetDir + "/noctavel.ini").startsWith("\xEF\xBB\xBF"));
    QCOMPARE(iniEntriesOfFile(ini).value("backupcnt"), "3000");
    QVERIFY(QFile::exists(ini + ".bak3000")); // the long rotation did run
    QVERIFY(!QFile::exists(app.iniPath()));
}

void TestE2eLaunch::programThatEndedIsLeftAlone()
{
    AppProcess app(*x);
    const QString target = writeScript(app.dir() + "/quick.EXE", scriptHead + "exit 3\n");
    QVERIFY2(app.start({ target }), qPrintable(app.failure()));
    QVERIFY(XSession::waitFor([&] { return !readTrimmed(app.dir() + "/pid").isEmpty(); }));
    const qint64 pid = readTrimmed(app.dir() + "/pid").toLongLong();
    QVERIFY(XSession::waitFor([&] { return !processExists(pid); }));
    QTest::qWait(200);

    x->click(app.closeButton());
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    QVERIFY2(!app.output().contains("still running"), qPrintable(app.output()));
    QVERIFY(QFile::exists(app.iniPath()));
}

void TestE2eLaunch::missingProgramChangesNothing()
{
    AppProcess app(*x);
    app.writeIni("[General]\nwdgtX=10\nwdgtY=20\nwdgtW=500\nwdgtH=300\n");
    QVERIFY2(app.start({ app.dir() + "/not there.exe" }), qPrintable(app.failure()));
    QCOMPARE(app.barGeometry(), QRect(10, 20, 500, 22));
    QTest::qWait(200);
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

QTEST_GUILESS_MAIN(TestE2eLaunch)
#include "tst_e2e_launch.moc"
