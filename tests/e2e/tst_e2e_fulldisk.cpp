// The real program closing with its settings on a full disk (they live beside a target file
// there): it exits as always, says why it could not save, and leaves noctavel.ini and its
// backups exactly as they were.

#include "appprocess.h"
#include "inientries.h"
#include "tmpfsdir.h"
#include "xsession.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <memory>

namespace {

bool writeAged(const QString& path, const QByteArray& bytes, int daysAgo)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
        && file.setFileTime(QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(12, 0)),
            QFileDevice::FileModificationTime);
}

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
    QTest::newRow("0 bytes free") << qint64(0);
    // Room for the settings writer's lock file, not for the settings.
    QTest::newRow("1 page free") << qint64(4096);
}

void TestE2eFullDisk::closingOnAFullDiskLosesNothing()
{
    QFETCH(qint64, freeBytes);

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

    AppProcess app(*x);
    QVERIFY2(app.start({ target }), qPrintable(app.failure()));
    QCOMPARE(app.barGeometry(), QRect(100, 200, 640, 22)); // the settings beside the target
    x->movePointer(app.handle()); // a region moved, to be saved
    x->pressButton();
    x->movePointer(app.handle() + QPoint(30, 40));
    QVERIFY(XSession::waitFor([&] { return app.barGeometry().topLeft() == QPoint(130, 240); }));
    x->releaseButton();
    x->click(app.closeButton());

    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    QCOMPARE(snapshot(disk.path()), before);
    // The copy for the day's backup is the first thing written, and nothing moves before it.
    QVERIFY2(app.output().contains(
                 "Cannot back up the settings to " + ini + ".bak1: No space left on device"),
        qPrintable(app.output()));
    QCOMPARE(app.output().count("Cannot "), 1);
}

QTEST_GUILESS_MAIN(TestE2eFullDisk)
#include "tst_e2e_fulldisk.moc"
