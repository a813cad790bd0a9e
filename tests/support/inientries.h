#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The entries of an INI file read as plain UTF-8 text, independent of QSettings: "section/key"
// (or "key" in [General]) to the value exactly as written.
QMap<QString, QString> iniEntries(const QByteArray& content);
QMap<QString, QString> iniEntriesOfFile(const QString& path);
QByteArray fileBytes(const QString& path);
// Writes bytes into the file at path and dates it noon of the day daysAgo days before today.
bool writeAged(const QString& path, const QByteArray& bytes, int daysAgo);
// The stored region as "wdgtX,wdgtY wdgtWxwdgtH", to compare in one go.
QString storedRegion(const QMap<QString, QString>& entries);
// A settings file holding a region (wdgtX, wdgtY, wdgtW, wdgtH) and a mode, followed by extra
// as given (more keys of [General], further sections).
QByteArray regionIni(
    int x, int y, int width, int height, bool adjust, const QByteArray& extra = {});
