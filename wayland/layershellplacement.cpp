#include "layershellplacement.h"

#include "spanpiece.h"

#include <QApplication>
#include <QLineF>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <LayerShellQt/Window>
#include <wayland-client.h>

namespace {

using Surface = LayerShellQt::Window;

// The keyboard where it is needed: on demand where the compositor offers it (version 4), the
// whole keyboard for a box that waits for an answer, none for the bar and the overlay, which
// take none.
Surface::KeyboardInteractivity keyboardFor(bool wantsKeys, bool modal, quint32 version)
{
    if (!wantsKeys)
        return Surface::KeyboardInteractivityNone;
    if (version >= 4)
        return Surface::KeyboardInteractivityOnDemand;
    return modal ? Surface::KeyboardInteractivityExclusive : Surface::KeyboardInteractivityNone;
}

// Set up once Qt made the window's QWindow, at its show, and before it makes the surface, which
// showing does next: a window made native earlier (winId()) would make every widget added to it
// a native one too, a subsurface each.
Surface* surfaceOf(const QWidget* window)
{
    return window->windowHandle() ? Surface::get(window->windowHandle()) : nullptr;
}

void setUpOnOverlayLayer(Surface* surface)
{
    surface->setLayer(Surface::LayerOverlay);
    surface->setScope(QStringLiteral("noctavel"));
    // Placed from the output's own edges, not from those left by panels, and reserving none.
    surface->setExclusiveZone(-1);
}

} // namespace

LayerShellPlacement::LayerShellPlacement(quint32 version, bool kwin)
    : version(version)
    , spansOutputs(kwin)
    , newestOnTop(kwin)
{
    qApp->installEventFilter(this);
    travel.setMoved([this] { followTravel(); });
}

// A compositor may tell the relative motion after the motion it comes with (KWin does): the
// window that holds the pointer is told of the pointer's move again, so that a drag ends where
// the pointer did.
void LayerShellPlacement::followTravel()
{
    const QWidget* window = held ? placedWith(held) : nullptr;
    if (!window)
        return;
    // The compositor stops the pointer at the outputs' edges but tells every motion of the
    // device: pushed past an edge, the pointer comes back from the edge, not from beyond it.
    const QPointF at = pressedAt + travel.sincePress();
    const QPointF kept = onTheOutputs(at);
    if (kept != at)
        travel.takeBack(at - kept);
    const QPointF local = kept - area(window).topLeft();
    QCoreApplication::postEvent(held,
        new QMouseEvent(QEvent::MouseMove, local, local, window->mapToGlobal(local.toPoint()),
            Qt::NoButton, heldButtons, QGuiApplication::keyboardModifiers()));
}

void LayerShellPlacement::prepare(QWidget* window, Role role)
{
    if (role != Role::Notice)
        window->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Qt shows tooltips for the active window only, and the bar never takes the keyboard here.
    if (role == Role::Bar)
        window->setAttribute(Qt::WA_AlwaysShowToolTips);
    Placed state;
    state.role = role;
    state.area = window->geometry();
    placed.insert(window, state);
    connect(window, &QObject::destroyed, this, [this, window] {
        for (SpanPiece* piece : placed.value(window).pieces)
            delete piece;
        placed.remove(window);
    });
}

void LayerShellPlacement::setUp(QWidget* window)
{
    Placed& state = placed[window];
    Surface* surface = surfaceOf(window);
    setUpOnOverlayLayer(surface);
    // Anchored to all four edges, a surface is as large as its margins leave it, which the
    // compositor tells: layer-shell-qt asks for no other size once the surface is made.
    surface->setAnchors(Surface::Anchors(
        Surface::AnchorTop | Surface::AnchorLeft | Surface::AnchorRight | Surface::AnchorBottom));
    surface->setKeyboardInteractivity(keyboardFor(state.role == Role::Notice, false, version));
    // An input region outside the surface: none of it takes the pointer.
    if (state.role == Role::ClickThrough)
        window->windowHandle()->setMask(QRegion(-1, -1, 1, 1));
    surface->setDesiredOutput(outputFor(state.area));
    setMargins(window, state.area);
    state.lost = false;
    window->windowHandle()->removeEventFilter(this);
    window->windowHandle()->installEventFilter(this);
}

void LayerShellPlacement::place(QWidget* window, const QRect& area)
{
    if (!placed.contains(window))
        prepare(window, Role::Bar);
    Placed& state = placed[window];
    // Placed again at the size it has, it has its size, made up or not.
    if (window->size() == area.size())
        state.remade = false;
    state.area = area;
    window->resize(area.size());
    Surface* surface = surfaceOf(window);
    if (window->isVisible() && surface) {
        QScreen* output = outputFor(area);
        // While the pointer holds a window, the surfaces stay on their outputs, reaching past
        // them (where the pieces show them): a surface made again would end the drag.
        QScreen* current = surface->desiredOutput();
        if (held && !state.lost && QGuiApplication::screens().contains(current))
            output = current;
        // A surface stays on the output it was made for.
        if (output != current || state.lost) {
            remake(window);
        } else {
            setMargins(window, area);
            commitNow(window);
        }
    }
    placePieces(window);
}

// One piece on each other output the window reaches onto.
void LayerShellPlacement::placePieces(QWidget* window)
{
    Placed& state = placed[window];
    if (state.pieceOf)
        return;
    const QRect area = state.area;
    const Surface* surface = surfaceOf(window);
    const QScreen* own = surface ? surface->desiredOutput() : outputFor(area);
    QVector<QRect> parts;
    if (!spansOutputs) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect part = screen->geometry() & area;
            if (screen != own && !part.isEmpty())
                parts << part;
        }
    }
    while (state.pieces.size() > parts.size())
        delete state.pieces.takeLast();
    while (state.pieces.size() < parts.size()) {
        auto* piece = new SpanPiece(window);
        prepare(piece, state.role);
        placed[piece].pieceOf = window;
        // The reference into the table holds no longer once it grew.
        placed[window].pieces << piece;
    }
    const QVector<SpanPiece*> pieces = placed.value(window).pieces;
    for (int i = 0; i < parts.size(); ++i) {
        pieces.at(i)->setPart(parts.at(i), area.topLeft());
        place(pieces.at(i), parts.at(i));
        pieces.at(i)->setVisible(window->isVisible());
    }
}

void LayerShellPlacement::restack(bool boxShown)
{
    if (held) {
        restackWhenLetGo = restackWhenLetGo || boxShown;
        return;
    }
    QVector<QWidget*> windows;
    for (auto it = placed.constBegin(); it != placed.constEnd(); ++it) {
        const bool overlay = it->role == Role::Overlay || it->role == Role::ClickThrough;
        if (!it->pieceOf && it.key()->isVisible()
            && (boxShown ? overlay : it->role == Role::Notice))
            windows << const_cast<QWidget*>(it.key());
    }
    for (QWidget* window : windows)
        remake(window);
}

// Once the pointer lets go, each window goes onto the output that holds it.
void LayerShellPlacement::settleOutputs()
{
    if (restackWhenLetGo) {
        restackWhenLetGo = false;
        restack(true);
    }
    QVector<QWidget*> windows;
    for (auto it = placed.constBegin(); it != placed.constEnd(); ++it) {
        const Surface* surface = surfaceOf(it.key());
        if (!it->pieceOf && it.key()->isVisible() && surface
            && surface->desiredOutput() != outputFor(it->area))
            windows << const_cast<QWidget*>(it.key());
    }
    for (QWidget* window : windows)
        place(window, placed.value(window).area);
}

void LayerShellPlacement::showPieces(const QWidget* window, bool shown)
{
    for (SpanPiece* piece : placed.value(window).pieces)
        piece->setVisible(shown);
}

void LayerShellPlacement::setMargins(QWidget* window, const QRect& area)
{
    Surface* surface = surfaceOf(window);
    const QRect output = surface->desiredOutput() ? surface->desiredOutput()->geometry()
                                                  : outputFor(area)->geometry();
    surface->setMargins(QMargins(area.left() - output.left(), area.top() - output.top(),
        output.right() - area.right(), output.bottom() - area.bottom()));
}

// New margins take effect with the surface's next commit, which Qt would make with its next
// frame: during a drag the pointer's next position would then be told relative to where the
// surface was, and the region would run ahead of the pointer.
void LayerShellPlacement::commitNow(QWidget* window)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* surface = static_cast<wl_surface*>(
        native->nativeResourceForWindow("surface", window->windowHandle()));
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    if (!surface || !display) {
        window->update();
        return;
    }
    wl_surface_commit(surface);
    wl_display_flush(display);
}

QRect LayerShellPlacement::area(const QWidget* window) const
{
    const auto found = placed.constFind(window);
    if (found != placed.constEnd())
        return found->area;
    return QRect(onScreens(window, window->pos()), window->frameGeometry().size());
}

// While a button is held, from where it went down and how far the pointer travelled since.
QPoint LayerShellPlacement::pointerPosition(const QWidget* window, const QMouseEvent* event) const
{
    if (event->type() == QEvent::MouseMove && event->buttons() != Qt::NoButton && travel.isActive()
        && !pressedAt.isNull())
        return onTheOutputs(pressedAt + travel.sincePress()).toPoint();
    return area(window->window()).topLeft() + event->windowPos().toPoint();
}

QWidget* LayerShellPlacement::placedWith(const QObject* window) const
{
    for (auto it = placed.constBegin(); it != placed.constEnd(); ++it) {
        if (it.key()->windowHandle() == window)
            return const_cast<QWidget*>(it.key());
    }
    return nullptr;
}

bool LayerShellPlacement::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        // Before the surface is made, which showing the window does next.
        if (watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (!window->isWindow())
                break;
            const auto found = placed.constFind(window);
            const bool box = found == placed.constEnd() || found->role == Role::Notice;
            if (found == placed.constEnd()) {
                prepareOther(window);
            } else {
                setUp(window);
                QMetaObject::invokeMethod(
                    this, [this, window] { showPieces(window, true); }, Qt::QueuedConnection);
            }
            const bool overlay = !box
                && (found->role == Role::Overlay || found->role == Role::ClickThrough)
                && !found->pieceOf;
            if ((box && window->windowType() != Qt::ToolTip && !newestOnTop)
                || (overlay && newestOnTop))
                QMetaObject::invokeMethod(
                    this, [this, box] { restack(box); }, Qt::QueuedConnection);
        }
        break;
    case QEvent::Hide:
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            showPieces(static_cast<QWidget*>(watched), false);
        break;
    case QEvent::Paint:
        // What a window with pieces paints, they show.
        if (watched->isWidgetType()) {
            const auto found = placed.constFind(static_cast<QWidget*>(watched)->window());
            if (found != placed.constEnd()) {
                for (SpanPiece* piece : found->pieces) {
                    if (!piece->isDrawing())
                        piece->update();
                }
            }
        }
        break;
    case QEvent::Resize:
        // The size grip resizes the overlay where it stands; the compositor sizes it by its
        // margins.
        if (watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            const auto found = placed.find(window);
            const QSize size = static_cast<QResizeEvent*>(event)->size();
            if (found == placed.end() || found->pieceOf || !window->isVisible())
                break;
            // Until the compositor has told a surface made again its size, Qt makes up one.
            if (found->remade) {
                found->remade = size != found->area.size();
                break;
            }
            if (found->area.size() != size) {
                // Qt's size grip holds the window on its screen from where Qt takes it to be,
                // the output's corner: here the screens' edges hold it.
                const QSize held = heldOnTheScreens(QRect(found->area.topLeft(), size)).size();
                if (held != size) {
                    // This size is not the overlay's: its widgets never learn of it.
                    window->resize(held);
                    return true;
                }
                found->area.setSize(size);
                setMargins(window, found->area);
                commitNow(window);
                placePieces(window);
            }
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        // On the window, before its widgets.
        if (watched->isWindowType()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (const QWidget* window = placedWith(watched)) {
                if (event->type() == QEvent::MouseButtonPress && !held) {
                    pressedAt = area(window).topLeft() + mouse->windowPos().toPoint();
                    held = static_cast<QWindow*>(watched);
                }
                heldButtons = mouse->buttons();
                if (mouse->buttons() == Qt::NoButton && held) {
                    held = nullptr;
                    QMetaObject::invokeMethod(
                        this, &LayerShellPlacement::settleOutputs, Qt::QueuedConnection);
                }
            }
        }
        break;
    case QEvent::Close:
        // A compositor closes a layer surface when its output goes away; no user closes one
        // through the compositor. The window stays, and comes back once placed again. The close
        // comes as one that Qt asks for when the application ends (closeAllWindows()), which
        // asks again as long as the window stays: a second one before the surface was made
        // again is Qt's.
        if (event->spontaneous() && watched->isWindowType()) {
            QWidget* window = placedWith(watched);
            if (window && !placed[window].lost) {
                placed[window].lost = true;
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void LayerShellPlacement::prepareOther(QWidget* window)
{
    Surface* surface = surfaceOf(window);
    setUpOnOverlayLayer(surface);
    const QWidget* owner = placedOwner(window);
    if (window->windowType() == Qt::ToolTip) {
        const QPoint at = onScreens(window, window->pos());
        QScreen* output = outputFor(QRect(at, window->size()));
        surface->setDesiredOutput(output);
        surface->setAnchors(Surface::Anchors(Surface::AnchorTop | Surface::AnchorLeft));
        const QPoint margin = at - output->geometry().topLeft();
        surface->setMargins(QMargins(margin.x(), margin.y(), 0, 0));
        surface->setKeyboardInteractivity(Surface::KeyboardInteractivityNone);
        return;
    }
    // Unanchored, the compositor centres a surface on its output.
    surface->setAnchors(Surface::Anchors());
    if (owner)
        surface->setDesiredOutput(outputFor(area(owner)));
    surface->setKeyboardInteractivity(keyboardFor(true, window->isModal(), version));
}

const QWidget* LayerShellPlacement::placedOwner(const QWidget* window) const
{
    for (const QWidget* w = window->parentWidget(); w; w = w->parentWidget()) {
        if (placed.contains(w->window()))
            return w->window();
    }
    for (auto it = placed.constBegin(); it != placed.constEnd(); ++it) {
        if (it->role == Role::Bar && !it->pieceOf)
            return it.key();
    }
    return nullptr;
}

QPoint LayerShellPlacement::onScreens(const QWidget* window, const QPoint& position) const
{
    const QWidget* owner = placedOwner(window);
    if (!owner || owner == window)
        return position;
    return position - owner->mapToGlobal(QPoint()) + area(owner).topLeft();
}

// The point of the outputs nearest to at, where the compositor keeps the pointer.
QPointF LayerShellPlacement::onTheOutputs(const QPointF& at)
{
    QPointF nearest = at;
    qreal shortest = -1;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect output = screen->geometry();
        const QPointF on(qBound<qreal>(output.left(), at.x(), output.right()),
            qBound<qreal>(output.top(), at.y(), output.bottom()));
        const qreal distance = QLineF(at, on).length();
        if (shortest < 0 || distance < shortest) {
            shortest = distance;
            nearest = on;
        }
    }
    return nearest;
}

// Its right and bottom edges no further than the screens reach.
QRect LayerShellPlacement::heldOnTheScreens(const QRect& area)
{
    QRect screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens |= screen->geometry();
    QRect held = area;
    held.setRight(qMax(area.left(), qMin(area.right(), screens.right())));
    held.setBottom(qMax(area.top(), qMin(area.bottom(), screens.bottom())));
    return held;
}

QScreen* LayerShellPlacement::outputFor(const QRect& area)
{
    QScreen* best = QGuiApplication::screenAt(area.topLeft());
    int largest = 0;
    if (!best) {
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect common = screen->geometry() & area;
            if (common.width() * common.height() > largest) {
                largest = common.width() * common.height();
                best = screen;
            }
        }
    }
    return best ? best : QGuiApplication::primaryScreen();
}

void LayerShellPlacement::remake(QWidget* window)
{
    placed[window].remade = true;
    window->hide();
    window->show();
}
