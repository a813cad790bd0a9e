#pragma once

#include <QDialog>
#include <QPoint>
#include <QProcess>
#include <QString>

class MovableButton;
class Noctavel;
class QMouseEvent;
class QSlider;
class QToolButton;

// The control bar: the top 22 pixels of the dimmed region, with the controls that move, resize
// and tune it. It owns the overlay below it and writes the region back to the settings when it
// is destroyed.
class NoctavelMain : public QDialog
{
    Q_OBJECT

public:
    static constexpr int barHeight = 22;

    explicit NoctavelMain(const QString& path, QWidget* parent = nullptr);
    ~NoctavelMain() override;

    // Where the overlay belongs: the region below the bar.
    QRect overlayRect() const;

private slots:
    void onModeChange();
    void about();
    void onMousePressed(QMouseEvent* event);
    void onMouseMove(QMouseEvent* event);
    void onMouseReleased(QMouseEvent*);
    void onResizeWidget(QSize newsize);
    void SetOpacity(int val);

private:
    void rebuildOverlay();
    void updateModeButton();
    void keepRegionOnScreen();
    void launchTarget();
    QToolButton* makeToolButton(const QString& name, const QString& icon, const QString& toolTip);

    int regionX = 0;
    int regionY = 0;
    int regionWidth = 0;
    int regionHeight = 0;
    QPoint pressPos;
    bool dragging = false;
    bool adjustMode = false;
    QProcess process;
    QSlider* opacitySlider = nullptr;
    MovableButton* btnMovable = nullptr;
    QToolButton* btnModeChange = nullptr;
    QToolButton* btnAbout = nullptr;
    QToolButton* btnAboutQt = nullptr;
    Noctavel* overlay = nullptr;
    QString targetPath;
};
