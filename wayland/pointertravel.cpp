#include "pointertravel.h"

#include "relative-pointer-unstable-v1-client-protocol.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include <cstring>
#include <wayland-client.h>

namespace {

void global(
    void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    static_cast<PointerTravel*>(data)->bind(registry, name, interface, version);
}

void globalRemove(void*, wl_registry*, uint32_t) { }

const wl_registry_listener registryListener = { global, globalRemove };

void capabilities(void* data, wl_seat*, uint32_t capabilities)
{
    static_cast<PointerTravel*>(data)->seatCapabilities(capabilities);
}

void seatName(void*, wl_seat*, const char*) { }

const wl_seat_listener seatListener = { capabilities, seatName };

// The pointer's own events reach Qt on its pointer; here only its presses count.
void enter(void*, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t) { }
void leave(void*, wl_pointer*, uint32_t, wl_surface*) { }
void motion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) { }
void button(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t state)
{
    if (state == WL_POINTER_BUTTON_STATE_PRESSED)
        static_cast<PointerTravel*>(data)->pressed();
}
void axis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) { }

// A seat of version 1 sends no other event.
const wl_pointer_listener pointerListener = [] {
    wl_pointer_listener listener {};
    listener.enter = enter;
    listener.leave = leave;
    listener.motion = motion;
    listener.button = button;
    listener.axis = axis;
    return listener;
}();

void relativeMotion(void* data, zwp_relative_pointer_v1*, uint32_t, uint32_t, wl_fixed_t dx,
    wl_fixed_t dy, wl_fixed_t, wl_fixed_t)
{
    static_cast<PointerTravel*>(data)->moved(wl_fixed_to_double(dx), wl_fixed_to_double(dy));
}

const zwp_relative_pointer_v1_listener relativeListener = { relativeMotion };

} // namespace

// The objects live on Qt's connection and its default queue: Qt dispatches their events with
// its own, before it delivers the mouse events they came with.
PointerTravel::PointerTravel()
{
    auto* display = static_cast<wl_display*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
    if (!display)
        return;
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, this);
    wl_display_flush(display);
}

PointerTravel::~PointerTravel()
{
    if (relativePointer)
        zwp_relative_pointer_v1_destroy(relativePointer);
    if (manager)
        zwp_relative_pointer_manager_v1_destroy(manager);
    if (pointer)
        wl_pointer_destroy(pointer);
    if (seat)
        wl_seat_destroy(seat);
    if (registry)
        wl_registry_destroy(registry);
}

void PointerTravel::bind(wl_registry* from, unsigned name, const char* interface, unsigned)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
        seat = static_cast<wl_seat*>(wl_registry_bind(from, name, &wl_seat_interface, 1));
        wl_seat_add_listener(seat, &seatListener, this);
    } else if (std::strcmp(interface, zwp_relative_pointer_manager_v1_interface.name) == 0) {
        manager = static_cast<zwp_relative_pointer_manager_v1*>(
            wl_registry_bind(from, name, &zwp_relative_pointer_manager_v1_interface, 1));
    }
    follow();
}

void PointerTravel::seatCapabilities(unsigned capabilities)
{
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !pointer) {
        pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(pointer, &pointerListener, this);
    }
    follow();
}

void PointerTravel::moved(double dx, double dy)
{
    travelled += QPointF(dx, dy);
    if (onMoved)
        onMoved();
}

void PointerTravel::follow()
{
    if (manager && pointer && !relativePointer) {
        relativePointer = zwp_relative_pointer_manager_v1_get_relative_pointer(manager, pointer);
        zwp_relative_pointer_v1_add_listener(relativePointer, &relativeListener, this);
    }
}
