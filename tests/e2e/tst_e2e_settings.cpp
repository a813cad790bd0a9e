// The real program with settings that other programs get in the way of. An INI file it cannot
// read at start (here: one nobody may read, as a user meets a file a sync tool or an
// administrator left so) is said in a box below the bar and left exactly as it is, backups
// and all, even when it can be read again by the time Noctavel closes. Four copies on one INI
// file (two targets in one folder, each started twice), ended in the same instant as a logout
// ends them, keep every generation: the day gets one backup and each older one moves up once.

#include "appprocess.h"
#include "inientries.h"
#include "requiredtools.h"
#include "unprivileged.h"
#include "xsession.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>

namespace {

// A file's bytes and time.
QString state(const QString& path)
{
    return QString::fromLatin1(fileBytes(path).toHex()) + ' '
        + QFileInfo(path).lastModified().toString(Qt::ISODateWithMs);
}

// The settings file and its backups, each with its bytes and time.
QStringList snapshot(const QString& dir)
{
    QStringList files;
    for (const QString& name : QDir(dir).entryList({ "noctavel.ini*" }, QDir::Files, QDir::Name))
        files << name + ' ' + state(dir + '/' + name);
    return files;
}

// noctavel.ini in dir with the user's region and entries of their own, written yesterday, and
// generations 1 to 3 of the three days before: the day's first save rotates them.
bool writeSettingsWithBackups(const QString& dir)
{
    const QString ini = dir + "/noctavel.ini";
    bool written
        = writeAged(ini, regionIni(300, 200, 700, 400, true, "[notes]\nkept=for years\n"), 1);
    for (int k = 1; k <= 3; ++k)
        written = written
            && writeAged(ini + ".bak" + QString::number(k), regionIni(k, k, 500, 300, true), 1 + k);
    return written;
}

} // namespace

class TestE2eSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unreadableSettingsAreLeftAsTheyWere();
    void fourCopiesEndedAtOnceKeepEveryGeneration();

private:
    std::unique_ptr<XSession> x;
};

void TestE2eSettings::initTestCase()
{
    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
}

void TestE2eSettings::unreadableSettingsAreLeftAsTheyWere()
{
    if (runsAsRoot())
        REQUIRE_TOOLS("setpriv");
    AppProcess app(*x);
    app.runAsNobody();
    const QString ini = app.iniPath();
    QVERIFY(writeSettingsWithBackups(app.dir()));
    for (const QString& name : QDir(app.dir()).entryList({ "noctavel.ini*" }, QDir::Files))
        QVERIFY(handToUnprivilegedUser(app.dir() + '/' + name));
    QVERIFY(QFile::setPermissions(ini, QFile::Permissions()));
    const QStringList before = snapshot(app.dir());

    QVERIFY2(app.start(), qPrintable(app.failure()));
    // The defaults, brought onto the screen: nothing of the file was read.
    QCOMPARE(app.barGeometry(), QRect(800, 280, 800, 22));
    XWindow box = 0;
    QVERIFY2(XSession::waitFor([&] { return (box = app.windowTitled("Noctavel")) != 0; }),
        "no box says the settings could not be read");
    QCOMPARE(x->geometry(box).top(), app.barGeometry().bottom() + 1);

    // Readable again, and the mode switched meanwhile: the close saves nothing all the same.
    QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    x->click(app.modeButton());
    QVERIFY(XSession::waitFor([&] { return app.overlay() && app.catchUp(); }));
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));

    QCOMPARE(snapshot(app.dir()), before);
    const QString message = "Cannot read the settings file " + ini
        + ", so Noctavel uses its defaults and leaves the file as it is: Permission denied";
    QVERIFY2(app.output().split('\n').contains(message), qPrintable(app.output()));
    QCOMPARE(app.output().count("Cannot "), 1); // said once, at start
}

void TestE2eSettings::fourCopiesEndedAtOnceKeepEveryGeneration()
{
    constexpr int rounds = 3;
    QTemporaryDir folder;
    QStringList targets;
    for (const char* name : { "tool.exe", "other tool.exe" }) {
        targets << folder.filePath(name);
        QVERIFY(writeAged(targets.last(), "#!/bin/sh\nexit 0\n", 1));
        QVERIFY(QFile::setPermissions(targets.last(), QFile::ReadOwner | QFile::ExeOwner));
    }
    const QString ini = folder.filePath("noctavel.ini");

    for (int round = 1; round <= rounds; ++round) {
        QVERIFY(writeSettingsWithBackups(folder.path()));
        QStringList before;
        for (const char* name : { "noctavel.ini", "noctavel.ini.bak1", "noctavel.ini.bak2" })
            before << state(folder.filePath(name));

        std::vector<std::unique_ptr<AppProcess>> copies;
        for (int copy = 0; copy < 4; ++copy) {
            copies.push_back(std::make_unique<AppProcess>(*x));
            QVERIFY2(copies.back()->start({ targets.at(copy % 2) }),
                qPrintable(copies.back()->failure()));
            QVERIFY(copies.back()->catchUp());
        }
        for (const auto& copy : copies)
            QCOMPARE(::kill(pid_t(copy->pid()), SIGTERM), 0);
        for (const auto& copy : copies)
            QVERIFY2(copy->waitForCleanExit(), qPrintable(copy->output()));

        // Yesterday's file is generation 1, the others one up each, all with their bytes and
        // times; the file is one whole save, and nothing else is left beside it.
        const QString where
            = QStringLiteral("round %1:\n").arg(round) + snapshot(folder.path()).join('\n');
        QVERIFY2(state(ini + ".bak1") == before.at(0), qPrintable(where));
        QVERIFY2(state(ini + ".bak2") == before.at(1), qPrintable(where));
        QVERIFY2(state(ini + ".bak3") == before.at(2), qPrintable(where));
        QVERIFY(fileBytes(ini).startsWith("\xEF\xBB\xBF"));
        QCOMPARE(storedRegion(iniEntriesOfFile(ini)), QStringLiteral("300,200 700x400"));
        QCOMPARE(iniEntriesOfFile(ini).value("notes/kept"), QStringLiteral("for years"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList({ "noctavel.ini", "noctavel.ini.bak1", "noctavel.ini.bak2",
                "noctavel.ini.bak3", "other tool.exe", "tool.exe" }));
    }
}

QTEST_GUILESS_MAIN(TestE2eSettings)
#include "tst_e2e_settings.moc"
