#pragma once

#include <QMap>
#include <QMenu>
#include <QObject>
#include <QString>

#include <memory>

class QAction;
class QSystemTrayIcon;

// The program's icon in the desktop's tray: its tooltip tells the opacity and the mode, a click
// shows or hides the dimming, and its menu offers what the bar does, with the shortcuts as they
// are set. It only asks: whoever owns it carries out what was asked.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // Made anew each time: a StatusNotifierItem tray that starts later never learns of an icon
    // made before it (Qt docks an XEmbed icon again by itself).
    void show();
    bool isShown() const;

    void setState(bool dimmingShown, bool adjustMode, int opacityPercent);
    // What the menu shows beside the action of the shortcut id ("toggle", "opacityUp",
    // "opacityDown", "mode"); nothing for a shortcut turned off.
    void setShortcutText(const QString& id, const QString& text);

    // The opacity and the mode, and whether the dimming is hidden.
    QString toolTip() const;

signals:
    void toggleRequested();
    void modeRequested(bool adjust);
    void opacityRequested(int percent);
    void opacityStepRequested(int step);
    void aboutRequested();
    void quitRequested();

private:
    QAction* addAction(const QString& text, const QString& shortcutId = QString());
    void updateTexts();

    std::unique_ptr<QSystemTrayIcon> icon;
    QMenu contextMenu;
    QAction* showHide = nullptr;
    QAction* adjust = nullptr;
    QAction* fixed = nullptr;
    QMap<int, QAction*> opacitySteps;
    // The text of each action, and the shortcut id it shows beside it.
    QMap<QAction*, QPair<QString, QString>> labels;
    QMap<QString, QString> shortcutTexts;
    bool shown = true;
    bool adjustMode = false;
    int opacity = 0;
};
