// The real program closing with its settings on a full disk (they live beside a target file
// there): it says why it could not save and leaves noctavel.ini and its backups exactly as
// they were. Closed by the user (the close button, the window manager's close), it shows that
// in a box and ends once the box is answered; ended by the session (a signal, a session
// manager's logout), it waits for no one.

#include "appprocess.h"
#include "inientries.h"
#include "tmpfsdir.h"
#include "xsession.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// Every entry of a directory with its bytes and time.
QStringList snapshot(const QString& dir)
{
    QStringList files;
    const QFileInfoList infos = QDir(dir).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : infos)
        files << info.fileName() + ' ' + QString::fromLatin1(fileBytes(info.filePath()).toHex())
                + ' ' + info.lastModified().toString(Qt::ISODateWithMs);
    return files;
}

} // namespace

class TestE2eFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void closingOnAFullDiskLosesNothing_data();
    void closingOnAFullDiskLosesNothing();

private:
    std::unique_ptr<XSession> x;
};

void TestE2eFullDisk::initTestCase()
{
    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
}

void TestE2eFullDisk::closingOnAFullDiskLosesNothing_data()
{
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("box");
    QTest::addColumn<QString>("failure");

    const QString lock = "Cannot take the lock %1.lock, so the settings were not saved: "
                         "No space left on device";
    // The copy for the day's backup is the first thing written, and nothing moves before it.
    const QString backup = "Cannot back up the settings to %1.bak1: No space left on device";
    QTest::newRow("0 bytes free, close button: a box") << qint64(0) << "button" << true << lock;
    // Room for the lock, not for the settings.
    QTest::newRow("1 page free, close button: a box") << qint64(4096) << "button" << true << backup;
    QTest::newRow("1 page free, the window manager's close: a box")
        << qint64(4096) << "window manager" << true << backup;
    QTest::newRow("1 page free, SIGTERM: no box") << qint64(4096) << "SIGTERM" << false << backup;
    QTest::newRow("1 page free, a session manager's logout: no box")
        << qint64(4096) << "logout" << false << backup;
}

void TestE2eFullDisk::closingOnAFullDiskLosesNothing()
{
    QFETCH(qint64, freeBytes);
    QFETCH(QString, how);
    QFETCH(bool, box);
    QFETCH(QString, failure);

    TmpfsDir disk(96 * 1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.failure()));

    // Written yesterday, with backups of the days before: the close wants to rotate them. The
    // 250 entries the user added make the file three pages long.
    const QString ini = disk.filePath("noctavel.ini");
    QByteArray settings = fileBytes(NOCTAVEL_TEST_DATA "/custom.ini") + "\n[notes]\n";
    for (int i = 1; i <= 250; ++i)
        settings += "entry" + QByteArray::number(i) + "=written by hand, kept for years\n";
    QVERIFY(writeAged(ini, settings, 1));
    for (int k = 1; k <= 3; ++k)
        QVERIFY(writeAged(ini + ".bak" + QString::number(k),
            "[General]\nwdgtX=" + QByteArray::number(k) + "\n", 1 + k));
    const QString target = disk.filePath("game.exe");
    QVERIFY(writeAged(target, "#!/bin/sh\nexit 0\n", 1));
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(disk.fillLeaving(freeBytes));
    const QStringList before = snapshot(disk.path());

    QProcess manager;
    const auto nextLine = [&] {
        XSession::waitFor([&] { return manager.canReadLine() || manager.waitForReadyRead(10); });
        return QString::fromLatin1(manager.readLine()).trimmed();
    };
    AppProcess app(*x);
    if (how == "logout") {
        manager.start(QStringLiteral(NOCTAVEL_SESSION_MANAGER), QStringList());
        const QString address = nextLine();
        QVERIFY2(address.startsWith("address "), qPrintable(address));
        app.environment().insert(QStringLiteral("SESSION_MANAGER"), address.mid(8));
    }
    QVERIFY2(app.start({ target }), qPrintable(app.failure()));
    QCOMPARE(app.barGeometry(), QRect(100, 200, 640, 22)); // the settings beside the target
    x->movePointer(app.handle()); // a region moved, to be saved
    x->pressButton();
    x->movePointer(app.handle() + QPoint(30, 40));
    QVERIFY(XSession::waitFor([&] { return app.barGeometry().topLeft() == QPoint(130, 240); }));
    x->releaseButton();

    const XWindow bar = app.bar();
    const XWindow overlay = app.overlay();
    if (how == "button") {
        x->click(app.closeButton());
    } else if (how == "window manager") {
        x->requestClose(app.bar());
    } else if (how == "SIGTERM") {
        QCOMPARE(::kill(pid_t(app.pid()), SIGTERM), 0);
    } else {
        QCOMPARE(nextLine(), QStringLiteral("registered"));
        manager.write("save-for-logout\n");
        QVERIFY(manager.waitForBytesWritten());
        QCOMPARE(nextLine(), QStringLiteral("saved 1"));
        manager.write("die\n");
        QVERIFY(manager.waitForBytesWritten());
    }
    if (box) {
        // The windows go, the box stays until it is answered, and the program with it.
        XWindow shown = 0;
        QVERIFY2(XSession::waitFor([&] { return (shown = app.windowTitled("Noctavel")) != 0; }),
            "no message box");
        QVERIFY(XSession::waitFor([&] {
            const QVector<XWindow> mapped = x->windowsOf(app.pid());
            return !mapped.contains(bar) && !mapped.contains(overlay);
        }));
        QVERIFY2(!app.waitForCleanExit(500), "ended without waiting for the box");
        x->activate(shown);
        QVERIFY(XSession::waitFor([&] { return x->hasFocus(shown); }));
        x->pressKeys({ QStringLiteral("Return") });
    }

    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    QCOMPARE(snapshot(disk.path()), before);
    const QString message = failure.arg(ini);
    QVERIFY2(app.output().contains(message), qPrintable(app.output()));
    // Said once for each save: the logout saves when asked and again at the end.
    QCOMPARE(app.output().count("Cannot "), how == "logout" ? 2 : 1);
}

QTEST_GUILESS_MAIN(TestE2eFullDisk)
#include "tst_e2e_fulldisk.moc"
