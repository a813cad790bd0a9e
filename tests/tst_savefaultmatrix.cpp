// The real save (settings_save_helper) with a fault at each file-system call it makes in the
// settings folder, the calls of its lock included, one call and one fault per row. A clean run
// under the preloaded fsfaults library lists the calls; then each one in turn fails with every
// error that fits it, is followed by a SIGKILL, moves half its bytes (reads and writes), or
// finds the disk full from there on. Every row ends as the save promises: everything as it was
// (bytes, times and permissions of the settings file and every backup, nothing else in the
// folder) with a warning that names the file and the system's reason; or the new file whole,
// yesterday's file as generation 1 with its bytes, time and permissions, each older generation
// one up, and nothing else in the folder. A kill loses no version, and the next save removes
// what it left and moves each generation up once in all, never twice.

#include "inientries.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

const char* const iniName = "noctavel.ini";
const char* const lockName = "noctavel.ini.lock";
// The record of the backups' moves, kept while they move.
const char* const journalName = "noctavel.ini.tmp-rotation";

// What Qt's lock file says where a call of its own fails and it goes on without it: the lock
// holds without the extra lock on its file, or is left to the next save to take over.
bool isQtLockWarning(const QString& warning)
{
    return warning.startsWith("setNativeLocks failed")
        || warning.startsWith("Could not remove our own lock file");
}

struct FileState
{
    QByteArray bytes;
    QDateTime modified;
    QFile::Permissions permissions;

    bool operator==(const FileState& other) const
    {
        return bytes == other.bytes && modified == other.modified
            && permissions == other.permissions;
    }
    bool operator!=(const FileState& other) const { return !(*this == other); }
};

// Every entry of the folder by name.
using FolderState = QMap<QString, FileState>;

FolderState backupsOf(FolderState state)
{
    state.remove(iniName);
    return state;
}

FolderState folderState(const QString& dir)
{
    FolderState state;
    const QFileInfoList entries = QDir(dir).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        state.insert(entry.fileName(),
            { fileBytes(entry.filePath()), entry.lastModified(), entry.permissions() });
    return state;
}

QString describe(const FolderState& state)
{
    QStringList lines;
    for (auto it = state.cbegin(); it != state.cend(); ++it)
        lines << it.key() + ": " + QString::number(it->bytes.size()) + " bytes, "
                + it->modified.toString(Qt::ISODateWithMs) + ", "
                + QString::number(int(it->permissions), 16);
    return lines.join('\n');
}

bool writeFile(
    const QString& path, const QByteArray& bytes, int daysAgo, QFile::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
        && file.setFileTime(QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(12, 0)),
            QFileDevice::FileModificationTime)
        && file.setPermissions(permissions);
}

// A settings file of about 6 KB with 100 entries added by hand, written yesterday (or none),
// and three backups of the days before with contents and permissions of their own: the next
// save makes a backup and moves the generations up.
bool makeFixture(const QString& dir, bool withIni)
{
    QByteArray ini = fileBytes(NOCTAVEL_TEST_DATA "/defaults.ini") + "\n[notes]\n";
    for (int i = 1; i <= 100; ++i)
        ini += "note" + QByteArray::number(i) + "=added by hand to keep, number "
            + QByteArray::number(i) + "\n";
    const QFile::Permissions rw = QFile::ReadOwner | QFile::WriteOwner;
    return (!withIni || writeFile(dir + "/noctavel.ini", ini, 1, rw | QFile::ReadGroup))
        && writeFile(dir + "/noctavel.ini.bak1", "[General]\nwdgtX=1\n", 2, rw)
        && writeFile(dir + "/noctavel.ini.bak2", "[General]\nwdgtX=2\n", 3, rw | QFile::ReadOther)
        && writeFile(dir + "/noctavel.ini.bak3", "[General]\nwdgtX=3\n", 4,
            rw | QFile::ReadGroup | QFile::ReadOther);
}

struct Call
{
    int number;
    QString name;
    QString path;
};

// The errors a call of this kind reports on a disk that is full, over quota, failing,
// read-only or forbidden to the user.
QVector<int> errorsFitting(const QString& call)
{
    if (call.endsWith("+create"))
        return { ENOSPC, EDQUOT, EROFS, EACCES };
    if (call.startsWith("open"))
        return { EACCES, EIO, EROFS };
    if (call == "write" || call == "pwrite" || call == "pwrite64" || call == "fsync"
        || call == "fdatasync")
        return { ENOSPC, EDQUOT, EIO };
    if (call == "close")
        return { EIO, EDQUOT };
    if (call.startsWith("rename") || call.startsWith("unlink") || call.startsWith("link"))
        return { EACCES, EPERM, EROFS, EIO };
    if (call == "fchmod" || call == "futimens" || call == "utimensat")
        return { EPERM, EROFS };
    if (call == "flock")
        return { ENOLCK };
    if (call == "opendir" || call.contains("stat") || call.startsWith("access"))
        return { EACCES, EIO };
    return { EIO };
}

QString errorName(int code)
{
    switch (code) {
    case ENOSPC:
        return "ENOSPC";
    case EDQUOT:
        return "EDQUOT";
    case EROFS:
        return "EROFS";
    case EACCES:
        return "EACCES";
    case EPERM:
        return "EPERM";
    case EIO:
        return "EIO";
    case ENOLCK:
        return "ENOLCK";
    default:
        return QString::number(code);
    }
}

struct HelperRun
{
    bool killed = false;
    bool exitedCleanly = false;
    QStringList warnings;
};

// A folder as the save finds it, the calls a clean save makes in it and what it leaves there.
struct Fixture
{
    QString name;
    bool withIni;
    FolderState before;
    QVector<Call> calls;
    FolderState whole;
};

} // namespace

class TestSaveFaultMatrix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCall_data();
    void everyCall();
    void cleanupTestCase();

private:
    HelperRun save(const QString& dir, const QMap<QString, QString>& fault = {}) const;
    void cleanRun(Fixture& fixture);
    void verifyAsItWasOrWhole(
        const Fixture& fixture, const QString& dir, const HelperRun& run, const QString& reason);
    void verifyNothingLostByAKill(const Fixture& fixture, const QString& dir);
    void verifyNextSaveSettles(const Fixture& fixture, const QString& dir, const QString& report);

    QTemporaryDir root;
    QVector<Fixture> fixtures;
    QMap<QString, int> outcomes;
};

HelperRun TestSaveFaultMatrix::save(const QString& dir, const QMap<QString, QString>& fault) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The settings writer's private folder, outside the settings folder and removed with it.
    const QString work = dir + ".work";
    QDir().mkpath(work);
    env.insert("TMPDIR", work);
    if (!fault.isEmpty()) {
        env.insert("LD_PRELOAD", FSFAULTS_LIBRARY);
        env.insert("NOCTAVEL_FAULT_DIR", dir);
        for (auto it = fault.cbegin(); it != fault.cend(); ++it)
            env.insert(it.key(), it.value());
    }
    QProcess helper;
    helper.setProcessEnvironment(env);
    helper.start(SETTINGS_SAVE_HELPER, { dir });
    HelperRun run;
    if (!helper.waitForFinished(30000)) {
        helper.kill();
        helper.waitForFinished();
        return run;
    }
    run.killed = helper.exitStatus() == QProcess::CrashExit;
    run.exitedCleanly = helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;
    const QString errors = QString::fromLocal8Bit(helper.readAllStandardError());
    run.warnings = errors.split('\n', Qt::SkipEmptyParts);
    return run;
}

void TestSaveFaultMatrix::initTestCase()
{
    QVERIFY(root.isValid());
    fixtures = { { "settings file", true, {}, {}, {} }, { "no settings file", false, {}, {}, {} } };
    for (Fixture& fixture : fixtures) {
        cleanRun(fixture);
        if (QTest::currentTestFailed())
            return;
    }
}

void TestSaveFaultMatrix::cleanRun(Fixture& fixture)
{
    const QString dir = QDir(root.path()).canonicalPath() + "/clean " + fixture.name;
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(makeFixture(dir, fixture.withIni));
    fixture.before = folderState(dir);
    const QString log = dir + ".log";
    const HelperRun run = save(dir, { { "NOCTAVEL_FAULT_LOG", log } });
    QVERIFY2(run.exitedCleanly && run.warnings.isEmpty(), qPrintable(run.warnings.join('\n')));

    // What a whole save leaves, checked once here and then compared byte for byte.
    const FolderState& before = fixture.before;
    const FolderState whole = fixture.whole = folderState(dir);
    QVERIFY(whole.value(iniName).bytes.startsWith("\xEF\xBB\xBF"));
    QMap<QString, QString> entries
        = iniEntries(before.contains(iniName) ? before.value(iniName).bytes
                                              : fileBytes(NOCTAVEL_TEST_DATA "/defaults.ini"));
    entries.insert("wdgtX", "801");
    entries.insert("opacity", "0.6");
    QCOMPARE(iniEntries(whole.value(iniName).bytes), entries);
    if (fixture.withIni) {
        QCOMPARE(whole.keys(), before.keys());
        QCOMPARE(whole.value(iniName).permissions, before.value(iniName).permissions);
        QVERIFY(whole.value("noctavel.ini.bak1") == before.value(iniName));
    } else {
        QCOMPARE(whole.keys(), QStringList({ iniName, "noctavel.ini.bak2", "noctavel.ini.bak3" }));
    }
    QVERIFY(whole.value("noctavel.ini.bak2") == before.value("noctavel.ini.bak1"));
    QVERIFY(whole.value("noctavel.ini.bak3") == before.value("noctavel.ini.bak2"));

    const QStringList lines
        = QString::fromLocal8Bit(fileBytes(log)).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList fields = line.split('\t');
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields.at(0).toInt(), fixture.calls.size() + 1);
        QVERIFY2(fields.at(2).startsWith(dir), qPrintable(line));
        fixture.calls.append({ fields.at(0).toInt(), fields.at(1), fields.at(2) });
    }
    QVERIFY2(fixture.calls.size() >= 20, qPrintable(lines.join('\n')));
    qInfo("with %s the save makes %d file-system calls in the settings folder:\n%s",
        qPrintable(fixture.name), int(fixture.calls.size()), qPrintable(lines.join('\n')));
}

void TestSaveFaultMatrix::everyCall_data()
{
    QTest::addColumn<int>("fixture");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("error");

    for (int f = 0; f < fixtures.size(); ++f) {
        for (const Call& call : qAsConst(fixtures.at(f).calls)) {
            const QString name = QStringLiteral("%1: %2 %3")
                                     .arg(fixtures.at(f).name)
                                     .arg(call.number, 2, 10, QLatin1Char('0'))
                                     .arg(call.name);
            for (int error : errorsFitting(call.name))
                QTest::newRow(qPrintable(name + " fails with " + errorName(error)))
                    << f << "fail" << call.number << error;
            QTest::newRow(qPrintable(name + " then SIGKILL")) << f << "kill" << call.number << 0;
            if (QStringList { "read", "pread", "pread64", "write", "pwrite", "pwrite64" }.contains(
                    call.name))
                QTest::newRow(qPrintable(name + " moves half")) << f << "short" << call.number << 0;
            QTest::newRow(qPrintable(name + " on a disk full from here on"))
                << f << "full" << call.number << ENOSPC;
        }
    }
}

void TestSaveFaultMatrix::everyCall()
{
    QFETCH(int, fixture);
    QFETCH(QString, mode);
    QFETCH(int, at);
    QFETCH(int, error);

    const Fixture& files = fixtures.at(fixture);
    const QString dir = QDir(root.path()).canonicalPath() + "/row";
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(makeFixture(dir, files.withIni));
    QVERIFY(folderState(dir) == files.before);

    const HelperRun run = save(dir,
        { { "NOCTAVEL_FAULT_AT", QString::number(at) }, { "NOCTAVEL_FAULT_MODE", mode },
            { "NOCTAVEL_FAULT_ERRNO", QString::number(error) } });
    if (mode == "kill") {
        QVERIFY2(run.killed, "the call to kill after never came");
        verifyNothingLostByAKill(files, dir);
    } else {
        QVERIFY2(run.exitedCleanly, qPrintable(run.warnings.join('\n')));
        verifyAsItWasOrWhole(
            files, dir, run, error ? QString::fromLocal8Bit(strerror(error)) : QString());
    }
    QVERIFY(QDir(dir).removeRecursively());
    QVERIFY(QDir(dir + ".work").removeRecursively());
}

// Everything as it was with a warning, or the new file whole with its backups moved up and no
// warning; after that, only a warning that the save landed but its folder was not synced, or
// that a scratch file could not be removed (which may then remain, holding the dropped backup).
void TestSaveFaultMatrix::verifyAsItWasOrWhole(
    const Fixture& fixture, const QString& dir, const HelperRun& run, const QString& reason)
{
    const FolderState& before = fixture.before;
    const FolderState& whole = fixture.whole;
    const FolderState after = folderState(dir);
    const QString warnings = run.warnings.join('\n');
    const QString report = "warnings:\n" + warnings + "\nfolder:\n" + describe(after);
    if (after == before) {
        ++outcomes["as it was, with a warning"];
        QVERIFY2(!run.warnings.isEmpty(), qPrintable("nothing saved and nothing said\n" + report));
        const bool named = std::any_of(run.warnings.cbegin(), run.warnings.cend(),
            [&](const QString& w) { return w.contains(dir) && w.endsWith(": " + reason); });
        QVERIFY2(named, qPrintable("no warning names a file and says " + reason + "\n" + report));
        return;
    }
    FolderState rest = after;
    for (auto it = whole.cbegin(); it != whole.cend(); ++it) {
        const FileState file = rest.take(it.key());
        // The new file's time is the save's own.
        const bool same = it.key() == iniName
            ? file.bytes == it->bytes && file.permissions == it->permissions
            : file == *it;
        QVERIFY2(same,
            qPrintable(
                it.key() + " is neither as it was nor as a whole save leaves it\n" + report));
    }
    if (run.warnings.isEmpty()) {
        ++outcomes["whole"];
        QVERIFY2(rest.isEmpty(), qPrintable("left behind\n" + report));
        return;
    }
    ++outcomes["whole, with a warning after it landed"];
    bool lockLeft = false;
    for (const QString& warning : run.warnings) {
        if (isQtLockWarning(warning)) {
            lockLeft = lockLeft || warning.startsWith("Could not remove");
            continue;
        }
        QVERIFY2(warning.startsWith("The settings were saved, but ")
                || warning.startsWith("Cannot remove "),
            qPrintable("a whole save with a warning of failure\n" + report));
        QVERIFY2(warning.contains(dir) && warning.endsWith(": " + reason), qPrintable(report));
    }
    // At most the oldest backup, set aside under a scratch name; the record of the moves, which
    // the next save reads and removes; the lock Qt could not remove, whose holder is gone, so
    // that the next save takes it over.
    for (auto it = rest.cbegin(); it != rest.cend(); ++it) {
        if (it.key() == lockName)
            QVERIFY2(lockLeft, qPrintable(report));
        else if (it.key() != journalName)
            QVERIFY2(it.key().startsWith("noctavel.ini.tmp-")
                    && *it == before.value("noctavel.ini.bak3"),
                qPrintable(report));
    }
    if (!rest.isEmpty())
        verifyNextSaveSettles(fixture, dir, report);
}

// An undisturbed save after what a fault left: it lands whole, nothing of the earlier save is
// left beside it, and the generations are as one whole save leaves them, each moved up once.
void TestSaveFaultMatrix::verifyNextSaveSettles(
    const Fixture& fixture, const QString& dir, const QString& report)
{
    const HelperRun next = save(dir);
    QVERIFY2(next.exitedCleanly && next.warnings.isEmpty(),
        qPrintable(next.warnings.join('\n') + "\nbefore the next save:\n" + report));
    const FolderState settled = folderState(dir);
    for (const QString& name : settled.keys())
        QVERIFY2(!name.startsWith("noctavel.ini.tmp-") && name != lockName,
            qPrintable(describe(settled)));
    QVERIFY(settled.value(iniName).bytes.startsWith("\xEF\xBB\xBF"));
    if (fixture.withIni)
        QCOMPARE(iniEntries(settled.value(iniName).bytes).value("notes/note100"),
            QStringLiteral("added by hand to keep, number 100"));
    QVERIFY2(backupsOf(settled) == backupsOf(fixture.whole),
        qPrintable("the generations are not as one whole save leaves them\nbefore the next "
                   "save:\n"
            + report + "\nafter it:\n" + describe(settled)));
}

// The settings file is the old one or the new one whole; every backup is a version that was
// there before, unchanged, and those that a whole save keeps are all there; with the new file,
// all is as a whole save leaves it. The next save settles it.
void TestSaveFaultMatrix::verifyNothingLostByAKill(const Fixture& fixture, const QString& dir)
{
    const FolderState& before = fixture.before;
    const FolderState after = folderState(dir);
    const QString report = "folder:\n" + describe(after);
    const FileState ini = after.value(iniName);
    const bool newIni = ini.bytes == fixture.whole.value(iniName).bytes;
    QVERIFY2(newIni || ini == before.value(iniName), qPrintable(report));
    QList<FileState> backups;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (it.key().startsWith("noctavel.ini.bak"))
            backups << *it;
        else
            QVERIFY2(it.key() == iniName || it.key() == lockName
                    || it.key().startsWith("noctavel.ini.tmp-"),
                qPrintable(report));
    }
    for (const FileState& backup : backups)
        QVERIFY2(std::any_of(before.cbegin(), before.cend(),
                     [&](const FileState& old) { return backup == old; }),
            qPrintable("a backup that is no version at all\n" + report));
    const QList<FileState> versions = after.values();
    for (auto it = fixture.whole.cbegin(); it != fixture.whole.cend(); ++it) {
        if (it.key() != iniName)
            QVERIFY2(versions.contains(*it), qPrintable(it.key() + " is lost\n" + report));
        if (newIni && it.key() != iniName)
            QVERIFY2(after.value(it.key()) == *it, qPrintable(report));
    }

    verifyNextSaveSettles(fixture, dir, report);
    if (QTest::currentTestFailed())
        return;
    ++outcomes["killed, nothing lost, the next save whole"];
}

void TestSaveFaultMatrix::cleanupTestCase()
{
    int trials = 0;
    QStringList figures;
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it) {
        trials += it.value();
        figures << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
    }
    QStringList calls;
    for (const Fixture& fixture : qAsConst(fixtures))
        calls << QStringLiteral("%1 calls with %2").arg(fixture.calls.size()).arg(fixture.name);
    qInfo("%s; %d trials ended well: %s", qPrintable(calls.join(", ")), trials,
        qPrintable(figures.join("; ")));
}

QTEST_GUILESS_MAIN(TestSaveFaultMatrix)
#include "tst_savefaultmatrix.moc"
