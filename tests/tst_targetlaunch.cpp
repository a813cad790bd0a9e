#include "settings/appsettings.h"
#include "settings/settingslocation.h"
#include "windows/noctavelmain.h"
#include "windows/targetlauncher.h"
#include "windows/targetprocess.h"

#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#endif

namespace {

// The one message box of the bar, checked to say message without blocking anything.
void verifyReportedAtTheBar(NoctavelMain& bar, const QString& message)
{
    const QList<QMessageBox*> boxes = bar.findChildren<QMessageBox*>();
    QCOMPARE(boxes.size(), 1);
    QMessageBox* box = boxes.first();
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), message);
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QVERIFY(!box->isModal());
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(box->windowFlags() & Qt::WindowStaysOnTopHint);
    // Right below the bar, leaving its controls free.
    QCOMPARE(box->frameGeometry().top(), bar.geometry().bottom() + 1);
}

QString nativeAbsolute(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

#ifdef Q_OS_WIN
// The headers of a program as far as the subsystem: the DOS header pointing at peOffset, the PE
// signature, the file header and the optional header.
QByteArray programHeaders(quint16 magic, quint16 subsystem, quint32 peOffset = 0x80)
{
    QByteArray bytes(int(peOffset) + 4 + 20 + 240, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    qToLittleEndian<quint32>(peOffset, bytes.data() + 0x3c);
    bytes.replace(int(peOffset), 4, QByteArray("PE\0\0", 4));
    qToLittleEndian<quint16>(magic, bytes.data() + peOffset + 24);
    qToLittleEndian<quint16>(subsystem, bytes.data() + peOffset + 24 + 68);
    return bytes;
}
#endif

} // namespace

// What the bar starts or opens for a target, and where it keeps the target's settings. The
// current directory is a temporary one: targets are relative paths in folders made there, so
// the saves on close land there and nowhere else.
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
    void failedStartIsReported_data();
    void failedStartIsReported();
    void failedOpenIsReported_data();
    void failedOpenIsReported();
    void elevationGoesThroughTheShell_data();
    void elevationGoesThroughTheShell();
    void consoleProgramIsToldByItsHeader_data();
    void consoleProgramIsToldByItsHeader();

private:
    // A bar for a target, over the target's own settings, as the program builds it.
    std::unique_ptr<NoctavelMain> barFor(const QString& target);

    QTemporaryDir cwd;
    QTemporaryDir userConfig;
    AppSettings settings;
    QString previousCwd;
    QStringList started;
    QStringList opened;
};

void TestTargetLaunch::initTestCase()
{
    previousCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));
}

std::unique_ptr<NoctavelMain> TestTargetLaunch::barFor(const QString& target)
{
    QDir().mkpath(QFileInfo(target).path());
    settings.load(SettingsLocation::forTarget(target, userConfig.path()));
    return std::make_unique<NoctavelMain>(settings, target);
}

// Every test starts with launches recorded instead of made.
void TestTargetLaunch::init()
{
    started.clear();
    opened.clear();
    TargetLauncher::replaceForTesting(
        [this](QProcess&, const QString& program) {
            started << program;
            return TargetLauncher::Result {};
        },
        [this](QProcess&, const QString& document) {
            opened << document;
            return TargetLauncher::Result {};
        });
#ifdef Q_OS_WIN
    TargetLauncher::replaceShellStartForTesting({});
#endif
}

void TestTargetLaunch::cleanupTestCase()
{
    TargetLauncher::replaceForTesting({}, {});
#ifdef Q_OS_WIN
    TargetLauncher::replaceShellStartForTesting({});
#endif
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
    QCOMPARE(settings.iniPath, settingsDir + "/noctavel.ini");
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
    settings.load(appDir.path());
    auto bar = std::make_unique<NoctavelMain>(settings, QString());
    bar->show();
    QCoreApplication::processEvents();
    QVERIFY(started.isEmpty() && opened.isEmpty());
    QCOMPARE(settings.iniPath, appDir.path() + "/noctavel.ini");
}

void TestTargetLaunch::barGoneBeforeTheLoopLaunchesNothing()
{
    auto bar = barFor(QStringLiteral("early/tool.exe"));
    bar.reset();
    QCoreApplication::processEvents();
    QVERIFY(started.isEmpty() && opened.isEmpty());
}

void TestTargetLaunch::failedStartIsReported_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<int>("systemError");

    // A null content: no file at all.
#ifdef Q_OS_WIN
    QTest::newRow("missing program") << QByteArray() << true << int(ERROR_FILE_NOT_FOUND);
    QTest::newRow("not a program")
        << QByteArray("just words\r\n") << true << int(ERROR_BAD_EXE_FORMAT);
#else
    QTest::newRow("missing program") << QByteArray() << true << ENOENT;
    // Even root may not run a file that nobody may run.
    QTest::newRow("no execute bit") << QByteArray("#!/bin/sh\n") << false << EACCES;
    QTest::newRow("not a program") << QByteArray("just words\n") << true << ENOEXEC;
#endif
}

// Guards against a failed start going unsaid: once on the standard error, once in a box at the
// bar that blocks nothing.
void TestTargetLaunch::failedStartIsReported()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);
    QFETCH(int, systemError);

    TargetLauncher::replaceForTesting({}, {});
    const QString target = QStringLiteral("failing/tool.exe");
    QVERIFY(QDir().mkpath(QStringLiteral("failing")));
    QFile::remove(target);
    if (!content.isNull()) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner
            | (executable ? QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther
                          : QFile::Permissions())));
    }
    const QString message = QStringLiteral("Cannot start %1: %2")
                                .arg(nativeAbsolute(target), qt_error_string(systemError));

    auto bar = barFor(target);
    bar->show();
    QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
    QCoreApplication::processEvents();
    verifyReportedAtTheBar(*bar, message);
}

void TestTargetLaunch::failedOpenIsReported_data()
{
    QTest::addColumn<bool>("atOnce");
    QTest::addColumn<QString>("reason");

    QTest::newRow("opener refuses at once") << true << QStringLiteral("no program for it");
#ifndef Q_OS_WIN
    QTest::newRow("opener ends with a failure")
        << false
        << QStringLiteral("xdg-open failed with exit code 3 (a required tool could not be found)");
#endif
}

void TestTargetLaunch::failedOpenIsReported()
{
    QFETCH(bool, atOnce);
    QFETCH(QString, reason);

    TargetLauncher::replaceForTesting({}, [&](QProcess& opener, const QString&) {
        if (atOnce)
            return TargetLauncher::Result { reason };
        // An opener that tells later, by its exit code, as xdg-open does.
        opener.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("exit 3") });
        return TargetLauncher::Result {};
    });
    const QString target = QStringLiteral("docs/notes.txt");
    const QString message
        = QStringLiteral("Cannot open %1: %2").arg(nativeAbsolute(target), reason);

    auto bar = barFor(target);
    bar->show();
    QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
    QTRY_VERIFY(!bar->findChildren<QMessageBox*>().isEmpty());
    verifyReportedAtTheBar(*bar, message);
}

void TestTargetLaunch::elevationGoesThroughTheShell_data()
{
#ifndef Q_OS_WIN
    QSKIP("only Windows asks for administrator rights when a program starts");
#else
    QTest::addColumn<bool>("userAgrees");

    QTest::newRow("the user agrees") << true;
    QTest::newRow("the user declines") << false;
#endif
}

// CreateProcess answers ERROR_ELEVATION_REQUIRED and never asks the user; the shell does. The
// program it starts is still asked to close with the bar, and ended after the grace.
void TestTargetLaunch::elevationGoesThroughTheShell()
{
#ifdef Q_OS_WIN
    QFETCH(bool, userAgrees);

    const QString program = QStringLiteral("admin/setup.exe");
    QStringList throughShell;
    TargetLauncher::replaceForTesting(
        [](QProcess&, const QString&) {
            return TargetLauncher::Result {
                QStringLiteral("The requested operation requires elevation."), true
            };
        },
        {});
    // What the shell starts once the user agrees: a program that never closes when asked.
    QProcess standIn;
    TargetLauncher::replaceShellStartForTesting([&](const QString& path) {
        throughShell << path;
        if (!userAgrees)
            return TargetLauncher::ShellStart { nullptr, qt_error_string(ERROR_CANCELLED) };
        standIn.start(QStringLiteral("cmd.exe"), { QStringLiteral("/c"), QStringLiteral("pause") });
        if (!standIn.waitForStarted())
            return TargetLauncher::ShellStart { nullptr, standIn.errorString() };
        return TargetLauncher::ShellStart { OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE
                                                    | PROCESS_QUERY_LIMITED_INFORMATION,
                                                FALSE, DWORD(standIn.processId())),
            QString() };
    });

    auto target = std::make_unique<TargetProcess>();
    QSignalSpy failed(target.get(), &TargetProcess::launchFailed);
    target->start(program);
    QCOMPARE(throughShell, QStringList { program });
    if (!userAgrees) {
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(),
            QStringLiteral("Cannot start %1: %2")
                .arg(nativeAbsolute(program), qt_error_string(ERROR_CANCELLED)));
        return;
    }
    QVERIFY(failed.isEmpty());
    QCOMPARE(standIn.state(), QProcess::Running);

    QElapsedTimer closing;
    closing.start();
    target->askToClose();
    target->endAfterGrace();
    QVERIFY(standIn.waitForFinished(5000));
    QVERIFY2(closing.elapsed() >= TargetProcess::closeGraceMs - 100,
        qPrintable(QString::number(closing.elapsed())));
    target.reset();
#endif
}

void TestTargetLaunch::consoleProgramIsToldByItsHeader_data()
{
#ifndef Q_OS_WIN
    QSKIP("the kind of program matters only to how Windows starts it");
#else
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("console");

    QTest::newRow("64-bit console program")
        << programHeaders(IMAGE_NT_OPTIONAL_HDR64_MAGIC, IMAGE_SUBSYSTEM_WINDOWS_CUI) << true;
    QTest::newRow("64-bit GUI program")
        << programHeaders(IMAGE_NT_OPTIONAL_HDR64_MAGIC, IMAGE_SUBSYSTEM_WINDOWS_GUI) << false;
    QTest::newRow("32-bit console program")
        << programHeaders(IMAGE_NT_OPTIONAL_HDR32_MAGIC, IMAGE_SUBSYSTEM_WINDOWS_CUI) << true;
    QTest::newRow("header cut before the subsystem")
        << programHeaders(IMAGE_NT_OPTIONAL_HDR64_MAGIC, IMAGE_SUBSYSTEM_WINDOWS_CUI)
               .left(0x80 + 90)
        << false;
    QByteArray pastTheEnd
        = programHeaders(IMAGE_NT_OPTIONAL_HDR64_MAGIC, IMAGE_SUBSYSTEM_WINDOWS_CUI);
    qToLittleEndian<quint32>(0x7ffffff0, pastTheEnd.data() + 0x3c);
    QTest::newRow("PE header past the end") << pastTheEnd << false;
    QByteArray unknownMagic = programHeaders(0x107, IMAGE_SUBSYSTEM_WINDOWS_CUI);
    QTest::newRow("not a PE optional header") << unknownMagic << false;
    QTest::newRow("a text file") << QByteArray("MZ is how this note starts\r\n") << false;
    QTest::newRow("no file") << QByteArray() << false;
#endif
}

void TestTargetLaunch::consoleProgramIsToldByItsHeader()
{
#ifdef Q_OS_WIN
    QFETCH(QByteArray, bytes);
    QFETCH(bool, console);

    const QString path = QStringLiteral("kind/program.exe");
    QVERIFY(QDir().mkpath(QStringLiteral("kind")));
    QFile::remove(path);
    if (!bytes.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    QCOMPARE(TargetLauncher::isConsoleProgram(path), console);
    // This test is a console program itself.
    QVERIFY(TargetLauncher::isConsoleProgram(QCoreApplication::applicationFilePath()));
#endif
}

QTEST_MAIN(TestTargetLaunch)
#include "tst_targetlaunch.moc"
