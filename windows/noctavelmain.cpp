#include "noctavelmain.h"

#include "about/verupdialog.h"
#include "movablebutton.h"
#include "noctavel.h"
#include "settings/appsettings.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <climits>
#include <cmath>

namespace {

constexpr int controlSide = 20;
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

} // namespace

NoctavelMain::NoctavelMain(AppSettings& settings, const QString& targetPath, QWidget* parent)
    : QDialog(parent)
    , settings(settings)
    , targetPath(targetPath)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_MouseTracking);

    readSettings();
    createControls();
    rebuildOverlay();
    placeBar();
    scheduleLaunch();
}

void NoctavelMain::readSettings()
{
    adjustMode = settings.resizeImpossible;
    regionX = settings.wdgtX;
    regionY = settings.wdgtY;
    regionWidth = settings.wdgtW;
    regionHeight = settings.wdgtH;
    keepRegionOnScreen();
}

void NoctavelMain::createControls()
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);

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
    btnMovable->setMinimumWidth(qMax(0, regionWidth - widthBesideHandle));
    btnMovable->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    btnMovable->setToolTip(QStringLiteral("ここをドラグするとウインドウを動かせます"));
    btnMovable->setCursor(QCursor());
    btnMovable->setFocusPolicy(Qt::NoFocus);
    connect(btnMovable, &MovableButton::mousePressed, this, &NoctavelMain::onMousePressed);
    connect(btnMovable, &MovableButton::mouseReleased, this, &NoctavelMain::onMouseReleased);
    connect(btnMovable, &MovableButton::mouseMove, this, &NoctavelMain::onMouseMove);
    layout->addWidget(btnMovable);

    opacitySlider = new QSlider(Qt::Horizontal, this);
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

void NoctavelMain::placeBar()
{
    move(regionX, regionY);
    resize(regionWidth, barHeight);
}

void NoctavelMain::scheduleLaunch()
{
    // Once the event loop runs, so after both windows are shown; never if the bar is gone first.
    if (!targetPath.isEmpty()) {
        connect(&process, &TargetProcess::launchFailed, this, &NoctavelMain::reportLaunchFailure);
        QTimer::singleShot(0, this, [this] { launchTarget(); });
    }
}

NoctavelMain::~NoctavelMain()
{
    // A program that is still running is asked to close first, and has the time of the save
    // and a grace after it, counted from the request, to end by itself (an editor saving its
    // work) before it is ended. The windows are gone by then: quitting closed them all.
    process.askToClose();

    settings.wdgtX = regionX;
    settings.wdgtY = regionY;
    settings.wdgtW = regionWidth;
    settings.wdgtH = regionHeight;
    settings.resizeImpossible = adjustMode;
    for (const AppSettings::SaveFailure& failure : settings.save())
        qWarning("%s", qUtf8Printable(failure.message()));

    process.endAfterGrace();
}

// Programs are started, anything else goes to the desktop's handler for its type.
void NoctavelMain::launchTarget()
{
    if (QFileInfo(targetPath).suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0)
        process.start(targetPath);
    else
        process.open(targetPath);
}

// On the standard error for the session's log, and in a box at the bar, since on Windows nobody
// sees the former. The box blocks nothing: the windows stay usable.
void NoctavelMain::reportLaunchFailure(const QString& message)
{
    qWarning("%s", qUtf8Printable(message));
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Noctavel"), message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Above the overlay, which stays on top as well.
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setModal(false);
    // Beside the bar, never over its controls (a long path makes a wide box): below it, or
    // above it at the foot of the screen.
    box->adjustSize();
    QRect place(QPoint(), box->size());
    place.moveCenter(geometry().center());
    place.moveTop(geometry().bottom() + 1);
    if (const QScreen* screen = QGuiApplication::screenAt(geometry().center())) {
        const QRect area = screen->availableGeometry();
        if (place.bottom() > area.bottom())
            place.moveBottom(geometry().top() - 1);
        place.moveLeft(qMax(area.left(), qMin(place.left(), area.right() + 1 - place.width())));
    }
    box->move(place.topLeft());
    box->show();
}

QRect NoctavelMain::overlayRect() const
{
    return QRect(regionX, regionY + barHeight, regionWidth, regionHeight - barHeight);
}

// A region that no screen shows any more (a monitor unplugged since the last run, a
// hand-edited file) would leave a program nobody can reach or close: bring the bar to the
// primary screen's corner, keeping the size. A region partly on a screen stays where it is.
void NoctavelMain::keepRegionOnScreen()
{
    // In 64 bits: a hand-edited position near the int limits must not overflow.
    const qint64 left = regionX;
    const qint64 top = regionY;
    const qint64 right = left + regionWidth;
    const qint64 bottom = top + barHeight;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        const QRect area = screen->availableGeometry();
        if (left < qint64(area.x()) + area.width() && right > area.x()
            && top < qint64(area.y()) + area.height() && bottom > area.y() && right > left)
            return;
    }
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        regionX = primary->availableGeometry().x();
        regionY = primary->availableGeometry().y();
    }
}

QToolButton* NoctavelMain::makeToolButton(
    const QString& name, const QString& icon, const QString& toolTip)
{
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setFixedSize(controlSide, controlSide);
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
}

void NoctavelMain::rebuildOverlay()
{
    if (overlay) {
        disconnect(overlay, SIGNAL(ResizeWidget(QSize)), this, SLOT(onResizeWidget(QSize)));
        overlay->close();
        delete overlay;
    }
    overlay = new Noctavel(adjustMode, overlayRect(), settings.opacity, this);
    connect(overlay, SIGNAL(ResizeWidget(QSize)), this, SLOT(onResizeWidget(QSize)));
    // Showing delivers the first resize event, so the bar follows the overlay's real size here.
    overlay->show();
}

void NoctavelMain::onModeChange()
{
    adjustMode = !adjustMode;
    updateModeButton();
    rebuildOverlay();
}

void NoctavelMain::about()
{
    const QPixmap icon(QStringLiteral(":/icons/noctavel.png"));
    auto* dialog
        = new verupdialog(QStringLiteral("noctavel"), QStringLiteral(NOCTAVEL_VERSION), icon, this);
    dialog->exec();
    delete dialog;
}

void NoctavelMain::onMousePressed(QMouseEvent* event)
{
    pressPos = event->pos();
    dragging = true;
}

void NoctavelMain::onMouseMove(QMouseEvent* event)
{
    if (!dragging)
        return;
    // The handle moves with the bar, so the offset is the pointer's travel since the last move.
    const QPoint offset = event->pos() - pressPos;
    move(pos() + offset);
    regionX = x();
    regionY = y();
    overlay->move(overlay->pos() + offset);
}

void NoctavelMain::onMouseReleased(QMouseEvent*)
{
    dragging = false;
}

void NoctavelMain::onResizeWidget(QSize newsize)
{
    // The region takes the size the overlay really has, whatever the window system allowed.
    regionWidth = newsize.width();
    regionHeight = newsize.height() + barHeight;
    btnMovable->setMinimumWidth(qMax(0, regionWidth - widthBesideHandle));
    // The bar's minimum width comes from its layout, which would only catch up with the handle
    // later: without this a jump narrower than that minimum would be refused.
    layout()->activate();
    resize(regionWidth, barHeight);
}

void NoctavelMain::SetOpacity(int val)
{
    const double opacity = val / 100.0;
    overlay->setWindowOpacity(opacity);
    settings.opacity = opacity;
}
