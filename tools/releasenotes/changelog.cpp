/*
 * Parses a Markdown changelog line by line into releases, sections and entries, then renders that
 * list as Debian changelog text or AppStream XML. The parser stops at the first line it cannot
 * place and hands back a log with an empty list and a message, so callers check isValid() before
 * rendering. Entries keep their backticks until then: plainText() drops the paired ones, xmlText()
 * turns them into code elements, both by way of codeSpans(). A release without a valid date counts
 * as unreleased in both writers.
 */
#include "changelog.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

namespace {

// Debian's tools show the changelog on 80-column terminals; lintian warns above 80.
const int debianWidth = 78;

// The text of a code span and the text around it alternate: even pieces are plain, odd ones
// were between backticks. An unmatched backtick stays as it is.
QStringList codeSpans(const QString& text)
{
    // "run `a` now" gives "run ", "a" and " now". A text that begins or ends with a code span gets
    // an empty piece there, which keeps the code at odd indexes.
    QStringList pieces;
    int from = 0;
    for (;;) {
        const int open = text.indexOf(QLatin1Char('`'), from);
        const int close = open < 0 ? -1 : text.indexOf(QLatin1Char('`'), open + 1);
        if (close < 0) {
            pieces << text.mid(from);
            return pieces;
        }
        pieces << text.mid(from, open - from) << text.mid(open + 1, close - open - 1);
        from = close + 1;
    }
}

QString plainText(const QString& text)
{
    return codeSpans(text).join(QString());
}

QString xmlText(const QString& text)
{
    const QStringList pieces = codeSpans(text);
    QString xml;
    for (int i = 0; i < pieces.size(); ++i) {
        // Each piece is escaped before the tags go round it, or the tags would be escaped too.
        const QString escaped = pieces.at(i).toHtmlEscaped();
        xml += i % 2 ? QLatin1String("<code>") + escaped + QLatin1String("</code>") : escaped;
    }
    return xml;
}

// Greedy filling; a word longer than a line gets a line of its own.
QStringList wrapped(const QString& text, const QString& first, const QString& next)
{
    QStringList lines;
    QString line = first;
    bool empty = true;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space before the word: on a line of 70 characters a word of 7 still fits,
        // one of 8 starts the next line. An empty line takes its word unmeasured, or an overlong
        // word would leave a bare prefix line before it.
        if (!empty && line.size() + 1 + word.size() > debianWidth) {
            lines << line;
            line = next;
            empty = true;
        }
        line += (empty ? QString() : QStringLiteral(" ")) + word;
        empty = false;
    }
    return lines << line;
}

} // namespace

ChangeLog ChangeLog::fromMarkdown(const QString& markdown)
{
    // Anchored at both ends, so trailing text makes a heading fail. The version admits no hyphen,
    // which in Debian sets off a package revision: "1.2.0~rc1" passes, "1.2.0-1" does not.
    static const QRegularExpression releaseHeading(
        QStringLiteral("^## ([0-9][0-9A-Za-z.+~]*) \\((unreleased|\\d{4}-\\d{2}-\\d{2})\\)$"));
    ChangeLog log;
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    int at = 0;
    // Past the last line, what is missing is said without a line.
    auto fail = [&log, &at, &lines](const QString& why) {
        log.failure = at < lines.size() ? QStringLiteral("line %1: %2").arg(at + 1).arg(why) : why;
        // A failed log holds no half-read releases. The message was built before this, while the
        // releases it names were still there.
        log.list.clear();
        return log;
    };
    // What the last release or section holds, checked when the next one begins.
    auto unfinished = [&log]() -> QString {
        if (log.list.isEmpty())
            return QString();
        const Release& release = log.list.last();
        if (release.sections.isEmpty())
            return QStringLiteral("release %1 lists no changes").arg(release.version);
        // Looking at the last section is enough: an earlier one was checked when the heading after
        // it came.
        if (release.sections.last().entries.isEmpty())
            return QStringLiteral("section %1 of release %2 lists no changes")
                .arg(release.sections.last().heading, release.version);
        return QString();
    };
    bool inEntry = false;
    QSet<QString> versions;
    for (; at < lines.size(); ++at) {
        QString line = lines.at(at);
        // Text with CRLF line ends keeps the carriage return after the split, and the heading
        // pattern would not match with it.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A blank line ends the entry, so an indented line after it is refused, not joined to the
        // change above.
        if (line.trimmed().isEmpty()) {
            inEntry = false;
        } else if (line.startsWith(QLatin1String("## "))) {
            const QRegularExpressionMatch heading = releaseHeading.match(line);
            if (!heading.hasMatch())
                return fail(QStringLiteral("a release is headed \"## <version> (<yyyy-mm-dd>)\" "
                                           "or \"## <version> (unreleased)\""));
            // That the previous release is complete can be told only now, so the error names the
            // line of this heading.
            if (!unfinished().isEmpty())
                return fail(unfinished());
            Release release { heading.captured(1), {}, {} };
            if (heading.captured(2) != QLatin1String("unreleased")) {
                release.date = QDate::fromString(heading.captured(2), Qt::ISODate);
                // The pattern checks only the layout, so 2023-02-30 gets this far. Let through,
                // its invalid date would make the writers take the release for an unreleased one.
                if (!release.date.isValid())
                    return fail(QStringLiteral("no such date: ") + heading.captured(2));
            } else if (!log.list.isEmpty()) {
                return fail(QStringLiteral("only the newest release can be unreleased"));
            }
            if (versions.contains(release.version))
                return fail(QStringLiteral("version %1 is listed twice").arg(release.version));
            versions.insert(release.version);
            log.list << release;
            inEntry = false;
        } else if (log.list.isEmpty()) {
            // The title and whatever introduces the log.
        } else if (line.startsWith(QLatin1String("### "))) {
            // At a release's first section heading it has no sections yet, which unfinished()
            // would report as a release without changes.
            if (!log.list.last().sections.isEmpty() && !unfinished().isEmpty())
                return fail(unfinished());
            if (line.mid(4).trimmed().isEmpty())
                return fail(QStringLiteral("a section needs a heading"));
            log.list.last().sections << Section { line.mid(4).trimmed(), {} };
            inEntry = false;
        } else if (line.startsWith(QLatin1String("- "))) {
            if (log.list.last().sections.isEmpty())
                return fail(QStringLiteral("a change comes under a \"### \" heading"));
            log.list.last().sections.last().entries << line.mid(2).simplified();
            inEntry = true;
        } else if (inEntry && line.startsWith(QLatin1Char(' '))) {
            // Indentation and runs of spaces collapse: "- Fix the" followed by "  crash" is kept
            // as "Fix the crash".
            log.list.last().sections.last().entries.last() += QLatin1Char(' ') + line.simplified();
        } else {
            return fail(QStringLiteral("a change is a \"- \" item, continued on indented lines"));
        }
    }
    if (log.list.isEmpty())
        return fail(QStringLiteral("no release heading"));
    // No heading follows the last release to have it checked, so that happens here.
    if (!unfinished().isEmpty())
        return fail(unfinished());
    return log;
}

QString ChangeLog::toDebian(
    const QString& package, const QString& maintainer, const QDateTime& unreleasedTime) const
{
    QStringList lines;
    for (const Release& release : list) {
        const bool released = release.date.isValid();
        lines << QStringLiteral("%1 (%2) %3; urgency=medium")
                     .arg(package, release.version,
                         released ? QStringLiteral("unstable") : QStringLiteral("UNRELEASED"))
              << QString();
        for (const Section& section : release.sections) {
            lines << QStringLiteral("  ") + section.heading + QLatin1Char(':');
            for (const QString& entry : section.entries)
                lines << wrapped(plainText(entry), QStringLiteral("  * "), QStringLiteral("    "));
            lines << QString();
        }
        // The offset in the trailer is literal text, so the time has to be UTC by now. A released
        // version knows only its day and gets that day's midnight.
        const QDateTime time
            = released ? QDateTime(release.date, QTime(0, 0), Qt::UTC) : unreleasedTime.toUTC();
        // Debian's tools expect this exact shape: one space before the dashes, two between
        // maintainer and date, and English day and month names, which the C locale gives whatever
        // the system's language.
        lines << QStringLiteral(" -- ") + maintainer + QStringLiteral("  ")
                + QLocale::c().toString(time, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss +0000"))
              << QString();
    }
    // Drops the blank line after the last trailer. This needs a release in the list, which a log
    // accepted by fromMarkdown() has.
    lines.removeLast();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString ChangeLog::toAppStream(const QDate& unreleasedDate, const QString& indent) const
{
    // The first line goes without the indent and the last without a newline, since the caller puts
    // the result in the place of one line.
    QStringList lines { QStringLiteral("<releases>") };
    for (const Release& release : list) {
        const QString version = release.version.toHtmlEscaped();
        lines << indent
                + (release.date.isValid()
                        ? QStringLiteral("  <release version=\"%1\" date=\"%2\">")
                              .arg(version, release.date.toString(Qt::ISODate))
                        : QStringLiteral("  <release version=\"%1\" type=\"development\" "
                                         "date=\"%2\">")
                              .arg(version, unreleasedDate.toString(Qt::ISODate)))
              << indent + QStringLiteral("    <description>");
        for (const Section& section : release.sections) {
            // Headings are escaped but not searched for code spans, so backticks in them stay as
            // written.
            lines << indent + QStringLiteral("      <p>") + section.heading.toHtmlEscaped()
                    + QStringLiteral(":</p>")
                  << indent + QStringLiteral("      <ul>");
            for (const QString& entry : section.entries)
                lines << indent + QStringLiteral("        <li>") + xmlText(entry)
                        + QStringLiteral("</li>");
            lines << indent + QStringLiteral("      </ul>");
        }
        lines << indent + QStringLiteral("    </description>")
              << indent + QStringLiteral("  </release>");
    }
    lines << indent + QStringLiteral("</releases>");
    return lines.join(QLatin1Char('\n'));
}
