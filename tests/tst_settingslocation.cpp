// Where a target's settings live: beside it where they can be written there, so that they
// travel with it; else in a folder of the target's own in the user's configuration, read from
// there the next time; never in folders made for a mistyped path. The saves run as nobody
// (settings_save_helper --target), since root ignores permissions.

#include "inientries.h"
#include "requiredtools.h"
#include "settings/settingslocation.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#endif

namespace {

const QFile::Permissions readable
    = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;

struct Saved
{
    QString iniPath;
    QString warnings;
};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Made, and as root handed to nobody, with every folder from below up to path.
bool makeForNobody(const QString& below, const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    for (QString dir = path; dir.startsWith(below + '/'); dir = QFileInfo(dir).path()) {
        if (!handToUnprivilegedUser(dir)
            || !QFile::setPermissions(dir, readable | QFile::WriteOwner))
            return false;
    }
    return true;
}

} // namespace

class TestSettingsLocation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void perTargetFolderNames_data();
    void perTargetFolderNames();
    void target_data();
    void target();
    void missingFolderIsNotMade();
    void application_data();
    void application();

private:
    Saved save(const QString& target);

    QTemporaryDir root;
    QString helper;
    QString home;
    QString userDir; // the helper's configuration folder
    QProcessEnvironment env;
};

void TestSettingsLocation::initTestCase()
{
    if (runsAsRoot())
        REQUIRE_TOOLS("setpriv");
    // Nobody may reach everything below root, and write where the rows say.
    QVERIFY(QFile::setPermissions(root.path(), readable | QFile::WriteOwner));
    QVERIFY(QDir().mkpath(root.filePath("bin")));
    QVERIFY(QFile::setPermissions(root.filePath("bin"), readable | QFile::WriteOwner));
    helper = root.filePath("bin/settings_save_helper");
    QVERIFY(QFile::copy(SETTINGS_SAVE_HELPER, helper));
    home = root.filePath("home");
    QVERIFY(makeForNobody(root.path(), home));
    env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    // A console program under Wine would send its warnings to the debugger output.
    env.insert("QT_FORCE_STDERR_LOGGING", "1");
    userDir = userConfigDir(env) + "/settings_save_helper";
}

Saved TestSettingsLocation::save(const QString& target)
{
    QProcess process;
    process.setProcessEnvironment(env);
    startUnprivileged(process, helper, { "--target", target });
    Saved saved;
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0)
        saved.iniPath = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    saved.warnings = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return saved;
}

void TestSettingsLocation::perTargetFolderNames_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("shared");

    QTest::newRow("one name in two folders: two") << "/opt/a/tool.exe"
                                                  << "/opt/b/tool.exe" << false;
    QTest::newRow("one file spelt two ways: one") << "/opt/a/tool.exe"
                                                  << "/opt/a/../a/tool.exe" << true;
#ifdef Q_OS_WIN
    QTest::newRow("letter case: one") << "C:/Tools/Tool.EXE"
                                      << "c:/tools/tool.exe" << true;
#else
    QTest::newRow("letter case: two") << "/opt/Tool.exe"
                                      << "/opt/tool.exe" << false;
#endif
}

// A person tells them apart by the target's name; no two targets share one.
void TestSettingsLocation::perTargetFolderNames()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, shared);

    const QString a = SettingsLocation::perTargetDir(first, "/u");
    const QString b = SettingsLocation::perTargetDir(second, "/u");
    QCOMPARE(a == b, shared);
    for (const QString& dir : { a, b }) {
        const QRegularExpression name("^/u/targets/[Tt]ool\\.(exe|EXE)-[0-9a-f]{16}$");
        QVERIFY2(name.match(dir).hasMatch(), qPrintable(dir));
    }
    const QString longName = QString(300, QChar(0x30c4)) + ".exe";
    QVERIFY(QFileInfo(SettingsLocation::perTargetDir("/opt/" + longName, "/u")).fileName().size()
        <= 100);
}

void TestSettingsLocation::target_data()
{
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<QString>("beside"); // "none", "writable", "read-only"
    QTest::addColumn<bool>("perUserFile");
    QTest::addColumn<bool>("savedBeside");
    QTest::addColumn<int>("firstRead"); // wdgtX

    QTest::newRow("writable folder without a file: beside")
        << true << "none" << false << true << 800;
    QTest::newRow("writable folder and file: beside") << true << "writable" << false << true << 100;
    QTest::newRow("writable file, and a per-user one: beside")
        << true << "writable" << true << true << 100;
    QTest::newRow("read-only folder with a file: per user, starting from it")
        << false << "writable" << false << false << 100;
    QTest::newRow("read-only folder without a file: per user")
        << false << "none" << false << false << 800;
    QTest::newRow("read-only file: per user, starting from it")
        << true << "read-only" << false << false << 100;
    QTest::newRow("per-user file, writable folder without one: per user")
        << true << "none" << true << false << 300;
    QTest::newRow("per-user file, read-only folder with one: per user")
        << false << "writable" << true << false << 300;
}

void TestSettingsLocation::target()
{
    QFETCH(bool, folderWritable);
    QFETCH(QString, beside);
    QFETCH(bool, perUserFile);
    QFETCH(bool, savedBeside);
    QFETCH(int, firstRead);
#ifdef Q_OS_WIN
    if (!folderWritable)
        QSKIP("Windows ignores the read-only attribute of a folder; tst_wine_e2e runs a target "
              "from a folder that refuses writing");
#endif

    QTemporaryDir programs(root.filePath("programs-XXXXXX"));
    QVERIFY(QFile::setPermissions(programs.path(), readable | QFile::WriteOwner));
    const QString folder = programs.filePath("My Tool");
    QVERIFY(QDir().mkpath(folder));
    if (folderWritable)
        QVERIFY(makeForNobody(programs.path(), folder));
    else
        QVERIFY(QFile::setPermissions(folder, readable | QFile::WriteOwner));
    const QString target = folder + "/tool.exe";
    QVERIFY(writeFile(target, "a program"));
    const QString besideIni = folder + "/noctavel.ini";
    if (beside != "none") {
        QVERIFY(writeFile(besideIni, "[General]\nwdgtX=100\n"));
        QVERIFY(handToUnprivilegedUser(besideIni));
        QVERIFY(QFile::setPermissions(besideIni,
            QFile::ReadOwner | QFile::ReadOther
                | (beside == "writable" ? QFile::WriteOwner : QFile::Permissions())));
    }
    const QByteArray besideBefore = fileBytes(besideIni);
    const QString perUser = SettingsLocation::perTargetDir(target, userDir) + "/noctavel.ini";
    if (perUserFile) {
        QVERIFY(makeForNobody(home, QFileInfo(perUser).path()));
        QVERIFY(writeFile(perUser, "[General]\nwdgtX=300\n"));
        QVERIFY(handToUnprivilegedUser(perUser));
    }

    // Saved, and read from where it was saved the next time.
    const QString expected = savedBeside ? besideIni : perUser;
    for (int run = 1; run <= 2; ++run) {
        const Saved saved = save(target);
        QVERIFY2(saved.warnings.isEmpty(), qPrintable(saved.warnings));
        QCOMPARE(saved.iniPath, expected);
        QCOMPARE(iniEntriesOfFile(expected).value("wdgtX").toInt(), firstRead + run);
    }
    if (!savedBeside)
        QCOMPARE(fileBytes(besideIni), besideBefore);
    QCOMPARE(QFile::exists(perUser), perUserFile || !savedBeside);
    QFile::setPermissions(folder, readable | QFile::WriteOwner);
    QFile::setPermissions(besideIni, QFile::ReadOwner | QFile::WriteOwner);
}

// A mistyped path makes no folders, neither there nor in the user's configuration: the save
// says why it could not write.
void TestSettingsLocation::missingFolderIsNotMade()
{
    const QString folder = root.filePath("No Such Folder");
    const Saved saved = save(folder + "/tool.exe");
    QCOMPARE(saved.iniPath, folder + "/noctavel.ini");
#ifdef Q_OS_WIN
    const QString reason = qt_error_string(ERROR_PATH_NOT_FOUND);
#else
    const QString reason = qt_error_string(ENOENT);
#endif
    QVERIFY2(saved.warnings.contains(QDir::toNativeSeparators(folder))
            && saved.warnings.endsWith(": " + reason),
        qPrintable(saved.warnings));
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(!QFileInfo::exists(SettingsLocation::perTargetDir(folder + "/tool.exe", userDir)));
}

void TestSettingsLocation::application_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("portable copy in a folder it can write: beside it") << false;
    QTest::newRow("installed copy in a folder it can write: per user") << true;
}

// An installed copy may well write its own folder (an installation for one user), but an upgrade
// or an uninstall replaces that folder's files: its settings live per user. A folder it cannot
// write sends a portable copy's there too (tst_wine_e2e, tst_e2e_package).
void TestSettingsLocation::application()
{
    QFETCH(bool, installed);

    QTemporaryDir app(root.filePath("app-XXXXXX"));
    const QString user = app.filePath("user/noctavel");
    if (installed)
        QVERIFY(writeFile(app.filePath("installed.txt"), "Installed by the setup program\r\n"));

    const SettingsLocation location = SettingsLocation::forApplication(app.path(), user);
    const QString dir = installed ? user : app.path();
    QCOMPARE(location.readDir, dir);
    QCOMPARE(location.iniPath, dir + "/noctavel.ini");
    QCOMPARE(QFileInfo(user).isDir(), installed);
}

QTEST_MAIN(TestSettingsLocation)
#include "tst_settingslocation.moc"
