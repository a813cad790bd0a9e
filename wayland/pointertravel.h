#pragma once

#include <QPointF>

#include <functional>

struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct zwp_relative_pointer_manager_v1;
struct zwp_relative_pointer_v1;

// How far the pointer has travelled since a button last went down, from the compositor's
// relative motion (zwp_relative_pointer_v1), told over Qt's own connection. A Wayland client
// learns the pointer's position only relative to a surface, and while a button is held the
// compositors disagree which: wlroots' tell it from where the surface was when the button went
// down, KWin from where it is now, and a surface moved under the pointer during a drag makes
// either ambiguous. The travel is the same under all of them.
class PointerTravel
{
public:
    PointerTravel();
    ~PointerTravel();
    PointerTravel(const PointerTravel&) = delete;
    PointerTravel& operator=(const PointerTravel&) = delete;

    // Whether the compositor tells relative motion (known once Qt's connection has dispatched
    // the compositor's globals, long before a hand drags).
    bool isActive() const { return relativePointer != nullptr; }
    // The travel since the last press of a button, as the pointer moved on the screens.
    QPointF sincePress() const { return travelled - atPress; }
    // Called at every relative motion: it may come after the motion Qt tells of.
    void setMoved(std::function<void()> handler) { onMoved = std::move(handler); }
    // Forgets part of the travel: what the pointer's device moved beyond the outputs' edges,
    // where the pointer itself stopped.
    void takeBack(const QPointF& overshoot) { travelled -= overshoot; }

    // For the protocol's listeners.
    void bind(wl_registry* registry, unsigned name, const char* interface, unsigned version);
    void seatCapabilities(unsigned capabilities);
    void moved(double dx, double dy);
    void pressed() { atPress = travelled; }

private:
    void follow();

    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    zwp_relative_pointer_manager_v1* manager = nullptr;
    zwp_relative_pointer_v1* relativePointer = nullptr;
    QPointF travelled;
    QPointF atPress;
    std::function<void()> onMoved;
};
