// Copies of Noctavel saving one settings file at once: two targets in one folder, or Noctavel
// started twice, ended in the same instant by a logout. Their saves take turns through a lock
// beside the file, so the day gets one backup, every older generation moves up once, and the
// file is one whole save. A lock held too long fails the save, which then changes nothing; the
// lock of a holder that has died is taken over.

#include "inientries.h"
#include "settingsversion.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// A file's bytes and time.
QString state(const QString& path)
{
    if (!QFileInfo::exists(path))
        return QStringLiteral("(none)");
    return QString::fromLatin1(fileBytes(path).toHex()) + QLatin1Char(' ')
        + QFileInfo(path).lastModified().toString(Qt::ISODateWithMs);
}

QStringList entriesOf(const QString& dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// In dir: noctavel.ini written yesterday, with entries the user added, and generations 1 to 3
// of the three days before, so that the day's first save rotates them.
bool writeFixture(const QString& dir)
{
    QByteArray ini = fileBytes(NOCTAVEL_TEST_DATA "/defaults.ini") + "\n[notes]\n";
    for (int i = 1; i <= 100; ++i)
        ini += "note" + QByteArray::number(i) + "=added by hand, number " + QByteArray::number(i)
            + "\n";
    bool written = writeAged(dir + "/noctavel.ini", ini, 1);
    for (int k = 1; k <= 3; ++k)
        written = written
            && writeAged(dir + "/noctavel.ini.bak" + QString::number(k),
                "[General]\nwdgtX=" + QByteArray::number(k) + "\n", 1 + k);
    return written;
}

struct HelperResult
{
    bool exitedCleanly = false;
    QString warnings;
};

// The save helper, with its warnings on its standard error (a console program under Wine
// would send them to the debugger output).
void startHelper(QProcess& helper, const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_FORCE_STDERR_LOGGING", "1");
    helper.setProcessEnvironment(env);
    helper.start(SETTINGS_SAVE_HELPER, arguments);
}

HelperResult runHelper(QProcess& helper)
{
    HelperResult result;
    result.exitedCleanly = helper.waitForFinished(60000)
        && helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;
    result.warnings = QString::fromLocal8Bit(helper.readAllStandardError()).trimmed();
    return result;
}

} // namespace

class TestConcurrentSaves : public QObject
{
    Q_OBJECT

private slots:
    void fourSavesAtOnceRotateOnce();
    void lockHeldElsewhereFailsTheSave();
    void lockOfADeadHolderIsTakenOver_data();
    void lockOfADeadHolderIsTakenOver();
};

// Started together and released in the same instant, round after round: without the lock two
// or three of them would rotate the backups, and generations 2 and 3 would end up holding
// yesterday's file.
void TestConcurrentSaves::fourSavesAtOnceRotateOnce()
{
    constexpr int rounds = 10;
    constexpr int copies = 4;
    for (int round = 1; round <= rounds; ++round) {
        QTemporaryDir dir;
        QVERIFY(writeFixture(dir.path()));
        const QString ini = dir.filePath("noctavel.ini");
        const QStringList before
            = { state(ini), state(ini + ".bak1"), state(ini + ".bak2"), state(ini + ".bak3") };

        std::vector<std::unique_ptr<QProcess>> helpers;
        QList<int> versions;
        for (int copy = 1; copy <= copies; ++copy) {
            versions << round * 100 + copy;
            helpers.push_back(std::make_unique<QProcess>());
            startHelper(
                *helpers.back(), { "--at-once", dir.path(), QString::number(versions.last()) });
        }
        for (const auto& helper : helpers) {
            QVERIFY(QTest::qWaitFor([&] { return helper->canReadLine(); }, 30000));
            QCOMPARE(helper->readLine().trimmed(), QByteArray("ready"));
        }
        // Written through at once: QProcess would otherwise write each one while waiting for
        // that process to end.
        for (const auto& helper : helpers) {
            helper->write("go\n");
            QVERIFY(helper->waitForBytesWritten(10000));
        }
        for (const auto& helper : helpers) {
            const HelperResult result = runHelper(*helper);
            QVERIFY2(
                result.exitedCleanly && result.warnings.isEmpty(), qPrintable(result.warnings));
        }

        const QString where = QStringLiteral("round %1").arg(round);
        QCOMPARE(entriesOf(dir.path()),
            QStringList(
                { "noctavel.ini", "noctavel.ini.bak1", "noctavel.ini.bak2", "noctavel.ini.bak3" }));
        QVERIFY2(state(ini + ".bak1") == before.at(0), qPrintable(where));
        QVERIFY2(state(ini + ".bak2") == before.at(1), qPrintable(where));
        QVERIFY2(state(ini + ".bak3") == before.at(2), qPrintable(where));
        // One save whole, the last to take its turn, on top of what the user added.
        const QMap<QString, QString> entries = iniEntriesOfFile(ini);
        QVERIFY(fileBytes(ini).startsWith("\xEF\xBB\xBF"));
        QVERIFY2(versions.contains(settingsVersionOf(entries)), qPrintable(where));
        QCOMPARE(entries.value("notes/note100"), QStringLiteral("added by hand, number 100"));
    }
}

// A save that never gets its turn (another process holds the lock, stuck on a hung disk, say)
// gives up after a few seconds: it changes nothing and says who holds the lock.
void TestConcurrentSaves::lockHeldElsewhereFailsTheSave()
{
    QTemporaryDir dir;
    QVERIFY(writeFixture(dir.path()));
    QLockFile holder(dir.filePath("noctavel.ini.lock"));
    QVERIFY(holder.tryLock());
    const QStringList before = entriesOf(dir.path());
    QStringList states;
    for (const QString& name : before)
        states << state(dir.filePath(name));

    QProcess helper;
    startHelper(helper, { dir.path() });
    const HelperResult result = runHelper(helper);

    QVERIFY(result.exitedCleanly);
    const QString lock = QDir::toNativeSeparators(dir.filePath("noctavel.ini.lock"));
    QVERIFY2(result.warnings.startsWith(
                 "Cannot take the lock " + lock + ", so the settings were not saved: held by ")
            && result.warnings.endsWith(QStringLiteral(" (process %1) for more than 5 seconds")
                                            .arg(QCoreApplication::applicationPid())),
        qPrintable(result.warnings));
    QCOMPARE(entriesOf(dir.path()), before);
    QStringList after;
    for (const QString& name : before)
        after << state(dir.filePath(name));
    QCOMPARE(after, states);
}

void TestConcurrentSaves::lockOfADeadHolderIsTakenOver_data()
{
    QTest::addColumn<bool>("pidWritten");
    QTest::newRow("its holder ended after writing its process id") << true;
    QTest::newRow("its holder was killed before writing anything") << false;
}

void TestConcurrentSaves::lockOfADeadHolderIsTakenOver()
{
    QFETCH(bool, pidWritten);

    QTemporaryDir dir;
    QVERIFY(writeFixture(dir.path()));
    QByteArray content;
    if (pidWritten) {
        // What QLockFile writes, for a process that has ended.
        QProcess ended;
        startHelper(ended, {});
        QVERIFY(ended.waitForFinished(30000));
        QLockFile probe(dir.filePath("probe.lock"));
        QVERIFY(probe.tryLock());
        content = fileBytes(dir.filePath("probe.lock"));
        probe.unlock();
        content = QByteArray::number(ended.processId()) + content.mid(content.indexOf('\n'));
    }
    QFile lock(dir.filePath("noctavel.ini.lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly) && lock.write(content) == content.size());
    lock.close();

    QProcess helper;
    startHelper(helper, { dir.path() });
    const HelperResult result = runHelper(helper);

    QVERIFY2(result.exitedCleanly && result.warnings.isEmpty(), qPrintable(result.warnings));
    QCOMPARE(iniEntriesOfFile(dir.filePath("noctavel.ini")).value("wdgtX"), QStringLiteral("801"));
    QCOMPARE(entriesOf(dir.path()),
        QStringList(
            { "noctavel.ini", "noctavel.ini.bak1", "noctavel.ini.bak2", "noctavel.ini.bak3" }));
}

QTEST_GUILESS_MAIN(TestConcurrentSaves)
#include "tst_concurrentsaves.moc"
