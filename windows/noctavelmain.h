#pragma once

#include "targetprocess.h"

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>

struct AppSettings;
class MovableButton;
class Noctavel;
class QMouseEvent;
class QSlider;
class QToolButton;

// The control bar: the top 22 pixels of the dimmed region, with the controls that move, resize
// and tune it. It takes the region, opacity and mode from the settings it is given, owns the
// overlay below it, and writes the region back into those settings and saves them when it is
// destroyed.
class NoctavelMain : public QDialog
{
    Q_OBJECT

public:
    static constexpr int barHeight = 22;

    // settings must outlive the bar; targetPath is the file to start or open, or empty.
    NoctavelMain(AppSettings& settings, const QString& targetPath, QWidget* parent = nullptr);
    ~NoctavelMain() override;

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
    void placeBar();
    void scheduleLaunch();

    void updateModeButton();
    void keepRegionOnScreen();
    QRect overlayRect() const;
    void launchTarget();
    void reportLaunchFailure(const QString& message);
    QToolButton* makeToolButton(const QString& name, const QString& icon, const QString& toolTip);

    AppSettings& settings;
    int regionX = 0;
    int regionY = 0;
    int regionWidth = 0;
    int regionHeight = 0;
    QPoint pressPos;
    bool dragging = false;
    bool adjustMode = false;
    TargetProcess process;
    QSlider* opacitySlider = nullptr;
    MovableButton* btnMovable = nullptr;
    QToolButton* btnModeChange = nullptr;
    QToolButton* btnAbout = nullptr;
    QToolButton* btnAboutQt = nullptr;
    // Shown in adjust mode only.
    QList<QWidget*> adjustOnlyControls;
    Noctavel* overlay = nullptr;
    QString targetPath;
};
