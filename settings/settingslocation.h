#pragma once

#include <QString>

// Where a run keeps its settings: the folder a load reads them from and the file a save writes.
// The two differ in one case: the first run of a target whose own folder cannot be written
// reads the settings beside it and saves them in the user's configuration.
struct SettingsLocation
{
    QString readDir;
    QString iniPath;

    // Beside the executable when its folder can be written (a portable copy), else in userDir,
    // the user's configuration folder (an installed program, and one the setup program
    // installed wherever it lies).
    static SettingsLocation forApplication(const QString& appDir, const QString& userDir);
    // Beside the target, so that its settings travel with it, where an INI file there can be
    // written, or there is none yet and the folder can be written; else in a folder of the
    // target's own in userDir (a program under Program Files or /opt). A target whose folder does
    // not exist keeps the place beside it: the save then says why it cannot write there, rather
    // than making folders for a mistyped path.
    static SettingsLocation forTarget(const QString& targetPath, const QString& userDir);
    // The target's own folder in userDir: its file name, for a person to tell which is which,
    // and a hash of its full path, so that two targets never share one.
    static QString perTargetDir(const QString& targetPath, const QString& userDir);
};
