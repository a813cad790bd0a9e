// Writes CHANGELOG.md out as the packages carry it, so that the releases have one source:
//   releasenotes debian CHANGELOG.md OUTPUT PACKAGE MAINTAINER
//   releasenotes appstream CHANGELOG.md TEMPLATE OUTPUT
// where the template's line "@NOCTAVEL_RELEASES@" becomes the <releases> element. The release
// not made yet is dated by SOURCE_DATE_EPOCH when it is set, else by CHANGELOG.md's last change.

#include "changelog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>

namespace {

const QLatin1String placeholder("@NOCTAVEL_RELEASES@");

// Gives back the exit status, so that main() can report and return in one statement.
int fail(const QString& message)
{
    std::fprintf(stderr, "releasenotes: %s\n", qPrintable(message));
    return 1;
}

bool readText(const QString& path, QString* text, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    *text = QString::fromUtf8(file.readAll());
    return true;
}

// QSaveFile writes to a temporary file and replaces the target only in commit(). When a step
// fails, the earlier output stays as it was.
bool writeText(const QString& path, const QString& text, QString* error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit())
        return true;
    *error = path + QStringLiteral(": ") + file.errorString();
    return false;
}

QDateTime unreleasedTime(const QString& changelogPath)
{
    bool ok = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&ok);
    // Unset or not a number, the variable leaves `ok` false and the file's time is used; 0 is a
    // valid time and counts as set. Both ways give UTC, so the day taken from it does not depend
    // on the machine's time zone.
    if (ok)
        return QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC);
    return QFileInfo(changelogPath).lastModified().toUTC();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // value(0) gives an empty string when there are no arguments, which at(0) would not allow; the
    // usage message follows then.
    const bool debian = args.value(0) == QLatin1String("debian");
    const bool appstream = args.value(0) == QLatin1String("appstream");
    // The counts include the mode word itself: "debian" and four more, "appstream" and three more.
    if (!(debian && args.size() == 5) && !(appstream && args.size() == 4))
        return fail(QStringLiteral("usage: releasenotes debian CHANGELOG.md OUTPUT PACKAGE "
                                   "MAINTAINER | appstream CHANGELOG.md TEMPLATE OUTPUT"));
    const QString& changelogPath = args.at(1);
    QString markdown, error;
    if (!readText(changelogPath, &markdown, &error))
        return fail(error);
    const ChangeLog log = ChangeLog::fromMarkdown(markdown);
    // Checked before any output is opened, so a malformed changelog leaves the existing files
    // alone.
    if (!log.isValid())
        return fail(changelogPath + QStringLiteral(": ") + log.error());
    const QDateTime time = unreleasedTime(changelogPath);

    if (debian) {
        if (!writeText(args.at(2), log.toDebian(args.at(3), args.at(4), time), &error))
            return fail(error);
        return 0;
    }
    QString metainfo;
    if (!readText(args.at(2), &metainfo, &error))
        return fail(error);
    // Split and joined at the same character, the template keeps its other line breaks and its
    // final newline, if it has one.
    QStringList lines = metainfo.split(QLatin1Char('\n'));
    const auto found = std::find_if(lines.begin(), lines.end(),
        [](const QString& line) { return line.trimmed() == placeholder; });
    if (found == lines.end())
        return fail(args.at(2) + QStringLiteral(": no line ") + placeholder);
    // The trimmed line equals the placeholder, so only white space can stand before it. With four
    // spaces there, the releases element starts at column four and each release inside it at six.
    const QString indent = found->left(found->indexOf(placeholder));
    *found = indent + log.toAppStream(time.date(), indent);
    if (!writeText(args.at(3), lines.join(QLatin1Char('\n')), &error))
        return fail(error);
    return 0;
}
