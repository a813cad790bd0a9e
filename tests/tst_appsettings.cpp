#include "inientries.h"
#include "settings/appsettings.h"
#include "unprivileged.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>

namespace {

const QByteArray utf8Bom("\xEF\xBB\xBF");

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

QDateTime daysAgo(int days)
{
    return QDateTime(QDate::currentDate().addDays(-days), QTime(12, 0));
}

void setModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// What a save never writes, so no golden file can show it.
void verifyDefaultsOfKeysNeverWritten(const AppSettings& settings)
{
    QCOMPARE(settings.backupcnt, 3);
    QCOMPARE(settings.assistFont.family(), QStringLiteral("IPAゴシック"));
    QCOMPARE(settings.assistFont.pointSize(), 12);
    QCOMPARE(settings.assistFont.weight(), int(QFont::Normal));
    QCOMPARE(settings.assistWinBorderColor, QColor(255, 255, 255));
    QCOMPARE(settings.assistWinBackColor, QColor(34, 51, 68));
    QCOMPARE(settings.assistWinTextColor, QColor(221, 221, 221));
}

// noctavel.ini written yesterday with generations 1 to 3 of the days before; returns its path.
QString writeWithThreeGenerations(const QTemporaryDir& dir, const QByteArray& content)
{
    const QString ini = dir.filePath("noctavel.ini");
    writeFile(ini, content);
    setModified(ini, daysAgo(1));
    for (int k = 1; k <= 3; ++k) {
        const QString generation = ini + ".bak" + QString::number(k);
        writeFile(generation, "generation " + QByteArray::number(k));
        setModified(generation, daysAgo(1 + k));
    }
    return ini;
}

// A directory's files with their bytes and modification times, to compare two outcomes.
QStringList snapshot(const QString& dir)
{
    QStringList files;
    const QFileInfoList infos = QDir(dir).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& info : infos)
        files << info.fileName() + QLatin1Char(' ') + QString::fromUtf8(fileBytes(info.filePath()))
                + QLatin1Char(' ') + info.lastModified().toString(Qt::ISODateWithMs);
    return files;
}

// The daily backup exactly as first designed: it counts down from backupcnt one generation
// at a time. The real rotation must leave the same files while visiting only those present.
void referenceBackup(const QString& path, int backupcnt)
{
    const auto stamp = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyy.MM.dd")); };
    const QFileInfo ini(path);
    const QString iniStamp = ini.exists() ? stamp(ini.lastModified()) : QString();
    if (iniStamp == stamp(QDateTime::currentDateTime()))
        return;
    const QFileInfo newest(path + QLatin1String(".bak1"));
    if (newest.exists() && stamp(newest.lastModified()) == iniStamp)
        return;
    for (int k = backupcnt; k >= 2; --k) {
        const QString target = path + QStringLiteral(".bak%1").arg(k);
        const QString source = path + QStringLiteral(".bak%1").arg(k - 1);
        if (QFile::exists(target))
            QFile::remove(target);
        if (QFile::exists(source))
            QFile::rename(source, target);
    }
    if (QFile::copy(path, newest.filePath()))
        setModified(newest.filePath(), ini.lastModified());
}

// Runs the save helper; as root it runs as nobody, since root ignores permissions. A copy of
// it in a directory of its own, since nobody may not reach the build tree. Returns the settings
// file it reports to have written.
QString saveAsUnprivilegedUser(const QString& argument, QString helper = QString(),
    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QTemporaryDir bin;
    if (helper.isEmpty()) {
        QFile::setPermissions(bin.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                | QFile::ExeOther);
        helper = bin.filePath("settings_save_helper");
        QFile::copy(SETTINGS_SAVE_HELPER, helper);
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startUnprivileged(process, helper, { argument });
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Makes path reachable and, as root, owned by nobody, the user the helper runs as.
void giveToNobody(const QString& path)
{
    QVERIFY(handToUnprivilegedUser(path));
    QVERIFY(QFile::setPermissions(path,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
            | QFile::ExeOther));
}

} // namespace

class TestAppSettings : public QObject
{
    Q_OBJECT

private slots:
    void firstSaveWritesTheDefaultsAndNothingMore();
    void keysNeverWrittenTakeTheirDefaults();
    void conversions_data();
    void conversions();
    void boldIsWrittenFromTheWeight_data();
    void boldIsWrittenFromTheWeight();
    void loadAfterLoadResetsEveryField();
    void entriesNotWrittenSurviveASave();
    void rewrite_data();
    void rewrite();
    void rewriteLeavesAnUnreadableFileAlone();
    void backupRotatesOnANewDay();
    void backupMatchesTheCountdown_data();
    void backupMatchesTheCountdown();
    void backupWithAHugeCountVisitsOnlyPresentGenerations();
    void protectedFilesLoseNothing_data();
    void protectedFilesLoseNothing();
    void installedProgramKeepsSettingsPerUser_data();
    void installedProgramKeepsSettingsPerUser();

private:
    AppSettings& settings = AppSettings::instance();
};

void TestAppSettings::firstSaveWritesTheDefaultsAndNothingMore()
{
    QTemporaryDir dir;
    settings.load(dir.path());
    QCOMPARE(settings.iniPath, dir.path() + "/noctavel.ini");
    QVERIFY2(QDir(dir.path()).isEmpty(), "a load must not create the file");

    settings.save();
#ifdef Q_OS_WIN
    QSKIP("The Windows settings writer keeps keys in the order they were set, the golden file "
          "holds Linux's sorted order; the entries themselves are checked by the other tests");
#endif
    // The golden file lists the 42 written keys with the defaults of a first start.
    const QByteArray expected = fileBytes(NOCTAVEL_TEST_DATA "/defaults.ini");
    QVERIFY(!expected.isEmpty());
    QCOMPARE(fileBytes(settings.iniPath), utf8Bom + expected);
    QCOMPARE(iniEntriesOfFile(settings.iniPath).size(), 42);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { "noctavel.ini" });
}

void TestAppSettings::keysNeverWrittenTakeTheirDefaults()
{
    QTemporaryDir dir;
    settings.load(dir.path());
    verifyDefaultsOfKeysNeverWritten(settings);
}

void TestAppSettings::conversions_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("written");

    const auto row
        = [](const char* name, const char* ini, const char* key, const QString& written) {
              QTest::newRow(name) << QByteArray(ini) << QString::fromLatin1(key) << written;
          };
    row("bool no is true", "[General]\nresizeImpossible=no\n", "resizeImpossible", "true");
    row("bool yes is true", "[General]\nresizeImpossible=yes\n", "resizeImpossible", "true");
    row("bool 1 is true", "[General]\nresizeImpossible=1\n", "resizeImpossible", "true");
    row("bool false", "[General]\nresizeImpossible=false\n", "resizeImpossible", "false");
    row("bool FALSE", "[General]\nresizeImpossible=FALSE\n", "resizeImpossible", "false");
    row("bool 0", "[General]\nresizeImpossible=0\n", "resizeImpossible", "false");
    row("bool empty", "[General]\nresizeImpossible=\n", "resizeImpossible", "false");
    row("int abc is 0", "[General]\nwdgtX=abc\n", "wdgtX", "0");
    row("int negative", "[General]\nwdgtY=-1200\n", "wdgtY", "-1200");
    row("opacity abc is 0", "[General]\nopacity=abc\n", "opacity", "0");
    row("opacity 0.5", "[General]\nopacity=0.5\n", "opacity", "0.5");
    row("opacity 0.57", "[General]\nopacity=0.57\n", "opacity", "0.57");
    row("colour name red", "[color]\nbackcolor=red\n", "color/backcolor", "#ff0000");
    row("colour #argb drops alpha", "[palette]\nWindow=#80ff0000\n", "palette/Window", "#ff0000");
    row("colour #rgb", "[palette]\nLink=#0f0\n", "palette/Link", "#00ff00");
    row("colour upper case", "[color]\nfindcolor=#ABCDEF\n", "color/findcolor", "#abcdef");
    row("junk colour is #000000", "[color]\nforecolor=notacolour\n", "color/forecolor", "#000000");
    row("empty colour is #000000", "[palette]\nText=\n", "palette/Text", "#000000");
    row("fname default is yellow", "", "color/fnamecolor", "#ffff00");
    row("text size 0 keeps the default font's size", "[font]\ntext_pointSize=0\n",
        "font/text_pointSize", QString::number(QFont().pointSize()));
    row("inp size 0 takes the text font's size", "[font]\ntext_pointSize=20\ninp_pointSize=-3\n",
        "font/inp_pointSize", "20");
    row("inp family follows its own key", "[font]\ntext_family=Serif\n", "font/inp_family",
        "MS UI Gothic");
    row("bold true", "[font]\ntext_bold=true\n", "font/text_bold", "true");
    row("bold junk is true", "[font]\ninp_bold=x\n", "font/inp_bold", "true");
    row("japanese family in UTF-8", "[font]\ntext_family=メイリオ\n", "font/text_family",
        "メイリオ");
}

void TestAppSettings::conversions()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, key);
    QFETCH(QString, written);

    QTemporaryDir dir;
    writeFile(dir.filePath("noctavel.ini"), ini);
    settings.load(dir.path());
    settings.save();
    QCOMPARE(iniEntriesOfFile(settings.iniPath).value(key), written);
}

void TestAppSettings::boldIsWrittenFromTheWeight_data()
{
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("written");
    QTest::newRow("normal") << int(QFont::Normal) << "false";
    QTest::newRow("medium 57") << int(QFont::Medium) << "false";
    QTest::newRow("58") << 58 << "true";
    QTest::newRow("demibold 63") << int(QFont::DemiBold) << "true";
    QTest::newRow("bold 75") << int(QFont::Bold) << "true";
}

void TestAppSettings::boldIsWrittenFromTheWeight()
{
    QFETCH(int, weight);
    QFETCH(QString, written);

    QTemporaryDir dir;
    writeFile(dir.filePath("noctavel.ini"), "[font]\ntext_bold=true\n");
    settings.load(dir.path());
    QCOMPARE(settings.textFont.weight(), int(QFont::Bold));
    settings.textFont.setWeight(weight);
    settings.save();
    QCOMPARE(iniEntriesOfFile(settings.iniPath).value("font/text_bold"), written);
}

void TestAppSettings::loadAfterLoadResetsEveryField()
{
    QTemporaryDir custom;
    QVERIFY(QFile::copy(NOCTAVEL_TEST_DATA "/custom.ini", custom.filePath("noctavel.ini")));
    settings.load(custom.path());
    QCOMPARE(settings.backupcnt, 7);
    QCOMPARE(settings.assistWinBackColor, QColor(1, 2, 3));
    QCOMPARE(settings.assistFont.pointSize(), 30);

    QTemporaryDir empty;
    settings.load(empty.path());
    settings.save();
#ifdef Q_OS_WIN
    QSKIP("The Windows settings writer keeps keys in the order they were set, the golden file "
          "holds Linux's sorted order; the entries themselves are checked by the other tests");
#endif
    QCOMPARE(fileBytes(settings.iniPath), utf8Bom + fileBytes(NOCTAVEL_TEST_DATA "/defaults.ini"));
    verifyDefaultsOfKeysNeverWritten(settings);
}

void TestAppSettings::entriesNotWrittenSurviveASave()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("noctavel.ini");
    QVERIFY(QFile::copy(NOCTAVEL_TEST_DATA "/custom.ini", path));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    const QMap<QString, QString> before = iniEntriesOfFile(path);

    settings.load(dir.path());
    settings.wdgtX = 17;
    settings.save();

    const QMap<QString, QString> after = iniEntriesOfFile(path);
    for (const char* key : { "backupcnt", "font/assit_family", "font/assit_pointSize",
             "font/assist_bold", "assistWinBorderColor", "assistWinBackColor", "assistWinTextColor",
             "unknownKey", "extra/anything", "extra/list" }) {
        QVERIFY2(before.contains(key), key);
        QCOMPARE(after.value(key), before.value(key));
    }
    QCOMPARE(after.value("wdgtX"), QStringLiteral("17"));
    QCOMPARE(after.value("font/text_family"), QStringLiteral("ＭＳ ゴシック"));
    QCOMPARE(after.size(), 42 + 10);
}

void TestAppSettings::rewrite_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("mark added") << QByteArray("[General]\nwdgtX=1\n")
                                << utf8Bom + "[General]\nwdgtX=1\n";
    QTest::newRow("mark kept once") << utf8Bom + "[General]\nwdgtX=1\n"
                                    << utf8Bom + "[General]\nwdgtX=1\n";
    QTest::newRow("CRLF becomes LF")
        << QByteArray("[General]\r\nwdgtX=1\r\n\r\n") << utf8Bom + "[General]\nwdgtX=1\n\n";
    QTest::newRow("lone CR kept") << QByteArray("a=1\rb=2\r\n\r") << utf8Bom + "a=1\rb=2\n\r";
    QTest::newRow("japanese unchanged") << utf8Bom + "[font]\r\ntext_family=ＭＳ ゴシック\r\n"
                                        << utf8Bom + "[font]\ntext_family=ＭＳ ゴシック\n";
    QTest::newRow("empty file") << QByteArray() << utf8Bom;
}

void TestAppSettings::rewrite()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("noctavel.ini");
    writeFile(path, input);
    AppSettings::rewriteIniFile(path);
    QCOMPARE(fileBytes(path), expected);
    AppSettings::rewriteIniFile(path);
    QCOMPARE(fileBytes(path), expected);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { "noctavel.ini" });
}

void TestAppSettings::rewriteLeavesAnUnreadableFileAlone()
{
    QTemporaryDir dir;
    // A directory in the file's place cannot be read as a file: nothing may be put there.
    QVERIFY(QDir(dir.path()).mkdir("noctavel.ini"));
    AppSettings::rewriteIniFile(dir.filePath("noctavel.ini"));
    QVERIFY(QFileInfo(dir.filePath("noctavel.ini")).isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList { "noctavel.ini" });
}

void TestAppSettings::backupRotatesOnANewDay()
{
    QTemporaryDir dir;
    const QString ini = writeWithThreeGenerations(dir, "[General]\nwdgtX=5\n");

    settings.load(dir.path());
    settings.save();

    QCOMPARE(fileBytes(ini + ".bak1"), QByteArray("[General]\nwdgtX=5\n"));
    QCOMPARE(QFileInfo(ini + ".bak1").lastModified(), daysAgo(1));
    QCOMPARE(fileBytes(ini + ".bak2"), QByteArray("generation 1"));
    QCOMPARE(QFileInfo(ini + ".bak2").lastModified(), daysAgo(2));
    QCOMPARE(fileBytes(ini + ".bak3"), QByteArray("generation 2"));
    QVERIFY(!QFile::exists(ini + ".bak4"));
    QVERIFY(fileBytes(ini).startsWith(utf8Bom));

    // The second save of the day touches no backup.
    const QStringList before = snapshot(dir.path());
    settings.wdgtX = 6;
    settings.save();
    const QStringList after = snapshot(dir.path());
    QCOMPARE(after.mid(1), before.mid(1));
    QVERIFY(after.first() != before.first());
}

void TestAppSettings::backupMatchesTheCountdown_data()
{
    QTest::addColumn<int>("backupcnt");
    QTest::addColumn<bool>("iniExists");
    QTest::addColumn<int>("iniAge");
    QTest::addColumn<QList<int>>("generations");
    QTest::addColumn<int>("newestAge");

    using L = QList<int>;
    QTest::newRow("count 3, full") << 3 << true << 1 << L { 1, 2, 3 } << 2;
    QTest::newRow("count 3, none yet") << 3 << true << 1 << L {} << 0;
    QTest::newRow("count 3, beyond the count") << 3 << true << 1 << L { 1, 2, 3, 4, 7 } << 2;
    QTest::newRow("count 5, only 1") << 5 << true << 1 << L { 1 } << 2;
    QTest::newRow("count 5, gaps") << 5 << true << 1 << L { 1, 3, 4 } << 2;
    QTest::newRow("count 5, only 2") << 5 << true << 1 << L { 2 } << 0;
    QTest::newRow("count 12, two digits") << 12 << true << 1 << L { 1, 2, 9, 10, 11, 12 } << 2;
    QTest::newRow("count 12, 10 only") << 12 << true << 3 << L { 10 } << 0;
    QTest::newRow("count 1 with 1") << 1 << true << 1 << L { 1, 2 } << 2;
    QTest::newRow("count 1 without 1") << 1 << true << 1 << L { 2 } << 0;
    QTest::newRow("count 0") << 0 << true << 1 << L {} << 0;
    QTest::newRow("count -4") << -4 << true << 1 << L { 1 } << 3;
    QTest::newRow("missing INI, generations move up") << 3 << false << 0 << L { 1, 2, 3 } << 2;
    QTest::newRow("missing INI, nothing") << 3 << false << 0 << L {} << 0;
    QTest::newRow("INI written today") << 3 << true << 0 << L { 1, 2 } << 2;
    QTest::newRow("newest has the INI's day") << 3 << true << 2 << L { 1, 2 } << 2;
}

void TestAppSettings::backupMatchesTheCountdown()
{
    QFETCH(int, backupcnt);
    QFETCH(bool, iniExists);
    QFETCH(int, iniAge);
    QFETCH(QList<int>, generations);
    QFETCH(int, newestAge);

    QTemporaryDir actual;
    QTemporaryDir reference;
    for (const QTemporaryDir* dir : { &actual, &reference }) {
        const QString ini = dir->filePath("noctavel.ini");
        if (iniExists) {
            writeFile(ini, "[General]\nwdgtX=1\n");
            setModified(ini, daysAgo(iniAge));
        }
        for (int k : generations) {
            const QString name = ini + ".bak" + QString::number(k);
            writeFile(name, "generation " + QByteArray::number(k));
            setModified(name, daysAgo(k == 1 && newestAge ? newestAge : 10 + k));
        }
        for (const char* decoy : { ".bak", ".bak02", ".bak+3", ".BAK3" }) {
            writeFile(ini + decoy, "not a generation");
            setModified(ini + decoy, daysAgo(30));
        }
    }

    settings.backupcnt = backupcnt;
    settings.backupIniFile(actual.filePath("noctavel.ini"));
    referenceBackup(reference.filePath("noctavel.ini"), backupcnt);

    const QStringList outcome = snapshot(actual.path());
    QCOMPARE(outcome, snapshot(reference.path()));
}

void TestAppSettings::backupWithAHugeCountVisitsOnlyPresentGenerations()
{
    QTemporaryDir dir;
    const QString ini = writeWithThreeGenerations(dir, "[General]\nbackupcnt=2147483647\n");
    settings.load(dir.path());
    QCOMPARE(settings.backupcnt, INT_MAX);
    settings.save(); // the countdown from INT_MAX would never end here

    QCOMPARE(fileBytes(ini + ".bak1"), QByteArray("[General]\nbackupcnt=2147483647\n"));
    for (int k = 2; k <= 4; ++k)
        QCOMPARE(fileBytes(ini + ".bak" + QString::number(k)),
            "generation " + QByteArray::number(k - 1));
    QCOMPARE(iniEntriesOfFile(ini).value("backupcnt"), QStringLiteral("2147483647"));
}

void TestAppSettings::protectedFilesLoseNothing_data()
{
    QTest::addColumn<int>("filePermissions");
    QTest::addColumn<bool>("ownedByNobody");
    QTest::addColumn<int>("dirPermissions");
    QTest::addColumn<bool>("written");

    const int read = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const int write = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    const int exec = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    // The first row shows that the unprivileged save does write where it may.
    QTest::newRow("writable file and directory")
        << (read | write) << false << (read | write | exec) << true;
    QTest::newRow("read-only file") << read << false << (read | write | exec) << false;
    QTest::newRow("unreadable file")
        << int(QFile::WriteOwner) << true << (read | write | exec) << false;
    QTest::newRow("read-only directory") << (read | write) << false << (read | exec) << false;
}

void TestAppSettings::protectedFilesLoseNothing()
{
    QFETCH(int, filePermissions);
    QFETCH(bool, ownedByNobody);
    QFETCH(int, dirPermissions);
    QFETCH(bool, written);
#ifdef Q_OS_WIN
    if (!(filePermissions & QFile::ReadOwner))
        QSKIP("Windows permissions as Qt sets them are the read-only attribute alone: a file "
              "cannot be made unreadable");
    if (!(dirPermissions & QFile::WriteOwner))
        QSKIP("Windows ignores the read-only attribute of a folder: it stays writable");
#endif

    QTemporaryDir dir;
    const QString ini = dir.filePath("noctavel.ini");
    QVERIFY(QFile::copy(NOCTAVEL_TEST_DATA "/custom.ini", ini));
    const QByteArray original = fileBytes(ini);
    setModified(ini, QDateTime::currentDateTime()); // no backup: only the file itself counts
    if (ownedByNobody)
        QVERIFY(handToUnprivilegedUser(ini));
    QVERIFY(QFile::setPermissions(ini, QFile::Permissions(filePermissions)));
    QVERIFY(QFile::setPermissions(dir.path(), QFile::Permissions(dirPermissions)));

    QCOMPARE(saveAsUnprivilegedUser(dir.path()), ini);

    QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (written) {
        QCOMPARE(iniEntriesOfFile(ini).value("wdgtX"), QStringLiteral("101"));
        QVERIFY(fileBytes(ini).startsWith(utf8Bom));
    } else {
        QCOMPARE(fileBytes(ini), original);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { "noctavel.ini" });
}

void TestAppSettings::installedProgramKeepsSettingsPerUser_data()
{
    QTest::addColumn<bool>("appDirWritable");
    QTest::newRow("portable: beside the executable") << true;
    QTest::newRow("installed: in the user's configuration") << false;
}

void TestAppSettings::installedProgramKeepsSettingsPerUser()
{
    QFETCH(bool, appDirWritable);
#ifdef Q_OS_WIN
    if (!appDirWritable)
        QSKIP("Windows ignores the read-only attribute of a folder; tst_wine_e2e runs the "
              "program from a folder that refuses writing");
#endif

    QTemporaryDir root;
    QVERIFY(QFile::setPermissions(root.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
            | QFile::ExeOther));
    const QString bin = root.filePath("bin");
    const QString home = root.filePath("home");
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(home));
    const QString helper = bin + "/settings_save_helper";
    QVERIFY(QFile::copy(SETTINGS_SAVE_HELPER, helper));
    giveToNobody(home);
    if (appDirWritable) {
        giveToNobody(bin);
    } else {
        // Root's own directory, read-only to everyone else; as another user, read-only to it.
        QVERIFY(QFile::setPermissions(bin,
            QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
                | (runsAsRoot() ? QFile::WriteOwner : QFile::Permissions())));
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    const QString expected = appDirWritable
        ? QString(bin + "/noctavel.ini")
        : QString(userConfigDir(env) + "/settings_save_helper/noctavel.ini");
    for (int run = 1; run <= 2; ++run) {
        QCOMPARE(saveAsUnprivilegedUser("--app-dir", helper, env), expected);
        QCOMPARE(iniEntriesOfFile(expected).value("wdgtX").toInt(), 800 + run);
    }
    QCOMPARE(QFile::exists(bin + "/noctavel.ini"), appDirWritable);
    QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QTEST_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
