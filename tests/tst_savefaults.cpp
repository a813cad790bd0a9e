// Saves that cannot write: on a disk that fills up at any step, or that cannot be written at
// all, noctavel.ini and every backup either stay as they were, byte for byte and with their
// times, or land whole; nothing else is left beside them, and the failure is reported.

#include "inientries.h"
#include "settings/appsettings.h"
#include "tmpfsdir.h"
#include "windows/noctavelmain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

const qint64 page = 4096;
const int handAddedEntries = 250;

QDateTime daysAgo(int days)
{
    return QDateTime(QDate::currentDate().addDays(-days), QTime(12, 0));
}

bool writeAged(const QString& path, const QByteArray& bytes, int age)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
        && file.setFileTime(daysAgo(age), QFileDevice::FileModificationTime);
}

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

bool hasFailure(const AppSettings::SaveResult& result, AppSettings::SaveFailure::Step step)
{
    for (const AppSettings::SaveFailure& failure : result) {
        if (failure.step == step)
            return true;
    }
    return false;
}

// A tmpfs of 24 pages holding a settings file of three pages (250 entries the user added by
// hand), written yesterday, and three backup generations of the days before: the next save
// rotates them.
struct FullDisk
{
    FullDisk()
        : disk(96 * 1024)
    {
        if (!disk.isMounted())
            return;
        QByteArray ini = fileBytes(NOCTAVEL_TEST_DATA "/defaults.ini") + "\n[notes]\n";
        for (int i = 1; i <= handAddedEntries; ++i)
            ini += QStringLiteral("entry%1=written by hand, line %1 of %2\n")
                       .arg(i, 3, 10, QLatin1Char('0'))
                       .arg(handAddedEntries)
                       .toUtf8();
        ready = ini.size() > 2 * page && writeAged(iniPath(), ini, 1);
        for (int k = 1; k <= 3; ++k)
            ready = ready
                && writeAged(iniPath() + ".bak" + QString::number(k),
                    "[General]\nwdgtX=" + QByteArray::number(k) + "\n", 1 + k);
    }

    QString iniPath() const { return disk.filePath("noctavel.ini"); }
    QStringList backups() const
    {
        return { iniPath() + ".bak1", iniPath() + ".bak2", iniPath() + ".bak3" };
    }
    QStringList backupStates() const
    {
        QStringList states;
        for (const QString& backup : backups())
            states << state(backup);
        return states;
    }

    TmpfsDir disk;
    bool ready = false;
};

} // namespace

class TestSaveFaults : public QObject
{
    Q_OBJECT

private slots:
    void fullDisk_data();
    void fullDisk();
    void barWarnsWhenItsSaveFails();
};

void TestSaveFaults::fullDisk_data()
{
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<bool>("readOnly");

    QTest::newRow("0 bytes free") << qint64(0) << false;
    QTest::newRow("1 page free") << page << false;
    // Every step of the save in turn finds the disk full, up to room for all of them.
    for (int pages = 2; pages <= 14; ++pages)
        QTest::addRow("%d pages free", pages) << pages * page << false;
    QTest::newRow("read-only file system") << 16 * page << true;
}

void TestSaveFaults::fullDisk()
{
    QFETCH(qint64, freeBytes);
    QFETCH(bool, readOnly);

    FullDisk fixture;
    if (!fixture.disk.isMounted())
        QSKIP(qPrintable(fixture.disk.failure()));
    QVERIFY(fixture.ready);
    AppSettings& settings = AppSettings::instance();
    settings.load(fixture.disk.path());
    settings.wdgtX = 1234;
    QVERIFY(fixture.disk.fillLeaving(freeBytes));
    if (readOnly)
        QVERIFY(fixture.disk.remountReadOnly());

    const QString iniBefore = state(fixture.iniPath());
    const QStringList backupsBefore = fixture.backupStates();
    // What a whole rotation leaves: the INI file as generation 1, each generation one up.
    const QStringList backupsRotated { iniBefore, backupsBefore.at(0), backupsBefore.at(1) };
    const QStringList names = entriesOf(fixture.disk.path());
    const QMap<QString, QString> entriesBefore = iniEntriesOfFile(fixture.iniPath());

    const AppSettings::SaveResult result = settings.save();

    QStringList reasons;
    for (const AppSettings::SaveFailure& failure : result)
        reasons << failure.message();
    const QString why = reasons.join(QLatin1Char('\n'));

    const QStringList backupsAfter = fixture.backupStates();
    QVERIFY2(backupsAfter == backupsBefore || backupsAfter == backupsRotated,
        qPrintable(backupsAfter.join('\n')));
    QCOMPARE(backupsAfter == backupsBefore, hasFailure(result, AppSettings::SaveFailure::Backup));

    const bool iniKept = state(fixture.iniPath()) == iniBefore;
    QCOMPARE(iniKept,
        hasFailure(result, AppSettings::SaveFailure::Write)
            || hasFailure(result, AppSettings::SaveFailure::Rewrite));
    if (!iniKept) {
        const QByteArray bytes = fileBytes(fixture.iniPath());
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QMap<QString, QString> expected = entriesBefore;
        expected.insert("wdgtX", "1234");
        QCOMPARE(iniEntries(bytes), expected);
    }
    QCOMPARE(entriesOf(fixture.disk.path()), names);

    if (freeBytes <= page || readOnly) {
        // Too little room (or none) for anything: all stays, and the save says so.
        QVERIFY(iniKept);
        QCOMPARE(backupsAfter, backupsBefore);
        QVERIFY2(reasons.size() == 2, qPrintable(why));
        const QString reason = readOnly ? "Read-only file system" : "No space left on device";
        QVERIFY2(reasons.at(0).startsWith("Cannot back up the settings to "
                     + QDir::toNativeSeparators(fixture.iniPath() + ".bak1") + ": " + reason),
            qPrintable(why));
        QVERIFY2(reasons.at(1).startsWith("Cannot write the settings to "
                     + QDir::toNativeSeparators(fixture.iniPath()) + ": " + reason),
            qPrintable(why));
    }
    if (freeBytes >= 14 * page && !readOnly)
        QVERIFY2(result.isEmpty() && !iniKept, qPrintable(why)); // room enough for all
}

void TestSaveFaults::barWarnsWhenItsSaveFails()
{
    FullDisk fixture;
    if (!fixture.disk.isMounted())
        QSKIP(qPrintable(fixture.disk.failure()));
    QVERIFY(fixture.ready);
    AppSettings::instance().load(fixture.disk.path());
    auto bar = std::make_unique<NoctavelMain>(AppSettings::instance(), QString());
    bar->show();
    QVERIFY(fixture.disk.fillLeaving(0));

    const QString ini = QRegularExpression::escape(QDir::toNativeSeparators(fixture.iniPath()));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            "^Cannot back up the settings to " + ini + "\\.bak1: No space left on device$"));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^Cannot write the settings to " + ini + ": No space left on device$"));
    bar.reset();
}

QTEST_MAIN(TestSaveFaults)
#include "tst_savefaults.moc"
