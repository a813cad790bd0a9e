// The Debian package as a user gets it: built with CPack, unpacked, its program started by a
// normal user, remembering the region in that user's configuration.

#include "appprocess.h"
#include "inientries.h"
#include "requiredtools.h"
#include "xsession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

bool run(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

// Width (offset 16) or height (offset 20) from a PNG's header chunk.
quint32 pngDimension(const QByteArray& png, int offset)
{
    if (png.size() < offset + 4)
        return 0;
    const auto* bytes = reinterpret_cast<const uchar*>(png.constData()) + offset;
    return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3];
}

} // namespace

class TestE2ePackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void packageHoldsTheProgramAndItsDesktopEntry();
    void installedProgramRemembersTheRegionPerUser();

private:
    QTemporaryDir work;
    QString root;
    std::unique_ptr<XSession> x;
};

void TestE2ePackage::initTestCase()
{
    REQUIRE_TOOLS(NOCTAVEL_CPACK, "dpkg-deb", "desktop-file-validate");
    if (geteuid() == 0)
        REQUIRE_TOOLS("setpriv");
    QString output;
    QVERIFY2(run(NOCTAVEL_CPACK,
                 { "-G", "DEB", "-B", work.filePath("out"), "--config", NOCTAVEL_CPACK_CONFIG },
                 &output),
        qPrintable(output));
    const QStringList debs = QDir(work.filePath("out")).entryList({ "noctavel_*.deb" });
    QCOMPARE(debs.size(), 1);
    root = work.filePath("root");
    QVERIFY2(run("dpkg-deb", { "-x", work.filePath("out/" + debs.first()), root }, &output),
        qPrintable(output));
    QVERIFY2(run("dpkg-deb",
                 { "-f", work.filePath("out/" + debs.first()), "Depends", "Recommends" }, &output),
        qPrintable(output));
    QVERIFY2(output.contains("libqt5widgets5") && output.contains("libqt5gui5")
            && output.contains("Recommends: fonts-ipafont-gothic"),
        qPrintable(output));
    // A normal user may read and run everything, and write nothing of it.
    QVERIFY(QFile::setPermissions(work.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
            | QFile::ExeOther));

    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
}

void TestE2ePackage::packageHoldsTheProgramAndItsDesktopEntry()
{
    QVERIFY(QFileInfo(root + "/usr/bin/noctavel").isExecutable());
#ifdef NOCTAVEL_MODULE_DIR_FROM_BINARY
    // Where the installed program looks for its Wayland support.
    QVERIFY(QFileInfo::exists(
        root + "/usr/bin/" NOCTAVEL_MODULE_DIR_FROM_BINARY "/noctavel-wayland.so"));
#endif
    for (const char* size : { "32x32", "48x48", "128x128", "256x256" }) {
        const QByteArray png
            = fileBytes(root + "/usr/share/icons/hicolor/" + size + "/apps/noctavel.png");
        QVERIFY(png.startsWith("\x89PNG"));
        QCOMPARE(QStringLiteral("%1x%2").arg(pngDimension(png, 16)).arg(pngDimension(png, 20)),
            QString(size));
    }
    const QString desktop = root + "/usr/share/applications/noctavel.desktop";
    QString output;
    QVERIFY2(run("desktop-file-validate", { desktop }, &output), qPrintable(output));
    const QByteArray entry = fileBytes(desktop);
    QVERIFY(entry.contains("\nName=Noctavel\n"));
    QVERIFY(entry.contains("\nExec=noctavel %f\n"));
    QVERIFY(entry.contains("\nIcon=noctavel\n"));
    QVERIFY(entry.contains("\nCategories=Utility;\n"));
    QVERIFY(entry.contains(QStringLiteral("\nComment[ja]=画面").toUtf8()));
}

void TestE2ePackage::installedProgramRemembersTheRegionPerUser()
{
    AppProcess first(*x);
    first.useExecutable(root + "/usr/bin/noctavel");
    first.runAsNobody();
    QVERIFY2(first.start(), qPrintable(first.failure()));
    // The default region, moved up onto the 1080-line screen.
    QCOMPARE(first.barGeometry(), QRect(800, 280, 800, 22));

    // Into adjust mode, then drag the handle 100 pixels up and left.
    const XWindow fixed = first.overlay();
    x->click(first.modeButton());
    QVERIFY(XSession::waitFor([&] { return first.overlay() && first.overlay() != fixed; }));
    const QPoint handle = first.handle();
    x->movePointer(handle);
    x->pressButton();
    for (int step = 1; step <= 4; ++step) {
        const QPoint offset = QPoint(25, 25) * step;
        x->movePointer(handle - offset);
        QVERIFY(XSession::waitFor(
            [&] { return first.barGeometry().topLeft() == QPoint(800, 280) - offset; }));
    }
    x->releaseButton();
    x->click(first.closeButton());
    QVERIFY2(first.waitForCleanExit(), qPrintable(first.output()));
    QVERIFY(!QFile::exists(root + "/usr/bin/noctavel.ini"));
    const auto saved = iniEntriesOfFile(first.dir() + "/.config/noctavel/noctavel.ini");
    QCOMPARE(saved.value("wdgtX"), QStringLiteral("700"));
    QCOMPARE(saved.value("resizeImpossible"), QStringLiteral("true"));

    // The same user starts it again: the bar comes back where it was left.
    AppProcess again(*x);
    again.useExecutable(root + "/usr/bin/noctavel");
    again.runAsNobody(first.dir());
    QVERIFY2(again.start(), qPrintable(again.failure()));
    QCOMPARE(again.barGeometry(), QRect(700, 180, 800, 22));
    x->click(again.closeButton());
    QVERIFY2(again.waitForCleanExit(), qPrintable(again.output()));
}

QTEST_GUILESS_MAIN(TestE2ePackage)
#include "tst_e2e_package.moc"
