// A target in a folder nobody may write, as a program under /opt: the real program reads the
// settings beside it the first time, saves the region in a folder of the target's own in the
// user's configuration, and reads it from there the next time. The target's folder stays
// exactly as it was.

#include "appprocess.h"
#include "inientries.h"
#include "xsession.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every entry of a folder with its bytes and time.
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

// The folder mounted read-only onto itself for the life of the object: root cannot write
// there either. failure() says why it could not be done.
class ReadOnlyMount
{
public:
    explicit ReadOnlyMount(const QString& path)
        : path(QFile::encodeName(path))
    {
        if (geteuid() != 0) {
            error = QStringLiteral("a read-only bind mount needs root");
            return;
        }
        if (::mount(this->path.constData(), this->path.constData(), nullptr, MS_BIND, nullptr)
            != 0) {
            error = QStringLiteral("cannot bind-mount a folder: ")
                + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        mounted = true;
        if (::mount(
                nullptr, this->path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr)
            != 0)
            error = QStringLiteral("cannot make a bind mount read-only: ")
                + QString::fromLocal8Bit(strerror(errno));
    }
    ~ReadOnlyMount()
    {
        if (mounted)
            ::umount2(path.constData(), MNT_DETACH);
    }
    bool isReadOnly() const { return mounted && error.isEmpty(); }
    QString failure() const { return error; }

private:
    QByteArray path;
    bool mounted = false;
    QString error;
};

} // namespace

class TestE2eReadOnlyTarget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void settingsOfATargetInAReadOnlyFolderAreKeptPerUser();

private:
    std::unique_ptr<XSession> x;
};

void TestE2eReadOnlyTarget::initTestCase()
{
    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
}

void TestE2eReadOnlyTarget::settingsOfATargetInAReadOnlyFolderAreKeptPerUser()
{
    QTemporaryDir root;
    const QString folder = root.filePath("opt/My Tool");
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + "/tool.exe";
    QVERIFY(writeFile(target, "#!/bin/sh\nexit 0\n"));
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(writeFile(folder + "/noctavel.ini", regionIni(100, 200, 640, 300, true)));
    const QString config = root.filePath("config");
    const QStringList before = snapshot(folder);

    ReadOnlyMount readOnly(folder);
    if (!readOnly.isReadOnly())
        QSKIP(qPrintable(readOnly.failure()));

    QPoint expected(100, 200);
    for (int run = 1; run <= 2; ++run) {
        AppProcess app(*x);
        app.environment().insert("XDG_CONFIG_HOME", config);
        QVERIFY2(app.start({ target }), qPrintable(app.failure()));
        // The first time from beside the target, then from where the first run saved.
        QCOMPARE(app.barGeometry(), QRect(expected, QSize(640, 22)));
        x->movePointer(app.handle());
        x->pressButton();
        x->movePointer(app.handle() + QPoint(30, 40));
        expected += QPoint(30, 40);
        QVERIFY(XSession::waitFor([&] { return app.barGeometry().topLeft() == expected; }));
        x->releaseButton();
        x->click(app.closeButton());
        QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
        QVERIFY2(!app.output().contains("Cannot"), qPrintable(app.output()));
    }

    QCOMPARE(snapshot(folder), before);
    QDirIterator found(config + "/noctavel/targets", { "noctavel.ini" }, QDir::Files,
        QDirIterator::Subdirectories);
    QVERIFY(found.hasNext());
    const QString saved = found.next();
    QVERIFY2(!found.hasNext(), "one folder per target");
    QVERIFY2(QFileInfo(saved).path().section('/', -1).startsWith("tool.exe-"), qPrintable(saved));
    QCOMPARE(storedRegion(iniEntriesOfFile(saved)), QStringLiteral("160,280 640x300"));
}

QTEST_GUILESS_MAIN(TestE2eReadOnlyTarget)
#include "tst_e2e_readonlytarget.moc"
