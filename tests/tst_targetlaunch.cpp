#include "app/startup.h"
#include "settings/appsettings.h"
#include "windows/noctavelmain.h"
#include "windows/targetlauncher.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A bar for a target, over the target's own settings, as the program builds it.
std::unique_ptr<NoctavelMain> barFor(const QString& target)
{
    AppSettings& settings = AppSettings::instance();
    settings.load(startup::targetSettingsDir(target));
    return std::make_unique<NoctavelMain>(settings, target);
}

} // namespace

// What the bar starts or opens for a target, and where it keeps the target's settings. The
// current directory is a temporary one: targets are relative paths, so the saves on close land
// there and nowhere else.
class TestTargetLaunch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void launchOrOpen_data();
    void launchOrOpen();
    void noTargetLaunchesNothing();
    void barGoneBeforeTheLoopLaunchesNothing();

private:
    QTemporaryDir cwd;
    QString previousCwd;
    QStringList started;
    QStringList opened;
};

void TestTargetLaunch::initTestCase()
{
    previousCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));
    TargetLauncher::replaceForTesting(
        [this](QProcess&, const QString& program) {
            started << program;
            return TargetLauncher::Result {};
        },
        [this](QProcess&, const QString& document) {
            opened << document;
            return TargetLauncher::Result {};
        });
}

void TestTargetLaunch::init()
{
    started.clear();
    opened.clear();
}

void TestTargetLaunch::cleanupTestCase()
{
    TargetLauncher::replaceForTesting({}, {});
    QDir::setCurrent(previousCwd);
}

void TestTargetLaunch::launchOrOpen_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("launched");
    QTest::addColumn<QString>("settingsDir");

    QTest::newRow("EXE in capitals is started") << "C:/Tools/App.EXE" << true << "C:/Tools";
    QTest::newRow("Exe mixed case") << "tools/Game.Exe" << true << "tools";
    QTest::newRow("last suffix counts: opened") << "dl/setup.exe.txt" << false << "dl";
    QTest::newRow("last suffix counts: started") << "dl/archive.tar.exe" << true << "dl";
    QTest::newRow("no suffix is opened") << "docs/README" << false << "docs";
    QTest::newRow("bare name: settings here") << "notes.txt" << false << ".";
    QTest::newRow("spaces, one program")
        << "Program Files/My Tool/tool & co.exe" << true << "Program Files/My Tool";
    QTest::newRow("# and % opened whole") << "docs/report #1 at 50%.txt" << false << "docs";
    QTest::newRow("question mark opened whole") << "docs/why?.txt" << false << "docs";
}

void TestTargetLaunch::launchOrOpen()
{
    QFETCH(QString, target);
    QFETCH(bool, launched);
    QFETCH(QString, settingsDir);

    auto bar = barFor(target);
    QCOMPARE(AppSettings::instance().iniPath, settingsDir + "/noctavel.ini");
    bar->show();
    QVERIFY(started.isEmpty() && opened.isEmpty()); // not before the event loop runs
    QCoreApplication::processEvents();

    if (launched) {
        QCOMPARE(started, QStringList { target });
        QVERIFY(opened.isEmpty());
    } else {
        QVERIFY(started.isEmpty());
        QCOMPARE(opened, QStringList { target });
    }
    QCoreApplication::processEvents();
    QCOMPARE(started.size() + opened.size(), 1); // once per run

    bar.reset();
    QVERIFY(QFile::exists(QDir(cwd.path()).filePath(settingsDir + "/noctavel.ini")));
}

void TestTargetLaunch::noTargetLaunchesNothing()
{
    QTemporaryDir appDir;
    AppSettings::instance().load(appDir.path());
    auto bar = std::make_unique<NoctavelMain>(AppSettings::instance(), QString());
    bar->show();
    QCoreApplication::processEvents();
    QVERIFY(started.isEmpty() && opened.isEmpty());
    QCOMPARE(AppSettings::instance().iniPath, appDir.path() + "/noctavel.ini");
}

void TestTargetLaunch::barGoneBeforeTheLoopLaunchesNothing()
{
    auto bar = barFor(QStringLiteral("early/tool.exe"));
    bar.reset();
    QCoreApplication::processEvents();
    QVERIFY(started.isEmpty() && opened.isEmpty());
}

QTEST_MAIN(TestTargetLaunch)
#include "tst_targetlaunch.moc"
