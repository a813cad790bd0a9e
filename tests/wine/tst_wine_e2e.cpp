// The Windows package under Wine: noctavel.exe from a fresh copy of the unpacked ZIP on the
// private Xvfb, driven through XTEST like the Linux program. Wine maps each Windows top-level
// window to an X window whose _NET_WM_PID is the pid wine was started as.
//
// The package comes from NOCTAVEL_WINDOWS_ZIP (the ZIP or its unpacked folder); without it
// every test is skipped.

#include "appprocess.h"
#include "inientries.h"
#include "unprivileged.h"
#include "winepackagerun.h"
#include "winesupport.h"
#include "xsession.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

const QByteArray utf8Bom("\xEF\xBB\xBF");

bool setModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
        && file.setFileTime(time, QFileDevice::FileModificationTime);
}

// Linux processes whose command line holds text: Wine runs each Windows process as one, with
// the Windows command line as its own.
QList<qint64> processesMentioning(const QString& text)
{
    QList<qint64> found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (numeric && cmdline.open(QIODevice::ReadOnly)
            && QString::fromUtf8(cmdline.readAll()).contains(text))
            found << pid.toLongLong();
    }
    return found;
}

// A folder that nobody may write into, root included, for as long as this lives. Root ignores
// permissions, but not the immutable flag nor a read-only mount (for file systems without the
// flag); Wine run by another user honours the permissions.
class UnwritableFolder
{
public:
    explicit UnwritableFolder(const QString& path)
        : path(path)
    {
        if (!runsAsRoot()) {
            locked = QFile::setPermissions(
                path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        } else if (run(QStringLiteral("chattr"), { QStringLiteral("+i"), path })) {
            locked = immutable = true;
        } else if (run(QStringLiteral("mount"), { QStringLiteral("--bind"), path, path })) {
            mounted = true;
            locked = run(QStringLiteral("mount"),
                { QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), path });
        }
    }
    ~UnwritableFolder()
    {
        if (immutable)
            run(QStringLiteral("chattr"), { QStringLiteral("-i"), path });
        if (mounted)
            run(QStringLiteral("umount"), { path });
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool isLocked() const { return locked; }

private:
    QString path;
    bool immutable = false;
    bool mounted = false;
    bool locked = false;
};

} // namespace

class TestWineE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void packageHoldsWhatTheProgramLoads();
    void windowsAtTheStoredRegion_data();
    void windowsAtTheStoredRegion();
    void dragOnTheHandleMovesBoth();
    void sizeGripResizesAndTheBarFollows();
    void fixedModePassesClicksThrough();
    void closeSavesWithMarkLfAndADailyBackup();
    void targetStartsOnceAndEndsWithTheBar();
    void unwritableFolderKeepsSettingsPerUser();
    void sessionEndSavesBeforeTheProcessIsEnded_data();
    void sessionEndSavesBeforeTheProcessIsEnded();
    void readOnlyOldestBackupStopsTheRotation();
    void targetInAnUnwritableFolderKeepsSettingsPerUser();
    void consoleTargetGetsAConsoleOfItsOwn();
    void consoleTargetWithAWindowIsAskedThroughIt_data();
    void consoleTargetWithAWindowIsAskedThroughIt();
    void missingTargetIsSaidInABox();

private:
    // noctavel.exe in a fresh copy of the package, run by wine on the test's X server.
    struct WineApp : WinePackageRun
    {
        explicit WineApp(TestWineE2e& test)
            : WinePackageRun(*test.x, test.pristine.path(), test.wine, test.wineEnvironment())
        { }
    };

    bool dragInSteps(QPoint from, QPoint offset, const std::function<bool(QPoint)>& arrived);
    QProcessEnvironment wineEnvironment() const;
    QString localAppData() const;

    std::unique_ptr<XSession> x;
    QTemporaryDir pristine;
    QString package;
    QString prefix;
    QString wine;
};

QProcessEnvironment TestWineE2e::wineEnvironment() const
{
    return ::wineEnvironment(prefix, x->displayName());
}

// %LOCALAPPDATA% of the prefix's user, as a Unix path.
QString TestWineE2e::localAppData() const
{
    return prefixUserProfile(prefix) + QStringLiteral("/AppData/Local");
}

void TestWineE2e::initTestCase()
{
    package = qEnvironmentVariable("NOCTAVEL_WINDOWS_ZIP");
    if (package.isEmpty())
        QSKIP("no Windows package given: set NOCTAVEL_WINDOWS_ZIP to the ZIP of "
              "tools/dev.sh windows or its unpacked folder");
    QVERIFY2(QFileInfo::exists(package), qPrintable(package + " does not exist"));
    wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    QVERIFY2(!wine.isEmpty(), "wine is not installed");

    QVERIFY(unpackPackage(package, pristine.path()));

    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));

    // A new prefix for every run.
    prefix = QStringLiteral(NOCTAVEL_WINEPREFIX);
    QVERIFY2(makeFreshPrefix(wineEnvironment()), "cannot prepare a Wine prefix");
    QVERIFY2(!prefixUserProfile(prefix).isEmpty(), "the prefix has no user folder");
}

void TestWineE2e::cleanupTestCase()
{
    if (!prefix.isEmpty())
        stopWineServer(wineEnvironment());
}

bool TestWineE2e::dragInSteps(
    QPoint from, QPoint offset, const std::function<bool(QPoint)>& arrived)
{
    x->movePointer(from);
    QTest::qWait(50);
    x->pressButton();
    // On Windows the size grip hands the drag to the system's sizing loop, which starts when its
    // message arrives and measures from where the pointer is then: a hand pauses that long.
    QTest::qWait(50);
    constexpr int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        const QPoint travelled = offset * i / steps;
        x->movePointer(from + travelled);
        if (!XSession::waitFor([&] { return arrived(travelled); }, 5000)) {
            x->releaseButton();
            return false;
        }
    }
    x->releaseButton();
    return true;
}

void TestWineE2e::packageHoldsWhatTheProgramLoads()
{
    const QStringList files = filesBelow(pristine.path());
    QCOMPARE(files.filter(QStringLiteral("noctavel.exe")).size(), 1);
    const QString top = QFileInfo(files.filter(QStringLiteral("noctavel.exe")).first()).path();
    const QDir folder(pristine.filePath(top));
    for (const char* name : { "noctavel.exe", "Qt5Core.dll", "Qt5Gui.dll", "Qt5Widgets.dll",
             "platforms/qwindows.dll", "styles/qwindowsvistastyle.dll", "imageformats/qgif.dll",
             "imageformats/qico.dll", "imageformats/qjpeg.dll", "libgcc_s_seh-1.dll",
             "libstdc++-6.dll", "libwinpthread-1.dll", "licenses/qt/LICENSE.LGPL3",
             "licenses/qt/LICENSE.GPL3", "licenses/qt/SOURCE.txt" })
        QVERIFY2(folder.exists(name), name);
    const QString source = QString::fromUtf8(fileBytes(folder.filePath("licenses/qt/SOURCE.txt")));
    QVERIFY2(source.contains("https://code.qt.io/qt/qtbase.git"), qPrintable(source));

    // Every DLL that a program or plugin of the package imports lies beside noctavel.exe or is
    // part of Windows (here: of the prefix's system32).
    const QDir system32(prefix + QStringLiteral("/drive_c/windows/system32"));
    QStringList present;
    for (const QString& name : folder.entryList(QDir::Files))
        present << name.toLower();
    for (const QString& name : system32.entryList(QDir::Files))
        present << name.toLower();
    const QStringList binaries = files.filter(QRegularExpression(QStringLiteral("\\.(dll|exe)$")));
    QVERIFY(binaries.size() >= 10);
    for (const QString& binary : binaries) {
        QString headers;
        QVERIFY(run(
            QStringLiteral(NOCTAVEL_MINGW_OBJDUMP), { "-p", pristine.filePath(binary) }, &headers));
        const QRegularExpression import(QStringLiteral("DLL Name: (\\S+)"));
        for (auto it = import.globalMatch(headers); it.hasNext();) {
            const QString dll = it.next().captured(1);
            QVERIFY2(present.contains(dll.toLower()), qPrintable(binary + " needs " + dll));
        }
    }
    // The runtime is shipped stripped: libstdc++ carries 20 MB of debugging data otherwise.
    QString sections;
    QVERIFY(run(QStringLiteral(NOCTAVEL_MINGW_OBJDUMP),
        { "-h", folder.filePath("libstdc++-6.dll") }, &sections));
    QVERIFY(!sections.contains(".debug_info"));
}

void TestWineE2e::windowsAtTheStoredRegion_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QRect>("bar");
    QTest::addColumn<int>("regionHeight");
    QTest::addColumn<double>("opacity");
    // What the user set, wherever it is shown: the monitor it was on may come back.
    QTest::addColumn<QString>("saved");

    QTest::newRow("first start moves up onto the screen")
        << QByteArray() << QRect(800, 280, 800, 22) << 800 << 0.5 << "800,800 800x800";
    QTest::newRow("stored region and opacity") << windowsIni(100, 50, 640, 480, true, 0.75)
                                               << QRect(100, 50, 640, 22) << 480 << 0.75
                                               << "100,50 640x480";
    QTest::newRow("fixed mode") << windowsIni(300, 200, 500, 300, false, 0.3)
                                << QRect(300, 200, 500, 22) << 300 << 0.3 << "300,200 500x300";
    QTest::newRow("off the screen comes to the nearest corner")
        << windowsIni(5000, 4000, 300, 200, true) << QRect(1620, 880, 300, 22) << 200 << 0.5
        << "5000,4000 300x200";
}

void TestWineE2e::windowsAtTheStoredRegion()
{
    QFETCH(QByteArray, ini);
    QFETCH(QRect, bar);
    QFETCH(int, regionHeight);
    QFETCH(double, opacity);

    WineApp wineApp(*this);
    if (!ini.isEmpty())
        QVERIFY(writeFile(wineApp.ini(), ini));
    QVERIFY2(wineApp.start(), qPrintable(wineApp.app.failure()));

    QCOMPARE(wineApp.app.barGeometry(), bar);
    QCOMPARE(wineApp.app.overlayGeometry(),
        QRect(bar.left(), bar.top() + 22, bar.width(), regionHeight - 22));
    // Wine turns the layered window's alpha into _NET_WM_WINDOW_OPACITY, in 8 bits.
    QVERIFY2(qAbs(x->opacity(wineApp.app.overlay()) - opacity) < 0.01,
        qPrintable(QString::number(x->opacity(wineApp.app.overlay()))));

    QVERIFY2(wineApp.closeCleanly(), qPrintable(wineApp.app.output()));
    QTEST(storedRegion(iniEntriesOfFile(wineApp.ini())), "saved");
}

void TestWineE2e::dragOnTheHandleMovesBoth()
{
    WineApp wineApp(*this);
    QVERIFY(writeFile(wineApp.ini(), windowsIni(300, 200, 600, 400, true)));
    QVERIFY2(wineApp.start(), qPrintable(wineApp.app.failure()));
    const QRect bar = wineApp.app.barGeometry();
    const QRect overlay = wineApp.app.overlayGeometry();

    const QPoint offset(-160, 120);
    QVERIFY(dragInSteps(wineApp.app.handle(), offset, [&](QPoint travelled) {
        return wineApp.app.barGeometry() == bar.translated(travelled)
            && wineApp.app.overlayGeometry() == overlay.translated(travelled);
    }));

    QVERIFY2(wineApp.closeCleanly(), qPrintable(wineApp.app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(wineApp.ini())), QStringLiteral("140,320 600x400"));
}

void TestWineE2e::sizeGripResizesAndTheBarFollows()
{
    WineApp wineApp(*this);
    QVERIFY(writeFile(wineApp.ini(), windowsIni(200, 100, 700, 500, true)));
    QVERIFY2(wineApp.start(), qPrintable(wineApp.app.failure()));
    const QRect overlay = wineApp.app.overlayGeometry();

    const QPoint offset(-200, -150);
    QVERIFY(dragInSteps(wineApp.app.sizeGrip(), offset, [&](QPoint travelled) {
        return wineApp.app.overlayGeometry().size()
            == overlay.size() + QSize(travelled.x(), travelled.y())
            && wineApp.app.barGeometry().width() == wineApp.app.overlayGeometry().width();
    }));
    QCOMPARE(wineApp.app.barGeometry(), QRect(200, 100, 500, 22));

    QVERIFY2(wineApp.closeCleanly(), qPrintable(wineApp.app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(wineApp.ini())), QStringLiteral("200,100 500x350"));
}

void TestWineE2e::fixedModePassesClicksThrough()
{
    // Mapped first, so the overlay lies above it (no window manager restacks anything).
    const XWindow probe = x->createProbe(QRect(0, 0, 1920, 1080));
    WineApp wineApp(*this);
    QVERIFY(writeFile(wineApp.ini(), windowsIni(400, 300, 500, 400, false)));
    QVERIFY2(wineApp.start(), qPrintable(wineApp.app.failure()));

    const QPoint inside = wineApp.app.overlayGeometry().center();
    wineApp.click(inside);
    // A click where no window of the program lies is the sign that the first one has landed.
    const QPoint sentinel(5, 5);
    wineApp.click(sentinel);
    const QVector<QPoint> presses = x->pressesUpTo(probe, sentinel);
    QVERIFY2(!presses.isEmpty(), "the probe never saw the click beside the program");
    const bool passedThrough = presses.contains(inside);
    QEXPECT_FAIL("",
        "Wine does not pass a click through a WS_EX_TRANSPARENT layered window to the X windows "
        "beneath it; Windows and the Linux build do (tst_e2e_windows)",
        Continue);
    QVERIFY(passedThrough);

    QVERIFY2(wineApp.closeCleanly(), qPrintable(wineApp.app.output()));
    x->destroyWindow(probe);
}

void TestWineE2e::closeSavesWithMarkLfAndADailyBackup()
{
    WineApp wineApp(*this);
    const QByteArray old = windowsIni(120, 140, 800, 300, true) + "backupcnt=5\r\n";
    QVERIFY(writeFile(wineApp.ini(), old));
    const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
    QVERIFY(setModified(wineApp.ini(), yesterday));
    const QStringList before = filesBelow(wineApp.folder);

    QVERIFY2(wineApp.start(), qPrintable(wineApp.app.failure()));
    QVERIFY2(wineApp.closeCleanly(), qPrintable(wineApp.app.output()));

    // The Windows settings writer wrote CR LF; the rewrite leaves the mark and LF only.
    const QByteArray saved = fileBytes(wineApp.ini());
    QVERIFY2(saved.startsWith(utf8Bom + "[General]\n"), saved.left(40).constData());
    QVERIFY(!saved.contains('\r'));
    QCOMPARE(storedRegion(iniEntries(saved)), QStringLiteral("120,140 800x300"));
    QCOMPARE(iniEntries(saved).value("backupcnt"), QStringLiteral("5"));
    // Yesterday's file is today's first backup, with its bytes and its time.
    QCOMPARE(fileBytes(wineApp.ini() + ".bak1"), old);
    QCOMPARE(QFileInfo(wineApp.ini() + ".bak1").lastModified(), yesterday);
    // Nothing else: no probe of the folder's writability, no temporary file is left behind.
    QStringList after = before + QStringList { "noctavel.ini.bak1" };
    after.sort();
    QCOMPARE(filesBelow(wineApp.folder), after);
}

void TestWineE2e::targetStartsOnceAndEndsWithTheBar()
{
    WineApp wineApp(*this);
    // Its own folder, a space in the name, the suffix in capitals. The Japanese letters are in
    // no ANSI code page Wine runs with here: only the wide command line carries them whole.
    const QString folderName = QStringLiteral("My Tools ツール");
    const QString targetDir = wineApp.app.dir() + '/' + folderName;
    QVERIFY(QDir().mkpath(targetDir));
    const QString target = targetDir + QStringLiteral("/Dim Me.EXE");
    QVERIFY(QFile::copy(QStringLiteral(NOCTAVEL_WINE_TARGET), target));
    QVERIFY(writeFile(targetDir + "/noctavel.ini", windowsIni(150, 250, 520, 340, true)));
    const QString log = targetDir + QStringLiteral("/target.log");

    QVERIFY2(wineApp.start({ windowsPath(target) }), qPrintable(wineApp.app.failure()));
    // The target's settings drive the windows, not the ones beside the executable.
    QCOMPARE(wineApp.app.barGeometry(), QRect(150, 250, 520, 22));
    QVERIFY(XSession::waitFor([&] { return fileBytes(log).count('\n') >= 2; }, wineTimeoutMs));
    // Started after both windows were up, as one quoted program path without arguments (Qt
    // ends the command line with a space), in its own folder.
    const QString started = QString::fromUtf8(fileBytes(log)).section('\n', 0, 1);
    QCOMPARE(started.section('\n', 0, 0).trimmed(), "started 2 \"" + windowsPath(target) + '"');
    QCOMPARE(started.section('\n', 1, 1), "in " + windowsPath(targetDir));
    const QString uniqueDir = QFileInfo(wineApp.app.dir()).fileName();
    QVERIFY(!processesMentioning(uniqueDir + '\\' + folderName).isEmpty());

    QVERIFY2(wineApp.closeCleanly(), qPrintable(wineApp.app.output()));
    // Asked to close, and ended although it ignored the request.
    QVERIFY(XSession::waitFor(
        [&] { return processesMentioning(uniqueDir + '\\' + folderName).isEmpty(); },
        wineTimeoutMs));
    QCOMPARE(QString::fromUtf8(fileBytes(log)), started + QStringLiteral("\nasked to close\n"));

    QVERIFY(fileBytes(targetDir + "/noctavel.ini").startsWith(utf8Bom));
    QCOMPARE(storedRegion(iniEntriesOfFile(targetDir + "/noctavel.ini")),
        QStringLiteral("150,250 520x340"));
    QVERIFY(!QFile::exists(wineApp.ini()));
}

void TestWineE2e::unwritableFolderKeepsSettingsPerUser()
{
    WineApp wineApp(*this);
    const QString perUser = localAppData() + QStringLiteral("/noctavel/noctavel.ini");
    QVERIFY(QDir().mkpath(QFileInfo(perUser).path()));
    QVERIFY(writeFile(perUser, windowsIni(60, 70, 400, 300, true)));
    const QStringList before = filesBelow(wineApp.folder);

    UnwritableFolder unwritable(wineApp.folder);
    if (!unwritable.isLocked())
        QSKIP("cannot make a folder unwritable for root here: no chattr +i, no read-only mount");
    QVERIFY2(wineApp.start(), qPrintable(wineApp.app.failure()));
    // Read from %LOCALAPPDATA%\noctavel ...
    QCOMPARE(wineApp.app.barGeometry(), QRect(60, 70, 400, 22));
    QVERIFY2(wineApp.closeCleanly(), qPrintable(wineApp.app.output()));

    // ... and written there.
    QVERIFY(fileBytes(perUser).startsWith(utf8Bom));
    QCOMPARE(storedRegion(iniEntriesOfFile(perUser)), QStringLiteral("60,70 400x300"));
    QCOMPARE(filesBelow(wineApp.folder), before);
}

// Windows lets a read-only file be renamed but not removed: the rotation, which must drop the
// oldest generation, stops before anything moves, and the settings file stays as it was; the user
// who closed Noctavel is told in a box.
void TestWineE2e::readOnlyOldestBackupStopsTheRotation()
{
    WineApp wineApp(*this);
    QVERIFY(writeFile(wineApp.ini(), windowsIni(120, 140, 800, 300, true)));
    QVERIFY(setModified(wineApp.ini(), QDateTime::currentDateTime().addDays(-1)));
    for (int k = 1; k <= 3; ++k) {
        const QString backup = wineApp.ini() + ".bak" + QString::number(k);
        QVERIFY(writeFile(backup, windowsIni(k, k, 400, 300, true)));
        QVERIFY(setModified(backup, QDateTime::currentDateTime().addDays(-1 - k)));
    }
    const QString oldest = wineApp.ini() + ".bak3";
    QVERIFY(QFile::setPermissions(oldest, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // Every file with its bytes and time.
    const auto state = [&] {
        QStringList files;
        for (const QString& file : filesBelow(wineApp.folder)) {
            const QString path = wineApp.folder + '/' + file;
            files << file + ' ' + QString::fromLatin1(fileBytes(path).toHex()) + ' '
                    + QFileInfo(path).lastModified().toString(Qt::ISODateWithMs);
        }
        return files;
    };
    const QStringList before = state();

    // The program's warnings go to the debugger output unless told otherwise (Wine passes
    // WINEQT_* to Windows programs as QT_*).
    wineApp.app.environment().insert(
        QStringLiteral("WINEQT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    QVERIFY2(wineApp.start(), qPrintable(wineApp.app.failure()));
    QVERIFY2(wineApp.closeAnsweringTheBox(), qPrintable(wineApp.app.output()));

    QCOMPARE(state(), before);
    QVERIFY2(wineApp.app.output().contains("Cannot move the backup")
            && wineApp.app.output().contains("noctavel.ini.bak3"),
        qPrintable(wineApp.app.output()));
    QFile::setPermissions(oldest, QFile::ReadOwner | QFile::WriteOwner);
}

// A program in a folder that refuses writing (under Program Files): its settings are read from
// beside it the first time, saved in a folder of its own under %LOCALAPPDATA%\noctavel, and read
// from there the next time.
void TestWineE2e::targetInAnUnwritableFolderKeepsSettingsPerUser()
{
    WineApp wineApp(*this);
    const QString targetDir = wineApp.app.dir() + QStringLiteral("/Program Files/Tool");
    QVERIFY(QDir().mkpath(targetDir));
    const QString target = targetDir + QStringLiteral("/tool.exe");
    QVERIFY(QFile::copy(QStringLiteral(NOCTAVEL_WINE_TARGET), target));
    QVERIFY(writeFile(targetDir + "/noctavel.ini", windowsIni(150, 250, 520, 340, true)));
    const QStringList before = filesBelow(targetDir);

    UnwritableFolder unwritable(targetDir);
    if (!unwritable.isLocked())
        QSKIP("cannot make a folder unwritable for root here: no chattr +i, no read-only mount");
    for (const QPoint& stored : { QPoint(150, 250), QPoint(110, 280) }) {
        QVERIFY2(wineApp.start({ windowsPath(target) }), qPrintable(wineApp.app.failure()));
        QCOMPARE(wineApp.app.barGeometry(), QRect(stored, QSize(520, 22)));
        QVERIFY(dragInSteps(wineApp.app.handle(), QPoint(-40, 30), [&](QPoint travelled) {
            return wineApp.app.barGeometry().topLeft() == stored + travelled;
        }));
        QVERIFY2(wineApp.closeCleanly(), qPrintable(wineApp.app.output()));
    }

    QCOMPARE(filesBelow(targetDir), before);
    QCOMPARE(fileBytes(targetDir + "/noctavel.ini"), windowsIni(150, 250, 520, 340, true));
    const QString perUser = localAppData() + QStringLiteral("/noctavel/targets");
    const QStringList folders = QDir(perUser).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(folders.size(), 1);
    QVERIFY2(folders.first().startsWith("tool.exe-"), qPrintable(folders.first()));
    QCOMPARE(storedRegion(iniEntriesOfFile(perUser + '/' + folders.first() + "/noctavel.ini")),
        QStringLiteral("70,310 520x340"));
}

void TestWineE2e::sessionEndSavesBeforeTheProcessIsEnded_data()
{
    QTest::addColumn<bool>("queried");
    QTest::newRow("logout: asked first, then ended") << true;
    QTest::newRow("ended without being asked") << false;
}

// Windows asks (WM_QUERYENDSESSION), tells (WM_ENDSESSION) and may end the process as soon as
// the windows have answered: the region must be on disk by then. Wine itself would let the
// process finish, so the helper ends it the way Windows may.
void TestWineE2e::sessionEndSavesBeforeTheProcessIsEnded()
{
    QFETCH(bool, queried);

    WineApp wineApp(*this);
    QVERIFY(writeFile(wineApp.ini(), windowsIni(300, 200, 600, 400, true)));
    QVERIFY2(wineApp.start(), qPrintable(wineApp.app.failure()));
    const QRect bar = wineApp.app.barGeometry();
    QVERIFY(dragInSteps(wineApp.app.handle(), QPoint(40, 30),
        [&](QPoint travelled) { return wineApp.app.barGeometry() == bar.translated(travelled); }));

    const auto endSession = [&](const char* step) {
        QProcess helper;
        helper.setProcessEnvironment(wineEnvironment());
        helper.setProcessChannelMode(QProcess::MergedChannels);
        helper.start(wine, { QStringLiteral(NOCTAVEL_WINE_ENDSESSION), QString::fromLatin1(step) });
        helper.waitForFinished(wineTimeoutMs);
        return QString::fromLocal8Bit(helper.readAll()).trimmed();
    };
    if (queried) {
        QCOMPARE(endSession("query"), QStringLiteral("may end"));
        // Saved while the program still runs: Windows may end it from here on.
        QCOMPARE(storedRegion(iniEntriesOfFile(wineApp.ini())), QStringLiteral("340,230 600x400"));
        QVERIFY(wineApp.app.bar());
    }
    QCOMPARE(endSession("end"), QStringLiteral("ended"));
    wineApp.app.waitForCleanExit(wineTimeoutMs); // ended, not clean: only that it is gone
    QCOMPARE(storedRegion(iniEntriesOfFile(wineApp.ini())), QStringLiteral("340,230 600x400"));
}

// Its output goes to a console window of its own, as Explorer starts it, not through Noctavel;
// closing the bar closes that console.
void TestWineE2e::consoleTargetGetsAConsoleOfItsOwn()
{
    WineApp wineApp(*this);
    const QString folderName = QStringLiteral("Console Tool");
    const QString targetDir = wineApp.app.dir() + '/' + folderName;
    QVERIFY(QDir().mkpath(targetDir));
    const QString target = targetDir + QStringLiteral("/tool.exe");
    QVERIFY(QFile::copy(QStringLiteral(NOCTAVEL_WINE_CONSOLE_TARGET), target));
    const QString log = targetDir + QStringLiteral("/console.log");
    const auto logLines = [&] { return QString::fromUtf8(fileBytes(log)).split('\n'); };

    QVERIFY2(wineApp.start({ windowsPath(target) }), qPrintable(wineApp.app.failure()));
    QVERIFY(XSession::waitFor([&] { return logLines().contains("ready"); }, wineTimeoutMs));

    // Wine runs noctavel.exe in the process wine was started as. The peak from here on: resetting
    // VmHWM (clear_refs 5) leaves it at the current size.
    const QString proc = QStringLiteral("/proc/%1/").arg(wineApp.app.pid());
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
    QVERIFY(writeFile(targetDir + "/go", ""));
    QVERIFY2(XSession::waitFor(
                 [&] { return logLines().filter(QStringLiteral("console window")).size() == 1; },
                 180000),
        qPrintable(logLines().join('|')));
    const qint64 peak = statusKb("VmHWM:");
    const QString written = logLines().filter(QStringLiteral("written")).value(0);
    qInfo("Noctavel under Wine at %lld kB grew by %lld kB at most while its console target %s",
        before, peak - before, qPrintable(written));
    QVERIFY2(written.startsWith(QStringLiteral("written 200000000 in ")), qPrintable(written));
    QVERIFY2(peak - before < 10 * 1024, qPrintable(QString::number(peak - before)));
    QVERIFY(logLines().contains(QStringLiteral("console window yes")));
    // Asked to close through its console window, which it watches, it ends with Noctavel.
    wineApp.click(wineApp.app.closeButton());
    QVERIFY2(wineApp.app.waitForCleanExit(wineTimeoutMs), qPrintable(wineApp.app.output()));
    QVERIFY2(logLines().contains(QStringLiteral("console window closed")),
        qPrintable(logLines().join('|')));
    const QString uniqueDir = QFileInfo(wineApp.app.dir()).fileName();
    QVERIFY(XSession::waitFor(
        [&] { return processesMentioning(uniqueDir + '\\' + folderName).isEmpty(); },
        wineTimeoutMs));
    const bool handled = logLines().contains(QStringLiteral("asked to close"));
    QEXPECT_FAIL("",
        "Wine ends the programs of a console whose window closes without the CTRL_CLOSE_EVENT "
        "that Windows sends their handlers first",
        Continue);
    QVERIFY(handled);
}

void TestWineE2e::consoleTargetWithAWindowIsAskedThroughIt_data()
{
    QTest::addColumn<int>("saveMs");
    QTest::newRow("saves at once") << 0;
    QTest::newRow("takes a second to save") << 1000;
    QTest::newRow("ignores the request: ended after the grace") << -1;
}

// A console program with a window of its own gets WM_CLOSE there and has the grace to save: its
// console's close would have ended it at once.
void TestWineE2e::consoleTargetWithAWindowIsAskedThroughIt()
{
    QFETCH(int, saveMs);

    WineApp wineApp(*this);
    const QString folderName = QStringLiteral("Window Tool");
    const QString targetDir = wineApp.app.dir() + '/' + folderName;
    QVERIFY(QDir().mkpath(targetDir));
    QVERIFY(QFile::copy(QStringLiteral(NOCTAVEL_WINE_CONSOLE_TARGET_WITH_WINDOW),
        targetDir + QStringLiteral("/tool.exe")));
    if (saveMs >= 0)
        QVERIFY(writeFile(targetDir + "/save-ms", QByteArray::number(saveMs)));
    const QString log = targetDir + QStringLiteral("/window.log");
    const QString ready = QStringLiteral("ready, console window yes\n");

    QVERIFY2(wineApp.start({ windowsPath(targetDir + QStringLiteral("/tool.exe")) }),
        qPrintable(wineApp.app.failure()));
    QVERIFY(XSession::waitFor([&] { return !fileBytes(log).isEmpty(); }, wineTimeoutMs));
    QCOMPARE(QString::fromUtf8(fileBytes(log)), ready);
    wineApp.click(wineApp.app.closeButton());
    QVERIFY2(wineApp.app.waitForCleanExit(wineTimeoutMs), qPrintable(wineApp.app.output()));
    const QString uniqueDir = QFileInfo(wineApp.app.dir()).fileName();
    QVERIFY(XSession::waitFor(
        [&] { return processesMentioning(uniqueDir + '\\' + folderName).isEmpty(); },
        wineTimeoutMs));
    const QString asked = ready + QStringLiteral("asked to close\n");
    QCOMPARE(QString::fromUtf8(fileBytes(log)), saveMs >= 0 ? asked + "saved\n" : asked);
}

// On Windows nobody reads a warning: the box below the bar is all the user learns.
void TestWineE2e::missingTargetIsSaidInABox()
{
    WineApp wineApp(*this);
    // The settings beside the missing target are read all the same.
    QVERIFY(writeFile(wineApp.app.dir() + "/noctavel.ini", windowsIni(100, 200, 1200, 400, true)));
    QVERIFY2(wineApp.start({ windowsPath(wineApp.app.dir() + "/gone.exe") }),
        qPrintable(wineApp.app.failure()));
    QCOMPARE(wineApp.app.barGeometry(), QRect(100, 200, 1200, 22));
    XWindow box = 0;
    QVERIFY2(XSession::waitFor(
                 [&] { return (box = wineApp.app.windowTitled("Noctavel")) != 0; }, wineTimeoutMs),
        "no message box");
    // Right below the bar: the X window Wine maps for the box starts below its title bar.
    const QRect bar = wineApp.app.barGeometry();
    QVERIFY2(x->geometry(box).top() > bar.bottom() && x->geometry(box).top() < bar.bottom() + 60,
        qPrintable(QStringLiteral("%1").arg(x->geometry(box).top())));
    QVERIFY2(wineApp.closeCleanly(), qPrintable(wineApp.app.output()));
}

QTEST_GUILESS_MAIN(TestWineE2e)
#include "tst_wine_e2e.moc"
