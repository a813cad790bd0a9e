#pragma once

#ifndef Q_OS_WIN
#include "compositorwatch.h"
#endif
#include "screens/regionkeeper.h"
#include "screens/screenwatch.h"
#include "settings/savefailure.h"
#include "targetprocess.h"

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>

struct AppSettings;
class MovableButton;
class Noctavel;
class NoticeBox;
class QCloseEvent;
class QMouseEvent;
class QMoveEvent;
class QShowEvent;
class QSlider;
class QToolButton;
class WindowPlacement;

// The control bar: the top 22 pixels of the dimmed region, with the controls that move, resize
// and tune it. It takes the region, opacity and mode from the settings it is given, owns the
// overlay below it, and writes the region back into those settings and saves them when the
// program ends, however it ends.
class NoctavelMain : public QDialog
{
    Q_OBJECT

public:
    static constexpr int barHeight = 22;

    // settings must outlive the bar; targetPath is the file to start or open, or empty.
    NoctavelMain(AppSettings& settings, const QString& targetPath, QWidget* parent = nullptr);
    ~NoctavelMain() override;

    // What the keyboard and the tray do, as the bar's own controls do it.
    // The bar, the overlay and the notices hidden, or shown again where the region is.
    void setDimmingShown(bool shown);
    bool dimmingShown() const { return !dimmingHidden; }
    // The slider's value in percent; a new one is kept within the slider's range and taken as
    // a move of the slider.
    int opacitySliderValue() const;
    void setOpacitySliderValue(int percent);
    bool isAdjustMode() const { return adjustMode; }
    void switchMode() { onModeChange(); }
    void showAbout() { about(); }

signals:
    // Shown or hidden, another opacity or another mode.
    void dimmingChanged();

protected:
    // However the bar is closed (its close button, the window manager, a signal, the session
    // ending), the program ends: the target is asked to close and the settings are saved.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
#ifdef Q_OS_WIN
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
#endif

public slots:
    // A stray Escape must not end hours of dimming.
    void reject() override;

private slots:
    void onModeChange();
    void about();
    void onMousePressed(QMouseEvent* event);
    void onMouseMove(QMouseEvent* event);
    void onMouseReleased(QMouseEvent*);
    void onResizeWidget(QSize newsize);
    void SetOpacity(int val);

private:
    void readSettings();
    void createControls();
    void rebuildOverlay();
    void placeWindows();
    void followTheScreens();
    void watchTheCompositor();
#ifndef Q_OS_WIN
    void sayWhetherDimmingShows(bool compositorRuns);
#endif
    void onWindowMoved(
        QWidget* window, const QPoint& position, const QPoint& inRegion, bool& corrected);
    void keepRegionWhole(bool screensChanged);
    void scheduleLaunch();
    void followTheSession();

    // What failed, less what was said at start.
    SaveResult saveSettings();
    // What failed of the save, the first time it is called.
    SaveResult finish();

    void updateModeButton();
    // Where the region is shown now.
    QRect region() const
    {
        return keeper.shown();
    }
    QRect overlayRect() const;
    // Mapped and above others again, after the window system had no monitor to show them on.
    void showAgain();
    void launchTarget();
    QToolButton* makeToolButton(const QString& name, const QString& icon, const QString& toolTip);

    AppSettings& settings;
    ScreenWatch screenWatch;
    RegionKeeper keeper;
    // Where the pointer took hold of the region, from the region's top-left corner.
    QPoint pressPos;
    bool dragging = false;
    // The application is being ended as a whole: by the session (its manager's end, a
    // termination signal), not by the user.
    bool sessionEnding = false;
    bool finished = false;
    bool placementCorrected = false;
    bool overlayPlacementCorrected = false;
    bool adjustMode = false;
    bool dimmingHidden = false;
    TargetProcess process;
#ifndef Q_OS_WIN
    CompositorWatch compositorWatch;
    // Says that the overlay shows solid black, while no compositor runs.
    QPointer<NoticeBox> compositorNotice;
#endif
    QSlider* opacitySlider = nullptr;
    MovableButton* btnMovable = nullptr;
    QToolButton* btnModeChange = nullptr;
    QToolButton* btnAbout = nullptr;
    QToolButton* btnAboutQt = nullptr;
    // Shown in adjust mode only.
    QList<QWidget*> adjustOnlyControls;
    Noctavel* overlay = nullptr;
    QString targetPath;
    WindowPlacement& placement;
};
