// The setup program under Wine, as a user meets it, in a fresh prefix: a silent installation for
// this user, the installed copy started and keeping its settings per user, an upgrade over it
// while it runs, a silent uninstall; then an installation for everyone at 150 %. Each test goes
// on from where the one before left the prefix.
//
// The setup program comes from NOCTAVEL_WINDOWS_SETUP; without it every test is skipped. The
// ZIP of NOCTAVEL_WINDOWS_ZIP, when given, is what the installation must hold.

#include "inientries.h"
#include "requiredtools.h"
#include "winepackagerun.h"
#include "winesupport.h"
#include "xsession.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

const QString uninstallKey
    = QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString startMenu = QStringLiteral("/Microsoft/Windows/Start Menu/Programs/Noctavel.lnk");
// What the setup program adds to the files of the ZIP.
const QStringList ownFiles = { QStringLiteral("installed.txt"), QStringLiteral("uninstall.exe") };

// The values of a registry key as `reg query` lists them.
QMap<QString, QString> registryValues(const QString& listing)
{
    QMap<QString, QString> values;
    const QRegularExpression value(QStringLiteral("^\\s+(\\S+)\\s+REG_\\w+\\s+(.*?)\\s*$"),
        QRegularExpression::MultilineOption);
    for (auto it = value.globalMatch(listing); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        values.insert(match.captured(1), match.captured(2));
    }
    return values;
}

// strip writes the time it ran, and the checksum that follows from it, into a program's PE
// header; the ZIP's and the setup program's copies of noctavel.exe were stripped one after the
// other.
QByteArray withoutStripStamp(QByteArray bytes)
{
    if (bytes.size() < 0x40 || !bytes.startsWith("MZ"))
        return bytes;
    const int pe = int(qFromLittleEndian<quint32>(bytes.constData() + 0x3c));
    const int timeStamp = pe + 8;
    const int checkSum = pe + 24 + 64;
    if (pe < 0 || checkSum + 4 > bytes.size())
        return bytes;
    bytes.replace(timeStamp, 4, QByteArray(4, '\0'));
    bytes.replace(checkSum, 4, QByteArray(4, '\0'));
    return bytes;
}

qint64 bytesBelow(const QString& dir)
{
    qint64 total = 0;
    for (const QString& file : filesBelow(dir))
        total += QFileInfo(dir + '/' + file).size();
    return total;
}

} // namespace

class TestWineInstaller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void setupIsA64BitDpiAwareProgram();
    void silentInstallForThisUser();
    void installationHoldsWhatTheZipHolds();
    void installedCopyKeepsItsSettingsPerUser();
    void upgradeClosesTheRunningCopyAndKeepsOneEntry();
    void silentUninstallLeavesTheSettings();
    void installationForEveryoneAt150Percent();

private:
    QProcessEnvironment wineEnvironment() const;
    // The Uninstall key's entries named Noctavel under root (HKCU or HKLM), as `reg query` lists
    // them.
    QStringList uninstallEntries(const QString& root) const;
    bool runSetup(const QStringList& arguments) const;
    WinePackageRun::Installed installedCopy() const
    {
        return { installFolder, windowsInstallFolder + QStringLiteral("\\noctavel.exe") };
    }
    // Starts an uninstaller and waits until the folder it lies in is gone: it hands its work to a
    // copy of itself and returns at once.
    bool uninstall(const QString& folder, const QString& windowsFolder) const;

    std::unique_ptr<XSession> x;
    QString setup;
    QString prefix;
    QString wine;
    QString profile; // the user's profile folder, C:\users\<name>
    QString installFolder;
    QString windowsInstallFolder;
    QString settingsFolder;
    QStringList installedFiles;
    QByteArray savedSettings;
};

QProcessEnvironment TestWineInstaller::wineEnvironment() const
{
    return ::wineEnvironment(prefix, x->displayName());
}

QStringList TestWineInstaller::uninstallEntries(const QString& root) const
{
    QString listing;
    runWine(wineEnvironment(),
        { QStringLiteral("reg"), QStringLiteral("query"), root + uninstallKey,
            QStringLiteral("/s") },
        &listing);
    QStringList entries;
    const QRegularExpression keyStart(QStringLiteral("\\n(?=HKEY_)"));
    for (const QString& entry : listing.split(keyStart, Qt::SkipEmptyParts)) {
        if (registryValues(entry).value(QStringLiteral("DisplayName")) == "Noctavel")
            entries << entry.trimmed();
    }
    return entries;
}

bool TestWineInstaller::runSetup(const QStringList& arguments) const
{
    return runWine(wineEnvironment(), QStringList { setup } + arguments);
}

bool TestWineInstaller::uninstall(const QString& folder, const QString& windowsFolder) const
{
    return runWine(wineEnvironment(),
               { windowsFolder + QStringLiteral("\\uninstall.exe"), QStringLiteral("/S") })
        && XSession::waitFor([&] { return !QFileInfo::exists(folder); }, wineTimeoutMs);
}

void TestWineInstaller::initTestCase()
{
    setup = qEnvironmentVariable("NOCTAVEL_WINDOWS_SETUP");
    if (setup.isEmpty())
        QSKIP("no Windows setup program given: set NOCTAVEL_WINDOWS_SETUP to the setup program "
              "of tools/dev.sh windows");
    QVERIFY2(QFileInfo::exists(setup), qPrintable(setup + " does not exist"));
    wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    QVERIFY2(!wine.isEmpty(), "wine is not installed");
    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));

    prefix = QStringLiteral(NOCTAVEL_WINEPREFIX);
    QVERIFY2(makeFreshPrefix(wineEnvironment()), "cannot prepare a Wine prefix");
    profile = prefixUserProfile(prefix);
    QVERIFY2(!profile.isEmpty(), "the prefix has no user folder");
    installFolder = profile + QStringLiteral("/AppData/Local/Programs/Noctavel");
    windowsInstallFolder = QStringLiteral("C:\\users\\") + QFileInfo(profile).fileName()
        + QStringLiteral("\\AppData\\Local\\Programs\\Noctavel");
    settingsFolder = profile + QStringLiteral("/AppData/Local/noctavel");
}

void TestWineInstaller::cleanupTestCase()
{
    if (!prefix.isEmpty())
        stopWineServer(wineEnvironment());
}

// A 32-bit setup program would not even start on the 64-bit-only Wine here. Without the
// manifest's word on DPI, Windows would draw it blurred at 150 %.
void TestWineInstaller::setupIsA64BitDpiAwareProgram()
{
    REQUIRE_TOOLS("wrestool");
    QCOMPARE(QFileInfo(setup).fileName(),
        QStringLiteral("noctavel-" NOCTAVEL_VERSION "-win64-setup.exe"));
    QString headers;
    QVERIFY(run(QStringLiteral(NOCTAVEL_MINGW_OBJDUMP), { QStringLiteral("-f"), setup }, &headers));
    QVERIFY2(headers.contains("file format pei-x86-64"), qPrintable(headers));
    QString manifest;
    QVERIFY(run(QStringLiteral("wrestool"),
        { QStringLiteral("-x"), QStringLiteral("--raw"), QStringLiteral("--type=24"), setup },
        &manifest));
    QVERIFY2(manifest.contains(QRegularExpression("<dpiAware[^>]*>true</dpiAware>")),
        qPrintable(manifest));
    // No administrator rights for an installation for this user.
    QVERIFY2(manifest.contains("level=\"asInvoker\""), qPrintable(manifest));
}

void TestWineInstaller::silentInstallForThisUser()
{
    QVERIFY(runSetup({ QStringLiteral("/S") }));

    installedFiles = filesBelow(installFolder);
    for (const QString& file : ownFiles + QStringList { QStringLiteral("noctavel.exe") })
        QVERIFY2(installedFiles.contains(file), qPrintable(installedFiles.join(' ')));
    const QString exe = windowsInstallFolder + QStringLiteral("\\noctavel.exe");
    // The shortcut names the program by its Windows path.
    QVERIFY2(fileBytes(profile + "/AppData/Roaming" + startMenu).contains(exe.toLatin1()),
        "no Start menu shortcut to noctavel.exe");

    // What Settings > Apps shows and runs, for this user only.
    const QStringList entries = uninstallEntries(QStringLiteral("HKCU"));
    QCOMPARE(entries.size(), 1);
    QVERIFY(uninstallEntries(QStringLiteral("HKLM")).isEmpty());
    const QMap<QString, QString> entry = registryValues(entries.first());
    QCOMPARE(entry.value("DisplayVersion"), QStringLiteral(NOCTAVEL_VERSION));
    QCOMPARE(entry.value("Publisher"), QStringLiteral("Noctavel developers"));
    QCOMPARE(entry.value("DisplayIcon"), exe);
    QCOMPARE(entry.value("InstallLocation"), windowsInstallFolder);
    const QString uninstaller = '"' + windowsInstallFolder + QStringLiteral("\\uninstall.exe\"");
    QCOMPARE(entry.value("UninstallString"), uninstaller);
    QCOMPARE(entry.value("QuietUninstallString"), uninstaller + QStringLiteral(" /S"));
    bool isNumber = false;
    const qint64 estimatedKb = entry.value("EstimatedSize").toLongLong(&isNumber, 0);
    const qint64 installedKb = bytesBelow(installFolder) / 1024;
    QVERIFY2(isNumber && qAbs(estimatedKb - installedKb) <= installedFiles.size(),
        qPrintable(
            QStringLiteral("%1 kB given, %2 kB installed").arg(estimatedKb).arg(installedKb)));
}

// The same install rules make both.
void TestWineInstaller::installationHoldsWhatTheZipHolds()
{
    const QString zip = qEnvironmentVariable("NOCTAVEL_WINDOWS_ZIP");
    if (zip.isEmpty())
        QSKIP("no ZIP to compare with: set NOCTAVEL_WINDOWS_ZIP");
    QTemporaryDir unpacked;
    QVERIFY(unpackPackage(zip, unpacked.path()));
    QStringList zipFiles = filesBelow(unpacked.path());
    const QString top
        = QFileInfo(zipFiles.filter(QRegularExpression("(^|/)noctavel\\.exe$")).value(0)).path();
    zipFiles = filesBelow(unpacked.filePath(top));
    for (const QString& file : zipFiles) {
        QVERIFY2(withoutStripStamp(fileBytes(installFolder + '/' + file))
                == withoutStripStamp(fileBytes(unpacked.filePath(top + '/' + file))),
            qPrintable(file));
    }
    QStringList expected = zipFiles + ownFiles;
    expected.sort();
    QCOMPARE(installedFiles, expected);
}

// Its folder can be written, but an upgrade or an uninstall replaces what lies there.
void TestWineInstaller::installedCopyKeepsItsSettingsPerUser()
{
    const QString ini = settingsFolder + QStringLiteral("/noctavel.ini");
    QVERIFY(QDir().mkpath(settingsFolder));
    QVERIFY(writeFile(ini, windowsIni(140, 120, 600, 300, true)));

    WinePackageRun installed(*x, installedCopy(), wine, wineEnvironment());
    QVERIFY2(installed.start(), qPrintable(installed.app.failure()));
    QCOMPARE(installed.app.barGeometry(), QRect(140, 120, 600, 22));
    QVERIFY2(installed.closeCleanly(), qPrintable(installed.app.output()));

    savedSettings = fileBytes(ini);
    QVERIFY2(savedSettings.startsWith("\xEF\xBB\xBF[General]\n"), savedSettings.constData());
    QCOMPARE(storedRegion(iniEntries(savedSettings)), QStringLiteral("140,120 600x300"));
    QCOMPARE(filesBelow(installFolder), installedFiles);
}

// Installing over a running copy: it is asked to close, closes as its user would close it
// (saving), and the new files replace the old ones.
void TestWineInstaller::upgradeClosesTheRunningCopyAndKeepsOneEntry()
{
    const QStringList settingsFiles = filesBelow(settingsFolder);
    WinePackageRun installed(*x, installedCopy(), wine, wineEnvironment());
    QVERIFY2(installed.start(), qPrintable(installed.app.failure()));

    QVERIFY(runSetup({ QStringLiteral("/S") }));
    QVERIFY2(installed.app.waitForCleanExit(wineTimeoutMs), qPrintable(installed.app.output()));

    QCOMPARE(uninstallEntries(QStringLiteral("HKCU")).size(), 1);
    QCOMPARE(filesBelow(installFolder), installedFiles);
    QCOMPARE(filesBelow(settingsFolder), settingsFiles);
    QCOMPARE(fileBytes(settingsFolder + QStringLiteral("/noctavel.ini")), savedSettings);
}

void TestWineInstaller::silentUninstallLeavesTheSettings()
{
    const QStringList settingsFiles = filesBelow(settingsFolder);
    QVERIFY(uninstall(installFolder, windowsInstallFolder));

    QVERIFY(!QFileInfo::exists(profile + "/AppData/Roaming" + startMenu));
    QVERIFY(uninstallEntries(QStringLiteral("HKCU")).isEmpty());
    QCOMPARE(filesBelow(settingsFolder), settingsFiles);
    QCOMPARE(fileBytes(settingsFolder + QStringLiteral("/noctavel.ini")), savedSettings);
}

// Wine's user is an administrator: the setup program does not need to ask for the rights here.
void TestWineInstaller::installationForEveryoneAt150Percent()
{
    QVERIFY(setPrefixDpi(wineEnvironment(), 144));
    QVERIFY(runSetup({ QStringLiteral("/S"), QStringLiteral("/AllUsers") }));

    const QString folder = prefix + QStringLiteral("/drive_c/Program Files/Noctavel");
    const QString windowsFolder = QStringLiteral("C:\\Program Files\\Noctavel");
    QCOMPARE(filesBelow(folder), installedFiles);
    const QString shortcut = prefix + QStringLiteral("/drive_c/ProgramData") + startMenu;
    QVERIFY2(fileBytes(shortcut).contains(QString(windowsFolder + "\\noctavel.exe").toLatin1()),
        "no Start menu shortcut for everyone");
    const QStringList entries = uninstallEntries(QStringLiteral("HKLM"));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(registryValues(entries.first()).value("InstallLocation"), windowsFolder);
    QVERIFY(uninstallEntries(QStringLiteral("HKCU")).isEmpty());

    QVERIFY(uninstall(folder, windowsFolder));
    QVERIFY(!QFileInfo::exists(shortcut));
    QVERIFY(uninstallEntries(QStringLiteral("HKLM")).isEmpty());
}

QTEST_GUILESS_MAIN(TestWineInstaller)
#include "tst_wine_installer.moc"
