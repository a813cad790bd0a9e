#include "noctavelmain.h"

#include "about/verupdialog.h"
#include "barslider.h"
#ifdef Q_OS_WIN
#include "dpichange.h"
#endif
#include "movablebutton.h"
#include "noctavel.h"
#include "noticebox.h"
#include "settings/appsettings.h"
#ifndef Q_OS_WIN
#include "wayland/waylandsupport.h"
#endif
#include "windowplacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QShowEvent>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int controlSide = 20;
// The bar is 22 screen pixels at every DPI, so what it shows is sized in pixels, as at 100 %:
// Qt would grow the icons, the gaps and the handle's text with the DPI and cut them off.
constexpr int iconSide = 16;
constexpr int controlSpacing = 6;
constexpr int handleTextPixels = 12;
constexpr int widthBesideHandle = 240;
constexpr int sliderMinimumWidth = 100;

// Rounded: 0.57 * 100 is 56.99999999999999, which truncated would start the slider at 56 and
// store 0.56 at the next close. Values no int can hold (a hand-edited 1e300, nan) are clamped.
int opacityPercent(double opacity)
{
    const double percent = std::round(opacity * 100);
    if (std::isnan(percent))
        return 0;
    return int(qBound(double(INT_MIN), percent, double(INT_MAX)));
}

// The bar's icons are PNG. Named so, QImageReader decodes them at once; left to find the format
// itself it would first load every image format plugin (GIF, ICO, JPEG with libjpeg) to ask.
QIcon resourceIcon(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImage(reader.read()));
}

// The handle's font at the bar's own size; smaller for a font whose lines would not fit inside
// the handle's frame with a pixel to spare above and below.
QFont handleFont(QFont font)
{
    font.setPixelSize(handleTextPixels);
    while (font.pixelSize() > 1 && QFontMetrics(font).height() > controlSide - 4)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

#ifndef Q_OS_WIN
QString x11Notice()
{
    return QStringLiteral("No compositing manager runs on this display, so the overlay shows "
                          "solid black instead of dimming what lies beneath it. Turn on your "
                          "desktop's compositing (in its window manager's settings) or start a "
                          "compositor such as picom: the dimming turns translucent as soon as "
                          "one runs.");
}

// XWayland under a compositor that draws X11 windows opaque (wlroots', weston).
QString waylandNotice()
{
    if (WaylandSupport::offersLayerShell())
        return QStringLiteral("This Wayland compositor does not draw the opacity of X11 windows, "
                              "so the overlay shows solid black instead of dimming what lies "
                              "beneath it. Noctavel runs as an X11 window here because "
                              "QT_QPA_PLATFORM says so: without it, Noctavel runs natively on "
                              "this compositor and dims.");
    return QStringLiteral("This Wayland compositor does not draw the opacity of X11 windows and "
                          "offers no layer-shell, on which Noctavel would run natively, so the "
                          "overlay shows solid black instead of dimming what lies beneath it. "
                          "GNOME, KDE Plasma, and compositors with layer-shell (sway and the "
                          "others built on wlroots) show the dimming.");
}
#endif

// A warning reaches no one on Windows and only a log on Linux: the user who closed Noctavel
// learns before it ends that the settings were not saved, and why.
void showUnsaved(const SaveResult& failures)
{
    QStringList lines;
    bool unsaved = false;
    for (const SaveFailure& failure : failures) {
        lines << failure.message();
        unsaved = unsaved || failure.leftUnsaved();
    }
    if (unsaved)
        QMessageBox::warning(nullptr, QStringLiteral("Noctavel"), lines.join(QLatin1Char('\n')));
}

} // namespace

NoctavelMain::NoctavelMain(AppSettings& settings, const QString& targetPath, QWidget* parent)
    : QDialog(parent)
    , settings(settings)
    , targetPath(targetPath)
    , placement(WindowPlacement::current())
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_MouseTracking);
    placement.prepare(this, WindowPlacement::Role::Bar);

    readSettings();
    createControls();
    rebuildOverlay();
    placeWindows();
    followTheScreens();
    watchTheCompositor();
    scheduleLaunch();
    followTheSession();
}

void NoctavelMain::readSettings()
{
    adjustMode = settings.resizeImpossible;
    // A region reaching past the screens (a monitor unplugged since the last run, a smaller
    // screen, a hand-edited file) would leave controls out of reach, and a window manager would
    // pull one of the two windows back on its own, tearing the region apart: it is shown whole,
    // and stays home for when those monitors are back.
    keeper = RegionKeeper(QRect(settings.wdgtX, settings.wdgtY, settings.wdgtW, settings.wdgtH),
        settings.screenLayout, settings.otherScreenLayouts, screenWatch.layout());
}

void NoctavelMain::createControls()
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(controlSpacing);

    btnAbout = makeToolButton(QStringLiteral("btnAbout"), QStringLiteral(":/icons/noctavel.png"),
        QStringLiteral(" Noctavel について"));
    connect(btnAbout, SIGNAL(clicked()), this, SLOT(about()));
    layout->addWidget(btnAbout);

    btnAboutQt = makeToolButton(QStringLiteral("btnAboutQt"), QStringLiteral(":/icons/qt-icon.png"),
        QStringLiteral(" Ｑｔ ライブラリについて"));
    connect(btnAboutQt, SIGNAL(clicked()), qApp, SLOT(aboutQt()));
    layout->addWidget(btnAboutQt);

    btnMovable = new MovableButton(this);
    btnMovable->setObjectName(QStringLiteral("btnMovable"));
    btnMovable->setText(QStringLiteral("Noctavel"));
    btnMovable->setFixedHeight(controlSide);
    btnMovable->setMinimumWidth(qMax(0, region().width() - widthBesideHandle));
    btnMovable->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    btnMovable->setToolTip(QStringLiteral("ここをドラグするとウインドウを動かせます"));
    btnMovable->setCursor(QCursor());
    btnMovable->setFocusPolicy(Qt::NoFocus);
    connect(btnMovable, &MovableButton::mousePressed, this, &NoctavelMain::onMousePressed);
    connect(btnMovable, &MovableButton::mouseReleased, this, &NoctavelMain::onMouseReleased);
    connect(btnMovable, &MovableButton::mouseMove, this, &NoctavelMain::onMouseMove);
    layout->addWidget(btnMovable);

    opacitySlider = new BarSlider(this);
    opacitySlider->setFixedHeight(controlSide);
    opacitySlider->setMinimumWidth(sliderMinimumWidth);
    opacitySlider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    opacitySlider->setToolTip(QStringLiteral("透明度\nスライダーを動かして調整"));
    opacitySlider->setRange(30, 90);
    opacitySlider->setFocusPolicy(Qt::NoFocus);
    // The stored opacity is kept in whole percent, even outside the slider's range; the first
    // move of the slider replaces it. Connected afterwards so this does not count as a move.
    const int startPercent = opacityPercent(settings.opacity);
    opacitySlider->setValue(startPercent);
    settings.opacity = startPercent / 100.0;
    connect(opacitySlider, &QSlider::valueChanged, this, &NoctavelMain::SetOpacity);
    layout->addWidget(opacitySlider);

    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));

    btnModeChange = makeToolButton(QStringLiteral("btnModeChange"), QString(), QString());
    connect(btnModeChange, &QToolButton::clicked, this, &NoctavelMain::onModeChange);
    layout->addWidget(btnModeChange);

    QToolButton* closebtn = makeToolButton(QStringLiteral("closebtn"),
        QStringLiteral(":/icons/monoclose.png"), QStringLiteral("閉じる"));
    connect(closebtn, &QToolButton::clicked, this, &QWidget::close);
    layout->addWidget(closebtn);

    adjustOnlyControls = { btnAbout, btnAboutQt, btnMovable, opacitySlider };
    updateModeButton();
    setLayout(layout);
}

// Both windows from the region, never from where a window is now: a window manager moves
// windows when it gets round to it.
void NoctavelMain::placeWindows()
{
    btnMovable->setMinimumWidth(qMax(0, region().width() - widthBesideHandle));
    // The bar's minimum width comes from its layout, which would only catch up with the handle
    // later: without this a jump narrower than that minimum would be refused.
    layout()->activate();
    placement.place(this, QRect(region().topLeft(), QSize(region().width(), barHeight)));
    placement.place(overlay, overlayRect());
    NoticeBox::lineUp(this);
}

void NoctavelMain::followTheScreens()
{
    connect(&screenWatch, &ScreenWatch::settled, this, &NoctavelMain::keepRegionWhole);
    // What the window system says beyond Qt's screens, once the windows are up.
    QTimer::singleShot(0, this, [this] { screenWatch.watchMonitors(); });
}

// On X11 only a compositing manager draws a window's opacity: without one the overlay covers
// the region in solid black, and the user should learn why and what helps. Once the windows are
// up, so that the start does not wait for it.
void NoctavelMain::watchTheCompositor()
{
#ifndef Q_OS_WIN
    connect(&compositorWatch, &CompositorWatch::compositorRunsChanged, this,
        &NoctavelMain::sayWhetherDimmingShows);
    QTimer::singleShot(0, this, [this] {
        if (compositorWatch.start())
            sayWhetherDimmingShows(compositorWatch.compositorRuns());
    });
#endif
}

#ifndef Q_OS_WIN
void NoctavelMain::sayWhetherDimmingShows(bool compositorRuns)
{
    if (compositorRuns) {
        if (compositorNotice)
            compositorNotice->close();
    } else if (!compositorNotice && !finished) {
        compositorNotice
            = NoticeBox::show(compositorWatch.underWayland() ? waylandNotice() : x11Notice(), this,
                QStringLiteral("compositor-notice"));
    }
}
#endif

void NoctavelMain::scheduleLaunch()
{
    // Once the event loop runs, so after both windows are shown; never if the bar is gone first.
    if (!targetPath.isEmpty()) {
        connect(&process, &TargetProcess::launchFailed, this,
            [this](const QString& message) { NoticeBox::show(message, this); });
        QTimer::singleShot(0, this, [this] { launchTarget(); });
    }
}

void NoctavelMain::followTheSession()
{
    // A session manager's request to save (before a logout, or a checkpoint): save, and keep
    // running. Without this, Qt would close every window at a checkpoint.
    QGuiApplication::setFallbackSessionManagementEnabled(false);
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { saveSettings(); });
    // Windows ends the process right after the quit that ends its session, before the event
    // loop returns: whatever has to happen at the end happens now.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &NoctavelMain::finish);
    // A session manager ending the program, and a termination signal, send the application a
    // quit, which closes every window as the window manager's close does.
    qApp->installEventFilter(this);
}

bool NoctavelMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::Quit)
        sessionEnding = true;
    // Where the window system says the overlay is: also where a window manager or Windows moved
    // it by itself.
    if (watched == overlay && event->type() == QEvent::Move && event->spontaneous()
        && placement.movesWindowsItself()) {
        onWindowMoved(overlay, static_cast<QMoveEvent*>(event)->pos(), QPoint(0, barHeight),
            overlayPlacementCorrected);
    }
    return QDialog::eventFilter(watched, event);
}

NoctavelMain::~NoctavelMain()
{
    finish();
    // The target had the time since the request to end by itself (an editor saving its work);
    // the windows are gone by now.
    process.endAfterGrace();
}

void NoctavelMain::closeEvent(QCloseEvent* event)
{
    const SaveResult failures = finish();
    // The overlay refuses a close of its own; it goes with the bar.
    overlay->hide();
    event->accept();
    // Only a close the user asked for may wait for an answer: the end of a session closes every
    // window as well, and must never wait for anyone.
    if (!sessionEnding) {
        hide();
        showUnsaved(failures);
    }
}

void NoctavelMain::reject() { }

void NoctavelMain::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    placementCorrected = false;
}

void NoctavelMain::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    if (event->spontaneous() && placement.movesWindowsItself())
        onWindowMoved(this, event->pos(), QPoint(0, 0), placementCorrected);
}

// A window manager may place a new window by rules of its own, whatever it asked for (xfwm4
// centres a dialog that asks for 0,0; openbox and xfwm4 push a dialog across two monitors onto
// one): once mapped, each window goes back where the region puts it, once. Any other move the
// window system makes waits until it has settled. Not while dragging: the window manager's word
// on an earlier step of the drag may still be on its way.
void NoctavelMain::onWindowMoved(
    QWidget* window, const QPoint& position, const QPoint& inRegion, bool& corrected)
{
    const QPoint asked = region().topLeft() + inRegion;
    if (dragging || position == asked)
        return;
    if (!corrected && !screenWatch.screensChanging()) {
        corrected = true;
        window->move(asked);
        return;
    }
    screenWatch.windowMoved();
}

// Once the window system has settled: after the screens changed, the region goes to its home in
// the monitors now connected, whatever window managers and Windows did with the windows in
// answer. Otherwise, where the window manager keeps a window elsewhere or at another size than
// asked (xfwm4 keeps a window as short as the bar a few pixels from the screen's edges), the
// region is shown there, so that the two windows stay one rectangle. While no monitor shows
// them, nothing is followed.
void NoctavelMain::keepRegionWhole(bool screensChanged)
{
    // Once saved at the close, the region stays as saved.
    if (finished)
        return;
    const bool wereAway = keeper.monitorsAway();
    if (screensChanged)
        keeper.screensChanged(screenWatch.layout());
    // A drag places the windows itself, on the screens as they are now.
    if (dragging || keeper.monitorsAway())
        return;
    if (!screensChanged) {
        const QPoint barCorner = placement.area(this).topLeft();
        const QPoint overlayCorner = placement.area(overlay).topLeft() - QPoint(0, barHeight);
        QRect kept(region().topLeft(), overlay->size() + QSize(0, barHeight));
        if (barCorner != region().topLeft())
            kept.moveTopLeft(barCorner);
        else if (overlayCorner != region().topLeft())
            kept.moveTopLeft(overlayCorner);
        keeper.keptAt(kept);
    }
    placeWindows();
    if (wereAway)
        showAgain();
}

void NoctavelMain::showAgain()
{
    // Hidden by the user, they stay hidden until shown again.
    if (dimmingHidden)
        return;
    for (QWidget* window : { static_cast<QWidget*>(this), static_cast<QWidget*>(overlay) }) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
    }
    NoticeBox::raiseAll(this);
    // On X11 a raise is sent with the next request that must reach the server, which may be long
    // in coming.
    QGuiApplication::sync();
}

SaveResult NoctavelMain::finish()
{
    if (finished)
        return {};
    finished = true;
    // A program that is still running is asked to close first, so that the grace it has runs
    // during the save.
    process.askToClose();
    return saveSettings();
}

SaveResult NoctavelMain::saveSettings()
{
    // The home: a region away from it, or on no monitor at all, is the monitors' doing.
    const QRect home = keeper.home();
    settings.wdgtX = home.x();
    settings.wdgtY = home.y();
    settings.wdgtW = home.width();
    settings.wdgtH = home.height();
    settings.screenLayout = keeper.savedLayout();
    settings.otherScreenLayouts = keeper.savedOthers();
    settings.resizeImpossible = adjustMode;
    SaveResult failures = settings.save();
    // Settings that could not be read were said at start to be left as they are.
    failures.erase(std::remove_if(failures.begin(), failures.end(),
                       [](const SaveFailure& f) { return f.step == SaveFailure::Unread; }),
        failures.end());
    for (const SaveFailure& failure : qAsConst(failures))
        qWarning("%s", qUtf8Printable(failure.message()));
    return failures;
}

#ifdef Q_OS_WIN
bool NoctavelMain::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    dpichange::keepRectangle(eventType, message);
    return QDialog::nativeEvent(eventType, message, result);
}
#endif

// Programs are started, anything else goes to the desktop's handler for its type.
void NoctavelMain::launchTarget()
{
    if (QFileInfo(targetPath).suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0)
        process.start(targetPath);
    else
        process.open(targetPath);
}

QRect NoctavelMain::overlayRect() const
{
    return region().adjusted(0, barHeight, 0, 0);
}

QToolButton* NoctavelMain::makeToolButton(
    const QString& name, const QString& icon, const QString& toolTip)
{
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setFixedSize(controlSide, controlSide);
    button->setIconSize(QSize(iconSide, iconSide));
    if (!icon.isEmpty())
        button->setIcon(resourceIcon(icon));
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    button->setCursor(QCursor());
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    return button;
}

void NoctavelMain::updateModeButton()
{
    // The button shows the mode a click switches to.
    if (adjustMode) {
        btnModeChange->setIcon(resourceIcon(QStringLiteral(":/icons/resize_impossible.png")));
        btnModeChange->setToolTip(QStringLiteral("固定化する"));
    } else {
        btnModeChange->setIcon(resourceIcon(QStringLiteral(":/icons/resize_possible.png")));
        btnModeChange->setToolTip(QStringLiteral("固定化を解除する\nリサイズ可能に"));
    }
    for (QWidget* control : qAsConst(adjustOnlyControls))
        control->setVisible(adjustMode);
    // Sized when the handle is first shown: in fixed mode its text is never drawn, and a font of
    // another size loaded at start costs some 5 ms and 2 MB.
    if (adjustMode && !btnMovable->testAttribute(Qt::WA_SetFont))
        btnMovable->setFont(handleFont(btnMovable->font()));
}

void NoctavelMain::rebuildOverlay()
{
    if (overlay) {
        disconnect(overlay, SIGNAL(ResizeWidget(QSize)), this, SLOT(onResizeWidget(QSize)));
        delete overlay; // not closed: closing the overlay closes the program
    }
    overlay = new Noctavel(adjustMode, overlayRect(), settings.opacity, this);
    connect(overlay, SIGNAL(ResizeWidget(QSize)), this, SLOT(onResizeWidget(QSize)));
    connect(overlay, &Noctavel::closeRequested, this, &QWidget::close);
    overlayPlacementCorrected = false;
    overlay->installEventFilter(this);
    // Switched from the keyboard or the tray while another program has the focus, it keeps it.
    overlay->setAttribute(Qt::WA_ShowWithoutActivating, !QApplication::activeWindow());
    // Showing delivers the first resize event, so the bar follows the overlay's real size here.
    if (!dimmingHidden) {
        overlay->show();
        NoticeBox::raiseAll(this);
    }
}

void NoctavelMain::onModeChange()
{
    adjustMode = !adjustMode;
    updateModeButton();
    rebuildOverlay();
    emit dimmingChanged();
}

void NoctavelMain::setDimmingShown(bool shown)
{
    if (shown == !dimmingHidden)
        return;
    dimmingHidden = !shown;
    if (shown) {
        // Mapped anew: a window manager may place it by its own rules again.
        overlayPlacementCorrected = false;
        // Shown from the keyboard or the tray, while the user works in another program.
        setAttribute(Qt::WA_ShowWithoutActivating);
        overlay->setAttribute(Qt::WA_ShowWithoutActivating);
        show();
        overlay->show();
        placeWindows();
        NoticeBox::showAll(this);
    } else {
        NoticeBox::hideAll(this);
        overlay->hide();
        hide();
    }
    emit dimmingChanged();
}

int NoctavelMain::opacitySliderValue() const
{
    return opacitySlider->value();
}

void NoctavelMain::setOpacitySliderValue(int percent)
{
    opacitySlider->setValue(percent);
}

void NoctavelMain::about()
{
    const QPixmap icon(QStringLiteral(":/icons/noctavel.png"));
    auto* dialog
        = new verupdialog(QStringLiteral("noctavel"), QStringLiteral(NOCTAVEL_VERSION), icon, this);
    // Opened from the tray while the dimming is hidden, it would otherwise end the program as
    // it closes, as the last window shown.
    dialog->setAttribute(Qt::WA_QuitOnClose, false);
    dialog->exec();
    delete dialog;
}

void NoctavelMain::onMousePressed(QMouseEvent* event)
{
    pressPos = placement.pointerPosition(this, event) - region().topLeft();
    dragging = true;
    // The user places it now.
    placementCorrected = true;
    overlayPlacementCorrected = true;
}

void NoctavelMain::onMouseMove(QMouseEvent* event)
{
    if (!dragging)
        return;
    keeper.place(keeper.dragged(placement.pointerPosition(this, event) - pressPos));
    placeWindows();
}

void NoctavelMain::onMouseReleased(QMouseEvent*)
{
    dragging = false;
    // Where the window manager kept the bar elsewhere during the drag, and said so already.
    if (placement.area(this).topLeft() != region().topLeft())
        screenWatch.windowMoved();
}

void NoctavelMain::onResizeWidget(QSize newsize)
{
    if (overlay->resizingByUser()) {
        keeper.place(QRect(region().topLeft(), newsize + QSize(0, barHeight)));
    } else if (newsize != overlayRect().size()) {
        // The window system's own size (a window manager's rule, a monitor gone) is looked at
        // once it has settled.
        screenWatch.windowMoved();
        return;
    }
    // The bar follows the overlay's width.
    placeWindows();
}

void NoctavelMain::SetOpacity(int val)
{
    const double opacity = val / 100.0;
    overlay->setOpacity(opacity);
    settings.opacity = opacity;
    emit dimmingChanged();
}
