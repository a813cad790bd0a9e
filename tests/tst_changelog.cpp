/*
 * Feeds small Markdown samples to ChangeLog::fromMarkdown and checks the object that comes back.
 * Good samples are turned into a Debian changelog and AppStream release XML, and each result is
 * compared whole with an expected string, so a single changed space fails. Bad samples must give
 * an invalid log with a telling error and no releases. The _data methods fill the tables, and Qt
 * Test runs the method of the same name once per row.
 */
#include "changelog.h"

#include <QtTest>

// CHANGELOG.md as the Debian package and the AppStream metadata carry it: a release not made
// yet, a dated one, entries over several lines, code spans, text XML must escape, and every
// way the Markdown can leave the log's form, which must stop the build rather than drop text.
class TestChangeLog : public QObject
{
    Q_OBJECT

private slots:
    void debian_data();
    void debian();
    void appStream();
    void rejected_data();
    void rejected();
};

namespace {

// Both output tests read this sample, so a change here has to be followed in both expected
// strings. The indented second line belongs to the first entry and is joined to it with one space.
// A blank line between entries is allowed, and so is a section heading straight after an entry.
const char* const twoReleases = R"(# Changelog

## 1.01 (unreleased)

### Added
- Settings kept in `noctavel.ini` beside a target whose folder can be written, read back at
  the next start even when the folder was renamed in between, which a long entry shows.

- A <tray> icon & its menu.
### Fixed
- https://example.invalid/a/path/so/long/that/it/cannot/be/broken/anywhere/at/all/ever stays.

## 1.00 (2027-01-02)

### Added
- The first release.
)";

} // namespace

void TestChangeLog::debian_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::newRow("LF") << QString::fromUtf8(twoReleases);
    // The same expected text serves both rows, so a carriage return left in a heading, version or
    // entry would show up as a difference.
    QTest::newRow("CR LF") << QString::fromUtf8(twoReleases).replace("\n", "\r\n");
}

void TestChangeLog::debian()
{
    QFETCH(QString, markdown);
    const ChangeLog log = ChangeLog::fromMarkdown(markdown);
    // Checked before any output is compared, so that a parsing failure is reported with the log's
    // own error text.
    QVERIFY2(log.isValid(), qPrintable(log.error()));

    // Code spans lose their backticks here, while the tray entry keeps its angle brackets and
    // ampersand. Entries are wrapped between words: the first line has 78 characters, and "read"
    // would bring it to 83, so it moves down. The address is longer than a line by itself; it
    // stays whole and only "stays." moves on.
    const QString expected = QStringLiteral(
        "noctavel (1.01) UNRELEASED; urgency=medium\n"
        "\n"
        "  Added:\n"
        "  * Settings kept in noctavel.ini beside a target whose folder can be written,\n"
        "    read back at the next start even when the folder was renamed in between,\n"
        "    which a long entry shows.\n"
        "  * A <tray> icon & its menu.\n"
        "\n"
        "  Fixed:\n"
        "  * https://example.invalid/a/path/so/long/that/it/cannot/be/broken/anywhere/at/all/ever\n"
        "    stays.\n"
        "\n"
        " -- Noctavel developers <dev@example.invalid>  Wed, 06 Jan 2027 21:05:09 +0000\n"
        "\n"
        "noctavel (1.00) unstable; urgency=medium\n"
        "\n"
        "  Added:\n"
        "  * The first release.\n"
        "\n"
        " -- Noctavel developers <dev@example.invalid>  Sat, 02 Jan 2027 00:00:00 +0000\n");
    // Given in another zone, the time is written as UTC.
    const QDateTime unreleased(QDate(2027, 1, 6), QTime(22, 5, 9), Qt::OffsetFromUTC, 3600);
    // The time passed in dates only the unreleased entry: 22:05:09 at 3600 seconds east of UTC
    // becomes 21:05:09 +0000. Version 1.00 takes its own day at midnight UTC.
    QCOMPARE(log.toDebian("noctavel", "Noctavel developers <dev@example.invalid>", unreleased),
        expected);
}

void TestChangeLog::appStream()
{
    const ChangeLog log = ChangeLog::fromMarkdown(QString::fromUtf8(twoReleases));
    QVERIFY2(log.isValid(), qPrintable(log.error()));
    // Unlike in the Debian text, entries are not wrapped: the adjacent literals join into one line
    // per item. Backticks become code elements and the special characters are escaped. The
    // unreleased version is marked as development and takes the date passed in; 1.00 keeps its own
    // and has no type.
    const QString expected = QStringLiteral(
        "<releases>\n"
        "  <release version=\"1.01\" type=\"development\" date=\"2027-01-06\">\n"
        "    <description>\n"
        "      <p>Added:</p>\n"
        "      <ul>\n"
        "        <li>Settings kept in <code>noctavel.ini</code> beside a target whose folder can"
        " be written, read back at the next start even when the folder was renamed in between,"
        " which a long entry shows.</li>\n"
        "        <li>A &lt;tray&gt; icon &amp; its menu.</li>\n"
        "      </ul>\n"
        "      <p>Fixed:</p>\n"
        "      <ul>\n"
        "        <li>https://example.invalid/a/path/so/long/that/it/cannot/be/broken/anywhere/at"
        "/all/ever stays.</li>\n"
        "      </ul>\n"
        "    </description>\n"
        "  </release>\n"
        "  <release version=\"1.00\" date=\"2027-01-02\">\n"
        "    <description>\n"
        "      <p>Added:</p>\n"
        "      <ul>\n"
        "        <li>The first release.</li>\n"
        "      </ul>\n"
        "    </description>\n"
        "  </release>\n"
        "</releases>");
    QCOMPARE(log.toAppStream(QDate(2027, 1, 6), QString()), expected);
    // The lines after the first take the placeholder's indentation.
    QVERIFY(log.toAppStream(QDate(2027, 1, 6), "    ").endsWith("\n    </releases>"));
}

void TestChangeLog::rejected_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("error");

    const QString added = QStringLiteral("\n### Added\n- Something.\n");
    QTest::newRow("no release") << "# Changelog\n\nNothing yet.\n"
                                << "no release heading";
    QTest::newRow("heading without a date") << "## 1.00\n" + added << "line 1: a release is headed";
    QTest::newRow("date in another form")
        << "## 1.00 (3 January 2027)\n" + added << "line 1: a release is headed";
    // The heading has the right form, so the date itself is named in the error instead of the form
    // being explained.
    QTest::newRow("no such day") << "## 1.00 (2027-02-30)\n" + added
                                 << "line 1: no such date: 2027-02-30";
    QTest::newRow("unreleased below a release")
        << "## 1.01 (2027-02-01)\n" + added + "\n## 1.00 (unreleased)\n" + added
        << "line 6: only the newest release can be unreleased";
    QTest::newRow("version twice") << "## 1.00 (2027-02-01)\n" + added + "## 1.00 (2027-01-01)\n"
            + added << "line 5: version 1.00 is listed twice";
    QTest::newRow("release without changes") << "## 1.01 (unreleased)\n\n## 1.00 (2027-01-01)\n"
            + added << "line 3: release 1.01 lists no changes";
    // Here the text ends with no later heading to point at, and the expected fragment gives no
    // line.
    QTest::newRow("last release without changes")
        << "## 1.01 (unreleased)\n" + added + "\n## 1.00 (2027-01-01)\n"
        << "release 1.00 lists no changes";
    // As with an empty release, the error comes at the next heading but names the section that was
    // left empty.
    QTest::newRow("section without changes")
        << "## 1.00 (unreleased)\n### Added\n### Fixed\n- Something.\n"
        << "line 3: section Added of release 1.00 lists no changes";
    QTest::newRow("section without a heading") << "## 1.00 (unreleased)\n### \n- Something.\n"
                                               << "line 2: a section needs a heading";
    QTest::newRow("change outside a section") << "## 1.00 (unreleased)\n- Something.\n"
                                              << "line 2: a change comes under";
    QTest::newRow("paragraph in a release")
        << "## 1.00 (unreleased)\n" + added + "Some words of introduction.\n"
        << "line 5: a change is a \"- \" item";
    // Indentation continues an entry only directly below it; the blank line ends the entry, so
    // this text belongs to nothing.
    QTest::newRow("indented text after a blank line")
        << "## 1.00 (unreleased)\n" + added + "\n  more of it\n"
        << "line 6: a change is a";
    QTest::newRow("deeper heading") << "## 1.00 (unreleased)\n" + added + "#### Windows\n"
                                    << "line 5: a change is a";
    QTest::newRow("star for a bullet") << "## 1.00 (unreleased)\n### Added\n* Something.\n"
                                       << "line 3: a change is a";
}

// The table holds fragments, so the rest of an error's wording may change freely. The list of
// releases must be empty even where a complete release came before the mistake, as in the row with
// a version listed twice; a caller never gets half a log.
void TestChangeLog::rejected()
{
    QFETCH(QString, markdown);
    QFETCH(QString, error);
    const ChangeLog log = ChangeLog::fromMarkdown(markdown);
    QVERIFY(!log.isValid());
    QVERIFY2(log.error().contains(error), qPrintable(log.error()));
    QVERIFY(log.releases().isEmpty());
}

// No application object is created, so nothing tested here may need an event loop. The moc include
// below is needed because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestChangeLog)
#include "tst_changelog.moc"
