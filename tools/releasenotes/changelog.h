#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// CHANGELOG.md as the packages carry it: read once, written out as the changelog of a native
// Debian package and as the releases of the AppStream metadata.
class ChangeLog
{
public:
    struct Section
    {
        QString heading; // "Added", "Fixed"
        QStringList entries; // one per list item, its lines joined, code spans as written
    };
    struct Release
    {
        QString version;
        QDate date; // null while the release is not made yet
        QVector<Section> sections;
    };

    // Releases under "## <version> (<yyyy-mm-dd>)" or "## <version> (unreleased)", newest first,
    // their changes as "- " items under "### " headings. Whatever does not fit that makes the
    // log invalid, its error naming the line: nothing is left out of the packages unnoticed.
    static ChangeLog fromMarkdown(const QString& markdown);

    bool isValid() const { return failure.isEmpty(); }
    QString error() const { return failure; }
    const QVector<Release>& releases() const { return list; }

    // A release not made yet is UNRELEASED there and dated `unreleasedTime`.
    QString toDebian(
        const QString& package, const QString& maintainer, const QDateTime& unreleasedTime) const;
    // The <releases> element, every line after the first indented by `indent`. A release not made
    // yet is a development release dated `unreleasedDate`, since AppStream wants a date.
    QString toAppStream(const QDate& unreleasedDate, const QString& indent) const;

private:
    QVector<Release> list;
    QString failure;
};
