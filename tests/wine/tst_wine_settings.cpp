// Settings that other programs get in the way of, in the Windows package under Wine, in a prefix
// of its own. A noctavel.ini that another program holds open without sharing (an antivirus
// scanner, a sync tool) while noctavel.exe starts is said in a box below the bar and left as it
// is, backups and all, even once the other program has let go. A save that fails when the user
// closes Noctavel (here on a full disk) is shown in a box, and the program ends once it is
// answered; the end of the session waits for no one.
//
// The package comes from NOCTAVEL_WINDOWS_ZIP (the ZIP or its unpacked folder); without it
// every test is skipped.

#include "appprocess.h"
#include "inientries.h"
#include "tmpfsdir.h"
#include "winepackagerun.h"
#include "winesupport.h"
#include "xsession.h"

#include <QDir>
#include <QtTest>

#include <memory>

namespace {

// The settings file of folder and its backups, each with its bytes and time.
QStringList snapshot(const QString& folder)
{
    QStringList files;
    for (const QString& name :
        QDir(folder).entryList({ "noctavel.ini*" }, QDir::Files | QDir::Hidden, QDir::Name))
        files << name + ' ' + QString::fromLatin1(fileBytes(folder + '/' + name).toHex()) + ' '
                + QFileInfo(folder + '/' + name).lastModified().toString(Qt::ISODateWithMs);
    return files;
}

// The user's settings in folder as Windows' settings writer left them yesterday, and backups
// of the three days before: the day's first save wants to rotate them.
bool writeSettingsWithBackups(const QString& folder)
{
    bool written = writeAged(folder + "/noctavel.ini", windowsIni(300, 200, 700, 400, true), 1);
    for (int k = 1; k <= 3; ++k)
        written = written
            && writeAged(folder + "/noctavel.ini.bak" + QString::number(k),
                windowsIni(k, k, 500, 300, true), 1 + k);
    return written;
}

} // namespace

class TestWineSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void heldSettingsAreSaidAndLeftAsTheyWere();
    void failedSaveIsShownToTheUserWhoCloses_data();
    void failedSaveIsShownToTheUserWhoCloses();

private:
    // noctavel.exe in a fresh copy of the package, its warnings on its standard error.
    struct WineApp : WinePackageRun
    {
        explicit WineApp(TestWineSettings& test)
            : WinePackageRun(*test.x, test.pristine.path(), test.wine, test.wineEnvironment())
        {
            // Wine hands WINEQT_* to Windows programs as QT_*.
            app.environment().insert(
                QStringLiteral("WINEQT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        }
    };

    QProcessEnvironment wineEnvironment() const
    {
        return ::wineEnvironment(QStringLiteral(NOCTAVEL_WINEPREFIX), x->displayName());
    }
    // A Windows helper of the tests run to its end; its output.
    QString runHelper(const QString& helper, const QStringList& arguments);

    std::unique_ptr<XSession> x;
    QTemporaryDir pristine;
    QString wine;
};

void TestWineSettings::initTestCase()
{
    QString failure;
    if (!unpackGivenPackage(pristine.path(), &wine, &failure)) {
        if (failure.isEmpty())
            QSKIP(noPackageGiven);
        QFAIL(qPrintable(failure));
    }
    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
    QVERIFY(makeFreshPrefix(wineEnvironment()));
}

void TestWineSettings::cleanupTestCase()
{
    if (x)
        stopWineServer(wineEnvironment());
}

QString TestWineSettings::runHelper(const QString& helper, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(wineEnvironment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(wine, QStringList { helper } + arguments);
    process.waitForFinished(wineTimeoutMs);
    return QString::fromLocal8Bit(process.readAll()).trimmed();
}

void TestWineSettings::heldSettingsAreSaidAndLeftAsTheyWere()
{
    WineApp wineApp(*this);
    QVERIFY(writeSettingsWithBackups(wineApp.folder));
    const QStringList before = snapshot(wineApp.folder);
    const QString release = wineApp.app.dir() + "/release";
    QProcess holder;
    holder.setProcessEnvironment(wineEnvironment());
    holder.start(wine,
        { QStringLiteral(NOCTAVEL_WINE_HOLDFILE), windowsPath(wineApp.ini()),
            windowsPath(release) });
    QVERIFY(XSession::waitFor(
        [&] { return holder.canReadLine() || holder.waitForReadyRead(10); }, wineTimeoutMs));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("holding"));

    QVERIFY2(wineApp.start(), qPrintable(wineApp.app.failure()));
    // The defaults, brought onto the screen: nothing of the file was read.
    QCOMPARE(wineApp.app.barGeometry(), QRect(800, 280, 800, 22));
    XWindow box = 0;
    QVERIFY2(XSession::waitFor(
                 [&] { return (box = wineApp.app.windowTitled("Noctavel")) != 0; }, wineTimeoutMs),
        "no box says the settings could not be read");
    // Right below the bar: the X window Wine maps for the box starts below its title bar.
    const QRect bar = wineApp.app.barGeometry();
    QVERIFY2(x->geometry(box).top() > bar.bottom() && x->geometry(box).top() < bar.bottom() + 60,
        qPrintable(QString::number(x->geometry(box).top())));

    // Let go, and readable again by the close, which writes nothing all the same.
    QVERIFY(writeFile(release, QByteArray()));
    QVERIFY(holder.waitForFinished(wineTimeoutMs));
    QVERIFY2(wineApp.closeCleanly(), qPrintable(wineApp.app.output()));

    QCOMPARE(snapshot(wineApp.folder), before);
    const QString said = "Cannot read the settings file " + windowsPath(wineApp.ini())
        + ", so Noctavel uses its defaults and leaves the file as it is: ";
    const QString output = wineApp.app.output();
    QVERIFY2(output.contains(said), qPrintable(output));
    qInfo("%s", qPrintable(output.mid(output.indexOf(said)).section('\n', 0, 0)));
    QCOMPARE(output.count("Cannot "), 1); // said once, at start
}

void TestWineSettings::failedSaveIsShownToTheUserWhoCloses_data()
{
    QTest::addColumn<bool>("byUser");
    QTest::newRow("close button: a box, and the answer ends the program") << true;
    QTest::newRow("Windows ends the session: no box") << false;
}

void TestWineSettings::failedSaveIsShownToTheUserWhoCloses()
{
    QFETCH(bool, byUser);

    TmpfsDir disk(2 * 1024 * 1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.failure()));
    // The settings beside a target on the full disk. What the target writes goes elsewhere:
    // it would take the room left.
    const QString target = disk.filePath("game.exe");
    QVERIFY(QFile::copy(QStringLiteral(NOCTAVEL_WINE_TARGET), target));
    QTemporaryDir elsewhere;
    QVERIFY(QFile::link(elsewhere.filePath("target.log"), disk.filePath("target.log")));
    QVERIFY(writeSettingsWithBackups(disk.path()));
    // Room for the lock, not for the settings. (With none at all, Qt's lock file under Windows
    // keeps the empty file it could not write open until the program ends; the next save takes
    // it over.)
    QVERIFY(disk.fillLeaving(4096));
    const QStringList before = snapshot(disk.path());

    WineApp wineApp(*this);
    QVERIFY2(wineApp.start({ windowsPath(target) }), qPrintable(wineApp.app.failure()));
    QCOMPARE(wineApp.app.barGeometry(), QRect(300, 200, 700, 22));
    if (byUser) {
        QVERIFY2(wineApp.closeAnsweringTheBox(), qPrintable(wineApp.app.output()));
    } else {
        QCOMPARE(runHelper(NOCTAVEL_WINE_ENDSESSION, { "query" }), QStringLiteral("may end"));
        QCOMPARE(runHelper(NOCTAVEL_WINE_ENDSESSION, { "end" }), QStringLiteral("ended"));
        wineApp.app.waitForCleanExit(wineTimeoutMs); // ended, not clean: only that it is gone
    }
    stopWineServer(wineEnvironment()); // the target, which ignores being asked to close

    QCOMPARE(snapshot(disk.path()), before);
    const QString said
        = "Cannot back up the settings to " + windowsPath(disk.filePath("noctavel.ini.bak1"));
    QVERIFY2(wineApp.app.output().contains(said), qPrintable(wineApp.app.output()));
}

QTEST_GUILESS_MAIN(TestWineSettings)
#include "tst_wine_settings.moc"
