#pragma once

#include <QMap>
#include <QString>

struct AppSettings;

// Numbered versions of the settings record in which every written key depends on the number,
// so a file's content tells which version it holds and whether it holds one whole.
void applySettingsVersion(AppSettings& settings, int version);
// The version every written key of these entries agrees on, or -1 if they do not agree or one
// is missing.
int settingsVersionOf(const QMap<QString, QString>& entries);
