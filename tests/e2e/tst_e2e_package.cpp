// The Debian package as a user gets it: built with CPack, accepted by Debian's own checks and
// the software centres' (lintian, appstreamcli), unpacked, its program started by a normal user,
// remembering the region in that user's configuration; and the same files installed from source.

#include "appprocess.h"
#include "inientries.h"
#include "requiredtools.h"
#include "xsession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

bool run(const QString& program, const QStringList& arguments, QString* output = nullptr,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment);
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

// What a gzip file holds, or a null array.
QByteArray gunzipped(const QString& path)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), { QStringLiteral("-dc"), path });
    if (!gzip.waitForFinished(60000) || gzip.exitStatus() != QProcess::NormalExit
        || gzip.exitCode() != 0)
        return QByteArray();
    return gzip.readAllStandardOutput();
}

QStringList allMatches(const QString& pattern, const QString& text)
{
    QStringList found;
    QRegularExpressionMatchIterator match
        = QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(text);
    while (match.hasNext())
        found << match.next().captured(1);
    return found;
}

// The lines a checker gave for errors and warnings, in the "E: " and "W: " form that lintian and
// appstreamcli share.
QStringList complaints(const QString& output)
{
    return allMatches(QStringLiteral("^\\s*([EW]: .*)$"), output);
}

} // namespace

class TestE2ePackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void packageHoldsTheProgramAndItsDesktopEntry();
    void packagePassesDebiansChecks();
    void manualPageRendersWithoutWarnings();
    void metadataIsValidAndListsTheReleases();
    void installFromSourceHoldsTheSameFiles();
    void installedProgramRemembersTheRegionPerUser();

private:
    QTemporaryDir work;
    QString deb;
    QString root;
    std::unique_ptr<XSession> x;
};

void TestE2ePackage::initTestCase()
{
    REQUIRE_TOOLS(NOCTAVEL_CPACK, "dpkg-deb", "desktop-file-validate", "lintian", "appstreamcli",
        "groff", "man", "dpkg-parsechangelog", "gzip");
    if (geteuid() == 0)
        REQUIRE_TOOLS("setpriv");
    QString output;
    QVERIFY2(run(NOCTAVEL_CPACK,
                 { "-G", "DEB", "-B", work.filePath("out"), "--config", NOCTAVEL_CPACK_CONFIG },
                 &output),
        qPrintable(output));
    const QStringList debs = QDir(work.filePath("out")).entryList({ "noctavel_*.deb" });
    QCOMPARE(debs.size(), 1);
    deb = work.filePath("out/" + debs.first());
    root = work.filePath("root");
    QVERIFY2(run("dpkg-deb", { "-x", deb, root }, &output), qPrintable(output));
    QVERIFY2(run("dpkg-deb", { "-f", deb, "Depends", "Recommends" }, &output), qPrintable(output));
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

// What Debian's archive checks: the copyright and changelog, the manual page, the description,
// permissions, compression, the stripped program. Errors and warnings fail; notes for the
// maintainer (lintian's "I:" hardening hints) do not.
void TestE2ePackage::packagePassesDebiansChecks()
{
    QString output;
    const bool passed = run("lintian", { "--fail-on", "error,warning", deb }, &output);
    QVERIFY2(complaints(output).isEmpty(), qPrintable(output));
    QVERIFY2(passed, qPrintable(output));
}

void TestE2ePackage::manualPageRendersWithoutWarnings()
{
    const QString manDir = root + "/usr/share/man";
    QString output;
    // man finds it by name and section, as `man noctavel` does once the package is installed.
    QVERIFY2(run("man", { "-w", "-M", manDir, "1", "noctavel" }, &output), qPrintable(output));
    QCOMPARE(output.trimmed(), manDir + "/man1/noctavel.1.gz");

    const QByteArray page = gunzipped(manDir + "/man1/noctavel.1.gz");
    QVERIFY(page.contains("\n.TH NOCTAVEL 1 "));
    QVERIFY2(page.contains("\"Noctavel " NOCTAVEL_VERSION "\""), "names another version");
    QVERIFY(page.contains("\n.SH ENVIRONMENT\n") && page.contains("\n.SH EXIT STATUS\n")
        && page.contains("\n.SH FILES\n"));
    QFile plain(work.filePath("noctavel.1"));
    QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write(page) == page.size());
    plain.close();
    QVERIFY2(run("groff", { "-ww", "-z", "-man", plain.fileName() }, &output), qPrintable(output));
    QVERIFY2(output.isEmpty(), qPrintable(output));
}

// The metadata GNOME Software and KDE Discover read, and the Debian changelog: both carry every
// release of CHANGELOG.md, newest first.
void TestE2ePackage::metadataIsValidAndListsTheReleases()
{
    const QString metainfo = root + "/usr/share/metainfo/noctavel.metainfo.xml";
    QString output;
    const bool valid
        = run("appstreamcli", { "validate", "--no-net", "--no-color", metainfo }, &output);
    QVERIFY2(complaints(output).isEmpty(), qPrintable(output));
    QVERIFY2(valid, qPrintable(output));

    const QString xml = QString::fromUtf8(fileBytes(metainfo));
    const QStringList launchables
        = allMatches(QStringLiteral("<launchable type=\"desktop-id\">([^<]*)<"), xml);
    QCOMPARE(launchables, QStringList { "noctavel.desktop" });
    QVERIFY(QFile::exists(root + "/usr/share/applications/" + launchables.first()));

    const QString markdown
        = QString::fromUtf8(fileBytes(QStringLiteral(NOCTAVEL_SOURCE_DIR "/CHANGELOG.md")));
    const QStringList versions = allMatches(QStringLiteral("^## (\\S+) \\("), markdown);
    QVERIFY(!versions.isEmpty());
    QCOMPARE(versions.first(), QStringLiteral(NOCTAVEL_VERSION));
    QCOMPARE(allMatches(QStringLiteral("<release version=\"([^\"]+)\""), xml), versions);
    // A version not released yet is a development snapshot, never a release with a date of its own.
    const bool unreleased = markdown.contains("\n## " + versions.first() + " (unreleased)");
    QCOMPARE(xml.contains("<release version=\"" + versions.first() + "\" type=\"development\""),
        unreleased);

    QFile changelog(work.filePath("changelog"));
    const QByteArray entries = gunzipped(root + "/usr/share/doc/noctavel/changelog.gz");
    QVERIFY(changelog.open(QIODevice::WriteOnly) && changelog.write(entries) == entries.size());
    changelog.close();
    QVERIFY2(run("dpkg-parsechangelog", { "-l", changelog.fileName(), "--all" }, &output),
        qPrintable(output));
    QCOMPARE(allMatches(QStringLiteral("^Version: (.*)$"), output), versions);
    QCOMPARE(allMatches(QStringLiteral("^Distribution: (.*)$"), output).first(),
        QString(unreleased ? "UNRELEASED" : "unstable"));
}

// `cmake --install` under /usr/local gives a user who builds from source what the package holds.
void TestE2ePackage::installFromSourceHoldsTheSameFiles()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DESTDIR", work.filePath("dest"));
    QString output;
    QVERIFY2(run(NOCTAVEL_CMAKE, { "--install", NOCTAVEL_BINARY_DIR, "--prefix", "/usr/local" },
                 &output, environment),
        qPrintable(output));
    const QString local = work.filePath("dest/usr/local");
    QVERIFY(QFileInfo(local + "/bin/noctavel").isExecutable());
    for (const char* file :
        { "share/man/man1/noctavel.1.gz", "share/metainfo/noctavel.metainfo.xml",
            "share/applications/noctavel.desktop", "share/doc/noctavel/copyright",
            "share/doc/noctavel/changelog.gz", "share/icons/hicolor/48x48/apps/noctavel.png" }) {
        const QByteArray installed = fileBytes(local + '/' + file);
        QVERIFY2(!installed.isEmpty(), file);
        QVERIFY2(installed == fileBytes(root + "/usr/" + file), file);
    }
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
