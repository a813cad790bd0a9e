#pragma once

#include "pointertravel.h"
#include "windows/windowplacement.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVector>
#include <QWindow>

class QScreen;
class SpanPiece;

// Noctavel's windows as layer surfaces (zwlr_layer_shell_v1, through layer-shell-qt): on the
// overlay layer, above every window (full-screen ones too), each on the output that holds it,
// anchored to the output's four edges and placed and sized by its margins from them, with no
// exclusive zone. A Wayland client learns neither where its windows are nor where the pointer is
// on the screens: what Qt takes for a window's position is its output's corner, so where the
// windows are is what they were placed at, and the pointer is found from them.
//
// Every other window of the program (the about boxes, the box of a failed save, tooltips) is a
// layer surface too, as the layer-shell integration makes all of them: a box in the middle of
// the bar's output, a tooltip where Qt puts it beside its widget.
class LayerShellPlacement : public QObject, public WindowPlacement
{
public:
    // version: the compositor's zwlr_layer_shell_v1, whose fourth gives the keyboard on demand.
    // kwin: whether the compositor is KWin, which draws a layer surface wherever it reaches,
    // across outputs, and stacks the newest surface of a layer on top. wlroots' compositors draw
    // it on its own output only, where a window across outputs gets a piece on each of the
    // others, and stack the oldest on top.
    LayerShellPlacement(quint32 version, bool kwin);

    void prepare(QWidget* window, Role role) override;
    void place(QWidget* window, const QRect& area) override;
    QRect area(const QWidget* window) const override;
    QPoint pointerPosition(const QWidget* window, const QMouseEvent* event) const override;
    bool movesWindowsItself() const override { return false; }
    bool drawsWindowOpacity() const override { return false; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Placed
    {
        Role role = Role::Bar;
        QRect area;
        // The compositor closed its surface (its output went away): made again where it is
        // placed next.
        bool lost = false;
        // Its parts on other outputs; or the window it is a piece of.
        QVector<SpanPiece*> pieces;
        QWidget* pieceOf = nullptr;
        // Its surface was made again, and the compositor has not sized it yet.
        bool remade = false;
    };

    // The surface of a placed window, as it is shown.
    void setUp(QWidget* window);
    void setMargins(QWidget* window, const QRect& area);
    void placePieces(QWidget* window);
    void settleOutputs();
    // Where the newest surface of a layer is stacked beneath, the overlay is made again beneath
    // a box that came over it (the bar stays: a box that it is the parent of would go with it);
    // where it is stacked on top, the notices are made again over a new overlay.
    void restack(bool boxShown);
    void showPieces(const QWidget* window, bool shown);
    void prepareOther(QWidget* window);
    // Where a window Qt placed by its coordinates is on the screens: beside the placed window
    // it belongs to.
    QPoint onScreens(const QWidget* window, const QPoint& position) const;
    const QWidget* placedOwner(const QWidget* window) const;
    QWidget* placedWith(const QObject* window) const;
    static QScreen* outputFor(const QRect& area);
    static QPointF onTheOutputs(const QPointF& at);
    static QRect heldOnTheScreens(const QRect& area);
    void remake(QWidget* window);
    static void commitNow(QWidget* window);

    const quint32 version;
    const bool spansOutputs;
    const bool newestOnTop;
    bool restackWhenLetGo = false;
    QHash<const QWidget*, Placed> placed;
    PointerTravel travel;
    void followTravel();

    // Where the pointer went down on a placed window, which it holds until the button goes up.
    QPoint pressedAt;
    QPointer<QWindow> held;
    Qt::MouseButtons heldButtons;
};
