#pragma once

#include "globalshortcuts.h"
#include "keycombination.h"
#include "trayicon.h"
#include "traywatch.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

struct AppSettings;
class NoctavelMain;

// Drives the dimming from the keyboard and the tray, through the bar's own operations (the
// slider's value, the mode change, showing and hiding): the global shortcuts the settings give
// under [shortcuts], and the program's icon in the desktop's tray. Both are set up once the event
// loop runs, after the windows. A shortcut that cannot work is said once, in a notice below the
// bar and as a warning. The dimming is never lost: it hides only while the tray icon or the
// toggle shortcut can show it again, and shows itself again when the last of those goes.
class DimmingControl : public QObject
{
    Q_OBJECT

public:
    // bar must outlive this; shortcuts may be null (no way to take any here).
    DimmingControl(NoctavelMain& bar, const AppSettings& settings,
        std::unique_ptr<GlobalShortcuts> shortcuts = GlobalShortcuts::forThisDesktop());
    ~DimmingControl() override;

    // Whether something would show the dimming again once hidden.
    bool hidingOffered() const;

private:
    struct Shortcut
    {
        enum State
        {
            Off,
            Asked,
            Working,
            NotWorking
        };

        Shortcut(const QString& id, const QString& description, const QString& text)
            : id(id)
            , description(description)
            , text(text)
        { }

        QString id;
        QString description;
        QString text;
        KeyCombination keys;
        State state = Off;
        // Beside the action in the tray's menu: the keys as the desktop names them.
        QString shown;
        bool said = false;
    };

    void start();
    void bindShortcuts();
    void onBound(const QString& id, const QString& keys);
    void onRefused(const QString& id, const QString& reason);
    void perform(const QString& id);
    void toggle();
    void stepOpacity(int step);
    void setMode(bool adjust);
    void followTheTray();
    // Shows the dimming where nothing could show it again any longer.
    void keepFindable();
    void say(Shortcut& shortcut, const QString& problem);
    void sayWhatFailed();
    void updateTray();
    Shortcut* find(const QString& id);

    NoctavelMain& bar;
    QString iniPath;
    QVector<Shortcut> shortcuts;
    std::unique_ptr<GlobalShortcuts> desktopShortcuts;
    TrayIcon tray;
    TrayWatch trayWatch;
    bool trayWasPresent = false;
    QStringList unsaid;
};
