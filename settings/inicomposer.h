#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// What the settings writer (QSettings' INI format) makes of a file when it sets some values,
// re-encoded as UTF-8 with a byte-order mark and LF line ends. The writer passes over reads and
// writes that fail, so it works on copies in a private temporary folder, never beside the
// settings, and what it read and wrote is checked before the result is used.
class IniComposer
{
public:
    using Values = QVector<QPair<QString, QVariant>>;

    // The file with values set and the keys removed gone. False with the reason in errorString()
    // when the result could not be made whole.
    bool compose(const QByteArray& original, const Values& values, const QStringList& removed = {});
    QByteArray result() const { return composed; }
    QString errorString() const { return error; }

    // The text re-encoded as UTF-8 with a byte-order mark and LF line ends. A mark the text
    // already has is not doubled.
    static QByteArray rewritten(const QByteArray& written);

private:
    bool fail(const QString& reason);

    QByteArray composed;
    QString error;
};
