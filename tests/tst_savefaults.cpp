// Saves that cannot complete: a disk that fills up at any step or cannot be written at all, a
// backup the user has protected, a full temporary folder. Each one ends one of two ways: the
// settings file and every backup as they were, byte for byte and with their times, and a
// failure that names the file and the system's reason; or the new file whole, its backups moved
// up a generation, and no failure. Nothing else is left beside them.

#include "inientries.h"
#include "lockedfile.h"
#include "settings/appsettings.h"
#include "tmpfsdir.h"
#include "windows/noctavelmain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#endif

namespace {

const qint64 page = 4096;
const int handAddedEntries = 250;

// A file's bytes and time, to tell "as it was" from anything else.
QString state(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("(none)");
    return QString::fromUtf8(fileBytes(path).toHex()) + QLatin1Char(' ')
        + info.lastModified().toString(Qt::ISODateWithMs);
}

QStringList entriesOf(const QString& dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QString messages(const AppSettings::SaveResult& result)
{
    QStringList lines;
    for (const AppSettings::SaveFailure& failure : result)
        lines << failure.message();
    return lines.join(QLatin1Char('\n'));
}

// In dir: a settings file of three pages (250 entries the user added by hand) written
// yesterday, or none, and three backup generations of the days before, so that the next save
// rotates them. Filled in before a save, it checks the outcome after it.
struct Generations
{
    Generations(const QString& dir, bool withIni)
        : ini(dir + QStringLiteral("/noctavel.ini"))
    {
        QByteArray bytes = fileBytes(NOCTAVEL_TEST_DATA "/defaults.ini") + "\n[notes]\n";
        for (int i = 1; i <= handAddedEntries; ++i)
            bytes += QStringLiteral("entry%1=written by hand, line %1 of %2\n")
                         .arg(i, 3, 10, QLatin1Char('0'))
                         .arg(handAddedEntries)
                         .toUtf8();
        ready = bytes.size() > 2 * page && (!withIni || writeAged(ini, bytes, 1));
        for (int k = 1; k <= 3; ++k)
            ready = ready
                && writeAged(
                    generation(k), "[General]\nwdgtX=" + QByteArray::number(k) + "\n", 1 + k);
    }

    QString generation(int k) const { return ini + QStringLiteral(".bak%1").arg(k); }
    QStringList states() const
    {
        return { state(ini), state(generation(1)), state(generation(2)), state(generation(3)) };
    }

    // Taken just before the save.
    void remember()
    {
        before = states();
        names = entriesOf(QFileInfo(ini).path());
        entries = iniEntriesOfFile(ini);
    }

    // The outcome rule; true when everything stayed as it was.
    void verify(const AppSettings::SaveResult& result, int wdgtX, bool* kept) const
    {
        const QString why = messages(result);
        const QStringList after = states();
        const bool iniExisted = before.at(0) != QLatin1String("(none)");
        *kept = after == before;
        if (*kept) {
            QVERIFY2(!result.isEmpty(), "nothing was saved and nothing was said");
        } else {
            QVERIFY2(result.isEmpty(), qPrintable(why));
            // Every generation one up, the last one gone; yesterday's file is generation 1.
            const QString none = QStringLiteral("(none)");
            QCOMPARE(after.mid(1),
                QStringList({ iniExisted ? before.at(0) : none, before.at(1), before.at(2) }));
            const QByteArray bytes = fileBytes(ini);
            QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
            QMap<QString, QString> expected = entries;
            if (!iniExisted)
                expected = iniEntries(fileBytes(NOCTAVEL_TEST_DATA "/defaults.ini"));
            expected.insert("wdgtX", QString::number(wdgtX));
            QCOMPARE(iniEntries(bytes), expected);
        }
        QStringList namesAfter = names;
        if (!iniExisted && !*kept) {
            namesAfter.removeOne("noctavel.ini.bak1");
            namesAfter << "noctavel.ini";
            namesAfter.sort();
        }
        QCOMPARE(entriesOf(QFileInfo(ini).path()), namesAfter);
    }

    QString ini;
    bool ready = false;
    QStringList before;
    QStringList names;
    QMap<QString, QString> entries;
};

// The failures' files all lie in dir and each one ends with the reason.
void verifyNamedWithReason(
    const AppSettings::SaveResult& result, const QString& dir, const QString& reason)
{
    QVERIFY(!result.isEmpty());
    for (const AppSettings::SaveFailure& failure : result) {
        QVERIFY2(failure.file.startsWith(dir), qPrintable(failure.message()));
        QVERIFY2(failure.message().endsWith(": " + reason), qPrintable(failure.message()));
    }
}

} // namespace

class TestSaveFaults : public QObject
{
    Q_OBJECT

private slots:
    void fullDisk_data();
    void fullDisk();
    void protectedGeneration_data();
    void protectedGeneration();
    void fullWorkingFolder();
    void barWarnsWhenItsSaveFails();
};

void TestSaveFaults::fullDisk_data()
{
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("withIni");

    QTest::newRow("0 bytes free") << qint64(0) << false << true;
    QTest::newRow("1 page free") << page << false << true;
    // Every step of the save in turn finds the disk full, up to room for all of them.
    for (int pages = 2; pages <= 14; ++pages)
        QTest::addRow("%d pages free", pages) << pages * page << false << true;
    QTest::newRow("read-only file system") << 16 * page << true << true;
    // Without a settings file the generations move up on a save, but not on one that fails.
    QTest::newRow("no settings file, 0 bytes free") << qint64(0) << false << false;
    QTest::newRow("no settings file, read-only") << 16 * page << true << false;
    QTest::newRow("no settings file, room enough") << 14 * page << false << false;
}

void TestSaveFaults::fullDisk()
{
    QFETCH(qint64, freeBytes);
    QFETCH(bool, readOnly);
    QFETCH(bool, withIni);

    TmpfsDir disk(96 * 1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.failure()));
    Generations files(disk.path(), withIni);
    QVERIFY(files.ready);
    AppSettings settings;
    settings.load(disk.path());
    settings.wdgtX = 1234;
    QVERIFY(disk.fillLeaving(freeBytes));
    if (readOnly)
        QVERIFY(disk.remountReadOnly());
    files.remember();

    const AppSettings::SaveResult result = settings.save();

    bool kept = false;
    files.verify(result, 1234, &kept);
    if (kept)
        verifyNamedWithReason(result, disk.path(),
            readOnly ? QStringLiteral("Read-only file system")
                     : QStringLiteral("No space left on device"));
    if (freeBytes <= page || readOnly)
        QVERIFY2(kept && result.size() == 1, qPrintable(messages(result)));
    if (freeBytes >= 14 * page && !readOnly)
        QVERIFY2(!kept, qPrintable(messages(result))); // room enough for all
}

// A backup protected against change: the rotation must move it or drop it, cannot, and so
// stops before it has lost anything, saying which file and why.
void TestSaveFaults::protectedGeneration_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("reason");

#ifdef Q_OS_WIN
    // A read-only file may be renamed there, so the newest backup moves up as it is; the oldest
    // cannot be removed.
    QTest::newRow("read-only generation 1 moves up") << 1 << false << QString();
    QTest::newRow("read-only generation 3 stops the rotation")
        << 3 << true << qt_error_string(ERROR_ACCESS_DENIED);
#else
    const QString reason = QString::fromLocal8Bit(strerror(EPERM));
    QTest::newRow("immutable generation 1 stops the rotation") << 1 << true << reason;
    QTest::newRow("immutable generation 3 stops the rotation") << 3 << true << reason;
#endif
}

void TestSaveFaults::protectedGeneration()
{
    QFETCH(int, generation);
    QFETCH(bool, kept);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    Generations files(dir.path(), true);
    QVERIFY(files.ready);
    AppSettings settings;
    settings.load(dir.path());
    settings.wdgtX = 4321;
    std::unique_ptr<LockedFile> lock(new LockedFile(files.generation(generation)));
    if (!lock->isLocked())
        QSKIP(qPrintable(lock->failure()));
    files.remember();

    const AppSettings::SaveResult result = settings.save();
    lock.reset();

    bool wasKept = false;
    files.verify(result, 4321, &wasKept);
    QCOMPARE(wasKept, kept);
    if (kept) {
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.first().step, AppSettings::SaveFailure::Rotate);
        QCOMPARE(result.first().file, files.generation(generation));
        QCOMPARE(result.first().reason, reason);
    } else {
        QVERIFY(QFile::setPermissions(files.generation(generation + 1),
            QFile::ReadOwner | QFile::WriteOwner)); // so that the folder can go
    }
}

// The settings writer works in the temporary folder: when that is full, nothing changes beside
// the settings and the save says where and why.
void TestSaveFaults::fullWorkingFolder()
{
    TmpfsDir work(64 * 1024);
    if (!work.isMounted())
        QSKIP(qPrintable(work.failure()));
    QTemporaryDir dir;
    Generations files(dir.path(), true);
    QVERIFY(files.ready);
    AppSettings settings;
    settings.load(dir.path());
    QVERIFY(work.fillLeaving(0));
    files.remember();

    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(work.path()));
    const AppSettings::SaveResult result = settings.save();
    qputenv("TMPDIR", tmpdir);

    bool kept = false;
    files.verify(result, 800, &kept);
    QVERIFY(kept);
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.first().file, files.ini);
    QVERIFY2(result.first().reason.contains(work.path())
            && result.first().reason.endsWith(": No space left on device"),
        qPrintable(result.first().message()));
}

void TestSaveFaults::barWarnsWhenItsSaveFails()
{
    TmpfsDir disk(96 * 1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.failure()));
    Generations files(disk.path(), true);
    QVERIFY(files.ready);
    AppSettings settings;
    settings.load(disk.path());
    auto bar = std::make_unique<NoctavelMain>(settings, QString());
    bar->show();
    QVERIFY(disk.fillLeaving(page)); // room for the lock, not for the settings

    const QString ini = QRegularExpression::escape(QDir::toNativeSeparators(files.ini));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            "^Cannot back up the settings to " + ini + "\\.bak1: No space left on device$"));
    bar.reset();
}

QTEST_MAIN(TestSaveFaults)
#include "tst_savefaults.moc"
