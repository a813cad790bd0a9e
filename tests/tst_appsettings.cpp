#include "inientries.h"
#include "requiredtools.h"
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
#include <ctime>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#endif

namespace {

const QByteArray utf8Bom("\xEF\xBB\xBF");

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Noon of the day so many days before today, which the caller takes once: a run that crosses
// midnight must not move the times it expects.
QDateTime noonBefore(const QDate& today, int days)
{
    return QDateTime(today.addDays(-days), QTime(12, 0));
}

void setModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// What a save never writes, so no golden file can show it.
const char* const keysNeverWritten[] = { "backupcnt", "font/assit_family", "font/assit_pointSize",
    "font/assist_bold", "assistWinBorderColor", "assistWinBackColor", "assistWinTextColor",
    "shortcuts/toggle", "shortcuts/opacityUp", "shortcuts/opacityDown", "shortcuts/mode" };

void verifyDefaultsOfKeysNeverWritten(const AppSettings& settings)
{
    QCOMPARE(settings.backupcnt, 3);
    QCOMPARE(settings.assistFont.family(), QStringLiteral("IPAゴシック"));
    QCOMPARE(settings.assistFont.pointSize(), 12);
    QCOMPARE(settings.assistFont.weight(), int(QFont::Normal));
    QCOMPARE(settings.assistWinBorderColor, QColor(255, 255, 255));
    QCOMPARE(settings.assistWinBackColor, QColor(34, 51, 68));
    QCOMPARE(settings.assistWinTextColor, QColor(221, 221, 221));
    QCOMPARE(settings.shortcutToggle, QStringLiteral("Ctrl+Alt+Shift+F9"));
    QCOMPARE(settings.shortcutOpacityUp, QStringLiteral("Ctrl+Alt+Shift+F11"));
    QCOMPARE(settings.shortcutOpacityDown, QStringLiteral("Ctrl+Alt+Shift+F10"));
    QCOMPARE(settings.shortcutMode, QStringLiteral("Ctrl+Alt+Shift+F12"));
}

// noctavel.ini written yesterday with generations 1 to 3 of the days before; returns its path.
QString writeWithThreeGenerations(
    const QTemporaryDir& dir, const QByteArray& content, const QDate& today)
{
    const QString ini = dir.filePath("noctavel.ini");
    writeFile(ini, content);
    setModified(ini, noonBefore(today, 1));
    for (int k = 1; k <= 3; ++k) {
        const QString generation = ini + ".bak" + QString::number(k);
        writeFile(generation, "generation " + QByteArray::number(k));
        setModified(generation, noonBefore(today, 1 + k));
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

// A rotation fixture: noctavel.ini holds "ini", generation k holds "g<k>", and names that only
// look like generations hold their own suffix. Each file's time is kept by its content, since
// a backup carries the time of what it copies.
struct Generations
{
    QString ini;
    QMap<QByteArray, QDateTime> timeOf;

    // iniTime invalid: no INI file. Generation 1 at newestTime, every other one at noon k + 10
    // days before today.
    Generations(const QTemporaryDir& dir, const QDate& today, const QDateTime& iniTime,
        const QList<int>& present, const QDateTime& newestTime)
        : ini(dir.filePath("noctavel.ini"))
    {
        if (iniTime.isValid())
            put(ini, "ini", iniTime);
        for (int k : present)
            put(ini + ".bak" + QString::number(k), "g" + QByteArray::number(k),
                k == 1 ? newestTime : noonBefore(today, 10 + k));
        for (const char* decoy : decoys)
            put(ini + decoy, decoy, noonBefore(today, 30));
    }

    void put(const QString& path, const QByteArray& content, const QDateTime& time)
    {
        writeFile(path, content);
        setModified(path, time);
        timeOf.insert(content, time);
    }

    // expected lists the generations after the backup as "1=ini 2=g1"; the INI file and the
    // decoys must be as they were.
    void verify(const QString& expected) const
    {
        QStringList want; // "file: content"
        if (timeOf.contains("ini"))
            want << "noctavel.ini: ini";
        for (const char* decoy : decoys)
            want << QStringLiteral("noctavel.ini%1: %1").arg(decoy);
        const QStringList generations = expected.split(' ', Qt::SkipEmptyParts);
        for (const QString& generation : generations)
            want << "noctavel.ini.bak" + QString(generation).replace('=', ": ");
        want.sort();
        QStringList have;
        const QFileInfoList files
            = QFileInfo(ini).dir().entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo& file : files)
            have << file.fileName() + ": " + QString::fromUtf8(fileBytes(file.filePath()));
        have.sort();
        QCOMPARE(have.join(" | "), want.join(" | "));
        for (const QFileInfo& file : files)
            QVERIFY2(file.lastModified() == timeOf.value(fileBytes(file.filePath())),
                qPrintable(file.fileName() + " has the time "
                    + file.lastModified().toString(Qt::ISODate) + ", not "
                    + timeOf.value(fileBytes(file.filePath())).toString(Qt::ISODate)));
    }

#ifdef Q_OS_WIN
    // Names differing only in case are one file there: ".BAK3" would be generation 3 itself.
    static constexpr const char* decoys[] = { ".bak", ".bak02", ".bak+3" };
#else
    static constexpr const char* decoys[] = { ".bak", ".bak02", ".bak+3", ".BAK3" };
#endif
};

// Sets the process's time zone for the life of the object; local days are then that zone's.
class TimeZone
{
public:
    explicit TimeZone(const QByteArray& zone)
        : saved(qgetenv("TZ"))
        , wasSet(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZone()
    {
        if (wasSet)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    QByteArray saved;
    bool wasSet;
};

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
    void screenLayoutsAreRead_data();
    void screenLayoutsAreRead();
    void screenLayoutsAreWrittenOnceThereAreAny();
    void rewrite_data();
    void rewrite();
    void rewriteLeavesAnUnreadableFileAlone();
    void backupRotatesOnANewDay();
    void backupRotation_data();
    void backupRotation();
    void backupComparesLocalDays_data();
    void backupComparesLocalDays();
    void backupWithAHugeCountVisitsOnlyPresentGenerations();
    void leftoversOfAKilledSaveAreRemoved();
    void copiesKeepTheFilesPermissions();
    void symbolicLinkIsWrittenThrough_data();
    void symbolicLinkIsWrittenThrough();
    void unreadableFileIsLeftAsItIs_data();
    void unreadableFileIsLeftAsItIs();
    void protectedFilesLoseNothing_data();
    void protectedFilesLoseNothing();
    void installedProgramKeepsSettingsPerUser_data();
    void installedProgramKeepsSettingsPerUser();

private:
    AppSettings settings;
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
    // The golden file itself: a copy of faulty output would hide what it is meant to catch.
    const QMap<QString, QString> golden = iniEntries(expected);
    QCOMPARE(golden.size(), 42);
    for (const char* key : keysNeverWritten)
        QVERIFY2(!golden.contains(key), key);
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
    QCOMPARE(settings.shortcutOpacityDown, QString());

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
    QStringList kept = { "unknownKey", "extra/anything", "extra/list" };
    for (const char* key : keysNeverWritten)
        kept << key;
    for (const QString& key : kept) {
        QVERIFY2(before.contains(key), qPrintable(key));
        QCOMPARE(after.value(key), before.value(key));
    }
    QCOMPARE(after.value("wdgtX"), QStringLiteral("17"));
    QCOMPARE(after.value("font/text_family"), QStringLiteral("ＭＳ ゴシック"));
    QCOMPARE(after.size(), 42 + 14);
}

void TestAppSettings::screenLayoutsAreRead_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("inUse");
    QTest::addColumn<QStringList>("others");

    QTest::newRow("none") << QByteArray("[General]\nwdgtX=1\n") << QString() << QStringList();
    QTest::newRow("in the order they were used")
        << QByteArray("[screenLayouts]\ninUse=A 10x10+0+0\n1\\screens=B 20x20+0+0\n"
                      "1\\region=1 2 3 4\n2\\screens=C 30x30+0+0\n2\\region=-5 6 7 8\n")
        << QStringLiteral("A 10x10+0+0")
        << QStringList { "B 20x20+0+0 1,2 3x4", "C 30x30+0+0 -5,6 7x8" };
    QTest::newRow("an entry that does not read as a region is passed over")
        << QByteArray("[screenLayouts]\ninUse=A\n1\\screens=B\n1\\region=1 2 3\n"
                      "2\\screens=C\n2\\region=1 2 x 4\n3\\screens=\n3\\region=1 2 3 4\n"
                      "4\\screens=D\n4\\region= 9  8 7 6 \n")
        << QStringLiteral("A") << QStringList { "D 9,8 7x6" };
}

void TestAppSettings::screenLayoutsAreRead()
{
    QFETCH(QByteArray, ini);

    QTemporaryDir dir;
    writeFile(dir.filePath("noctavel.ini"), ini);
    settings.load(dir.path());
    QTEST(settings.screenLayout, "inUse");
    QStringList others;
    for (const LayoutHome& home : qAsConst(settings.otherScreenLayouts))
        others << QStringLiteral("%1 %2,%3 %4x%5")
                      .arg(home.layout)
                      .arg(home.region.x())
                      .arg(home.region.y())
                      .arg(home.region.width())
                      .arg(home.region.height());
    QTEST(others, "others");
}

// Written once there is a second layout to remember; fewer than before leave none of the
// others behind.
void TestAppSettings::screenLayoutsAreWrittenOnceThereAreAny()
{
    QTemporaryDir dir;
    settings.load(dir.path());
    settings.save();
    QVERIFY(!fileBytes(settings.iniPath).contains("screenLayouts"));

    settings.screenLayout = QStringLiteral("DUMMY0 1920x1080+0+0 | DUMMY1 1280x1024+1920+0");
    settings.otherScreenLayouts = { { QStringLiteral("DUMMY0 1920x1080+0+0"), QRect(1, 2, 3, 4) },
        { QStringLiteral("DUMMY0 1366x768+0+0"), QRect(-5, 6, 7, 8) } };
    settings.save();
    auto saved = iniEntriesOfFile(settings.iniPath);
    QCOMPARE(saved.value("screenLayouts/inUse"), settings.screenLayout);
    QCOMPARE(saved.value("screenLayouts/1\\screens"), QStringLiteral("DUMMY0 1920x1080+0+0"));
    QCOMPARE(saved.value("screenLayouts/1\\region"), QStringLiteral("1 2 3 4"));
    QCOMPARE(saved.value("screenLayouts/2\\screens"), QStringLiteral("DUMMY0 1366x768+0+0"));
    QCOMPARE(saved.value("screenLayouts/2\\region"), QStringLiteral("-5 6 7 8"));

    AppSettings reread;
    reread.load(dir.path());
    QCOMPARE(reread.screenLayout, settings.screenLayout);
    QCOMPARE(reread.otherScreenLayouts.size(), 2);

    settings.otherScreenLayouts.removeLast();
    settings.save();
    saved = iniEntriesOfFile(settings.iniPath);
    QCOMPARE(saved.value("screenLayouts/1\\region"), QStringLiteral("1 2 3 4"));
    QVERIFY(!saved.contains("screenLayouts/2\\screens"));
    QVERIFY(!saved.contains("screenLayouts/2\\region"));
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
    const QDate today = QDate::currentDate();
    QTemporaryDir dir;
    const QString ini = writeWithThreeGenerations(dir, "[General]\nwdgtX=5\n", today);

    settings.load(dir.path());
    settings.save();

    QCOMPARE(fileBytes(ini + ".bak1"), QByteArray("[General]\nwdgtX=5\n"));
    QCOMPARE(QFileInfo(ini + ".bak1").lastModified(), noonBefore(today, 1));
    QCOMPARE(fileBytes(ini + ".bak2"), QByteArray("generation 1"));
    QCOMPARE(QFileInfo(ini + ".bak2").lastModified(), noonBefore(today, 2));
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

void TestAppSettings::backupRotation_data()
{
    QTest::addColumn<int>("backupcnt");
    QTest::addColumn<int>("iniAge"); // days; -1: no INI file
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<int>("newestAge");
    QTest::addColumn<QString>("expected");

    using L = QList<int>;
    QTest::newRow("3 with {1,2,3}: the oldest goes")
        << 3 << 1 << L { 1, 2, 3 } << 2 << "1=ini 2=g1 3=g2";
    QTest::newRow("3 with none yet") << 3 << 1 << L {} << 0 << "1=ini";
    // The last generation must go even when the one before it is missing.
    QTest::newRow("3 with {3}: stale 3 deleted") << 3 << 1 << L { 3 } << 0 << "1=ini";
    QTest::newRow("3 with {1,3}: stale 3 deleted") << 3 << 1 << L { 1, 3 } << 2 << "1=ini 2=g1";
    QTest::newRow("5 with {5}: stale 5 deleted") << 5 << 1 << L { 5 } << 0 << "1=ini";
    QTest::newRow("3 leaves generations beyond it alone")
        << 3 << 1 << L { 1, 2, 3, 4, 7 } << 2 << "1=ini 2=g1 3=g2 4=g4 7=g7";
    QTest::newRow("5 with {1}: no empty generations appear")
        << 5 << 1 << L { 1 } << 2 << "1=ini 2=g1";
    QTest::newRow("5 with gaps {1,3,4}") << 5 << 1 << L { 1, 3, 4 } << 2 << "1=ini 2=g1 4=g3 5=g4";
    QTest::newRow("5 with {2}") << 5 << 1 << L { 2 } << 0 << "1=ini 3=g2";
    QTest::newRow("12: two-digit generations")
        << 12 << 1 << L { 1, 2, 9, 10, 11, 12 } << 2 << "1=ini 2=g1 3=g2 10=g9 11=g10 12=g11";
    QTest::newRow("12 with {10}") << 12 << 3 << L { 10 } << 0 << "1=ini 11=g10";
    QTest::newRow("1 never replaces generation 1") << 1 << 1 << L { 1, 2 } << 2 << "1=g1 2=g2";
    QTest::newRow("1 makes generation 1 once") << 1 << 1 << L { 2 } << 0 << "1=ini 2=g2";
    QTest::newRow("0 makes generation 1 once") << 0 << 1 << L {} << 0 << "1=ini";
    QTest::newRow("-4 never replaces generation 1") << -4 << 1 << L { 1 } << 3 << "1=g1";
    QTest::newRow("no INI: the generations still move up")
        << 3 << -1 << L { 1, 2, 3 } << 2 << "2=g1 3=g2";
    QTest::newRow("no INI and no generations") << 3 << -1 << L {} << 0 << "";
    QTest::newRow("INI written today: nothing") << 3 << 0 << L { 1, 2 } << 2 << "1=g1 2=g2";
    QTest::newRow("newest has the INI's day: nothing") << 3 << 2 << L { 1, 2 } << 2 << "1=g1 2=g2";
}

void TestAppSettings::backupRotation()
{
    QFETCH(int, backupcnt);
    QFETCH(int, iniAge);
    QFETCH(QList<int>, present);
    QFETCH(int, newestAge);
    QFETCH(QString, expected);

    const QDate today = QDate::currentDate();
    QTemporaryDir dir;
    const Generations files(dir, today, iniAge < 0 ? QDateTime() : noonBefore(today, iniAge),
        present, noonBefore(today, newestAge));

    settings.backupcnt = backupcnt;
    settings.backupIniFile(files.ini);
    files.verify(expected);
}

// A day is the local calendar day. Far from UTC, a file written an hour before or after local
// midnight lies on the other side of midnight in UTC, so a UTC day gives another outcome.
void TestAppSettings::backupComparesLocalDays_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<int>("iniAge");
    QTest::addColumn<QTime>("iniClock");
    QTest::addColumn<int>("newestAge");
    QTest::addColumn<QTime>("newestClock");
    QTest::addColumn<QString>("expected");

    const QTime hourAfterMidnight(1, 0);
    const QTime hourBeforeMidnight(23, 0);
    for (const char* zone : { "Asia/Tokyo", "America/Los_Angeles" }) {
        const auto row = [zone](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(zone, name)))
                << QByteArray(zone);
        };
        row("INI an hour into today: no backup")
            << 0 << hourAfterMidnight << 3 << QTime(12, 0) << "1=g1";
        row("INI an hour before today: backup")
            << 1 << hourBeforeMidnight << 3 << QTime(12, 0) << "1=ini 2=g1";
        row("newest an hour before the INI's day: backup")
            << 1 << hourAfterMidnight << 2 << hourBeforeMidnight << "1=ini 2=g1";
        row("newest an hour into the INI's day: nothing")
            << 1 << hourBeforeMidnight << 1 << hourAfterMidnight << "1=g1";
    }
}

void TestAppSettings::backupComparesLocalDays()
{
    QFETCH(QByteArray, zone);
    QFETCH(int, iniAge);
    QFETCH(QTime, iniClock);
    QFETCH(int, newestAge);
    QFETCH(QTime, newestClock);
    QFETCH(QString, expected);

    const TimeZone local(zone);
    const QDate today = QDate::currentDate();
    QTemporaryDir dir;
    const Generations files(dir, today, QDateTime(today.addDays(-iniAge), iniClock), { 1 },
        QDateTime(today.addDays(-newestAge), newestClock));

    settings.backupcnt = 3;
    settings.backupIniFile(files.ini);
    files.verify(expected);
}

void TestAppSettings::backupWithAHugeCountVisitsOnlyPresentGenerations()
{
    QTemporaryDir dir;
    const QString ini
        = writeWithThreeGenerations(dir, "[General]\nbackupcnt=2147483647\n", QDate::currentDate());
    settings.load(dir.path());
    QCOMPARE(settings.backupcnt, INT_MAX);
    settings.save(); // the countdown from INT_MAX would never end here

    QCOMPARE(fileBytes(ini + ".bak1"), QByteArray("[General]\nbackupcnt=2147483647\n"));
    for (int k = 2; k <= 4; ++k)
        QCOMPARE(fileBytes(ini + ".bak" + QString::number(k)),
            "generation " + QByteArray::number(k - 1));
    QCOMPARE(iniEntriesOfFile(ini).value("backupcnt"), QStringLiteral("2147483647"));
}

// A save killed midway leaves its scratch files; the next one removes them, and nothing that
// merely resembles them.
void TestAppSettings::leftoversOfAKilledSaveAreRemoved()
{
    QTemporaryDir dir;
    const QStringList leftovers
        = { "noctavel.ini.tmp-Ab12Cd", "noctavel.ini.tmp-Zz99Yy.lock", "noctavel.ini.tmp-x" };
    const QStringList others = { "noctavel.ini.tmp", "noctavel.initmp-Ab12Cd",
        "other.ini.tmp-Ab12Cd", "noctavel.ini.bak1.tmp-Ab12Cd" };
    for (const QString& name : leftovers + others)
        writeFile(dir.filePath(name), name.toUtf8());
    writeFile(dir.filePath("noctavel.ini"), "[General]\nwdgtX=5\n");
    setModified(dir.filePath("noctavel.ini"), QDateTime::currentDateTime());

    settings.load(dir.path());
    QVERIFY(settings.save().isEmpty());

    QStringList expected = others + QStringList { "noctavel.ini" };
    expected.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    for (const QString& name : others)
        QCOMPARE(fileBytes(dir.filePath(name)), name.toUtf8());
}

// The new file and yesterday's copy in generation 1 have the permissions the file had: a file
// the user keeps from others' eyes stays so, and one shared with the group stays shared.
void TestAppSettings::copiesKeepTheFilesPermissions()
{
#ifdef Q_OS_WIN
    QSKIP("Windows permissions as Qt sets them are the read-only attribute alone, and a "
          "read-only file is never saved");
#endif
    for (const QFile::Permissions permissions :
        { QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                | QFile::ReadOther }) {
        QTemporaryDir dir;
        const QString ini
            = writeWithThreeGenerations(dir, "[General]\nwdgtX=5\n", QDate::currentDate());
        QVERIFY(QFile::setPermissions(ini, permissions));
        settings.load(dir.path());
        QVERIFY(settings.save().isEmpty());
        const QFile::Permissions mask = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFile::permissions(ini) & mask, permissions);
        QCOMPARE(QFile::permissions(ini + ".bak1") & mask, permissions);
        QCOMPARE(fileBytes(ini + ".bak1"), QByteArray("[General]\nwdgtX=5\n"));
    }
}

// A settings file that is a symbolic link (into a folder of dotfiles, say) stays one: the save
// writes the file it names, and makes it where it is not there yet, as QSaveFile does.
void TestAppSettings::symbolicLinkIsWrittenThrough_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("relative");
    QTest::newRow("to a file") << true << false;
    QTest::newRow("to a file not made yet") << false << false;
    QTest::newRow("relative, to a file not made yet") << false << true;
}

void TestAppSettings::symbolicLinkIsWrittenThrough()
{
    QFETCH(bool, targetExists);
    QFETCH(bool, relative);
#ifdef Q_OS_WIN
    QSKIP("Symbolic links need a privilege on Windows");
#endif
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("dotfiles"));
    const QString real = dir.filePath("dotfiles/noctavel.ini");
    if (targetExists)
        writeFile(real, "[General]\nwdgtX=5\n[mine]\nkept=1\n");
    QVERIFY(QFile::link(
        relative ? QString("dotfiles/noctavel.ini") : real, dir.filePath("noctavel.ini")));

    settings.load(dir.path());
    QVERIFY(settings.readFailure.isEmpty());
    settings.wdgtX = 6;
    QVERIFY(settings.save().isEmpty());

    QCOMPARE(QFileInfo(dir.filePath("noctavel.ini")).symLinkTarget(), real);
    QCOMPARE(iniEntriesOfFile(real).value("wdgtX"), QStringLiteral("6"));
    if (targetExists)
        QCOMPARE(iniEntriesOfFile(real).value("mine/kept"), QStringLiteral("1"));
    QVERIFY(fileBytes(real).startsWith(utf8Bom));
    QCOMPARE(QDir(dir.filePath("dotfiles")).entryList(QDir::Files | QDir::Hidden),
        QStringList { "noctavel.ini" });
}

void TestAppSettings::unreadableFileIsLeftAsItIs_data()
{
    QTest::addColumn<QString>("how");
    // Not readable as a file; a moment later the file is back.
    QTest::newRow("a folder in its place") << "folder";
    // An antivirus or sync tool holding it open.
    QTest::newRow("held open without sharing") << "held";
}

// Settings that could not be read at start, and can be by the time of the save, are not
// replaced by the defaults the run had instead: the file and its backups stay as they are.
// (A file nobody may read, as a user meets it: tst_e2e_settings.)
void TestAppSettings::unreadableFileIsLeftAsItIs()
{
    QFETCH(QString, how);
#ifndef Q_OS_WIN
    if (how == "held")
        QSKIP("Only Windows keeps other programs out of a file that one holds open");
#endif
    const QDate today = QDate::currentDate();
    QTemporaryDir dir;
    const QString ini = dir.filePath("noctavel.ini");
    QByteArray custom = fileBytes(NOCTAVEL_TEST_DATA "/custom.ini");
    QString reason;
    if (how == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("noctavel.ini"));
        settings.load(dir.path());
        QVERIFY(QDir(dir.path()).rmdir("noctavel.ini"));
        writeWithThreeGenerations(dir, custom, today);
#ifdef Q_OS_WIN
        reason = qt_error_string(ERROR_ACCESS_DENIED);
#else
        reason = qt_error_string(EISDIR);
#endif
    }
#ifdef Q_OS_WIN
    if (how == "held") {
        writeWithThreeGenerations(dir, custom, today);
        const HANDLE holder
            = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(ini).utf16()),
                GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(holder != INVALID_HANDLE_VALUE);
        settings.load(dir.path());
        CloseHandle(holder);
        reason = qt_error_string(ERROR_SHARING_VIOLATION);
    }
#endif
    QCOMPARE(settings.readFailure.size(), 1);
    QCOMPARE(settings.readFailure.first().message(),
        "Cannot read the settings file " + QDir::toNativeSeparators(ini)
            + ", so Noctavel uses its defaults and leaves the file as it is: " + reason);
    QCOMPARE(settings.wdgtX, 800);
    const QStringList before = snapshot(dir.path());

    settings.wdgtX = 1234; // the region the user moved meanwhile
    const AppSettings::SaveResult result = settings.save();

    QCOMPARE(result.size(), 1);
    QCOMPARE(result.first().step, AppSettings::SaveFailure::Unread);
    QCOMPARE(snapshot(dir.path()), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList(
            { "noctavel.ini", "noctavel.ini.bak1", "noctavel.ini.bak2", "noctavel.ini.bak3" }));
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

    if (runsAsRoot())
        REQUIRE_TOOLS("setpriv");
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

    if (runsAsRoot())
        REQUIRE_TOOLS("setpriv");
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
