// A save killed at any moment (a logout, a crash elsewhere, a power cut of the process) leaves
// the settings file and every backup whole: one complete version each, old or new, never an
// empty or half-written file.

#include "inientries.h"
#include "settings/appsettings.h"
#include "settingsversion.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

class TestKillDuringSave : public QObject
{
    Q_OBJECT

private slots:
    void everyKillLeavesWholeFiles();
};

void TestKillDuringSave::everyKillLeavesWholeFiles()
{
    QTemporaryDir dir;
    QTemporaryDir work;
    const QString ini = dir.filePath("noctavel.ini");
    AppSettings settings;
    settings.load(dir.path());
    applySettingsVersion(settings, 0);
    settings.save();
    QCOMPARE(settingsVersionOf(iniEntriesOfFile(ini)), 0);

    QRandomGenerator random(20261215);
    QElapsedTimer clock;
    clock.start();
    int kills = 0;
    bool rotated = false;
    for (; kills < 300 && clock.elapsed() < 60000; ++kills) {
        QProcess saver;
        // The settings writer's private folders, which a kill leaves behind, go into this
        // test's own (on Linux; Windows has its temporary folder from elsewhere).
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", work.path());
        saver.setProcessEnvironment(env);
        saver.start(SETTINGS_SAVE_HELPER, { "--loop", dir.path() });
        QVERIFY(saver.waitForReadyRead(30000));
        const int firstVersion = saver.readLine().trimmed().split(' ').last().toInt();
        // A later version on disk: the helper is in its run of saves, however busy the machine.
        // The kill then comes at a random moment of it.
        QElapsedTimer wait;
        wait.start();
        int seen = -1;
        while ((seen = settingsVersionOf(iniEntriesOfFile(ini))) <= firstVersion) {
            QVERIFY2(wait.elapsed() < 30000, "the helper saves no second version");
            QThread::usleep(500);
        }
        QThread::usleep(random.bounded(0, 20000));
        saver.kill();
        QVERIFY(saver.waitForFinished());

        const int version = settingsVersionOf(iniEntriesOfFile(ini));
        QVERIFY2(version >= 0, qPrintable(QString::fromUtf8(fileBytes(ini))));
        QVERIFY(version >= seen);
        const QStringList backups
            = QDir(dir.path()).entryList({ "noctavel.ini.bak*" }, QDir::Files);
        // A kill amid the moves of the generations leaves a gap, which the next rotation
        // closes: so look for a full set at any time.
        rotated = rotated || backups.size() == 3;
        for (const QString& backup : backups)
            QVERIFY2(settingsVersionOf(iniEntriesOfFile(dir.filePath(backup))) >= 0,
                qPrintable(backup + ": " + QString::fromUtf8(fileBytes(dir.filePath(backup)))));
    }
    qInfo("%d kills amid runs of saves", kills);
    QVERIFY2(rotated, "the backups never rotated");
}

QTEST_GUILESS_MAIN(TestKillDuringSave)
#include "tst_killduringsave.moc"
