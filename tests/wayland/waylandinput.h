#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

struct wl_display;
struct wl_registry;
struct wl_registry_listener;
struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;
struct org_kde_kwin_fake_input;

// A pointer of the test's own, driven through the compositor's protocol for injected input:
// wlroots' virtual pointer (sway) or KWin's fake input. The compositor routes its motion and
// buttons as it routes a hand's, to whatever surface it shows under the pointer. Every call
// returns once the compositor has handled the request.
class WaylandInput
{
public:
    // socket: the compositor's Wayland socket (a path). layout: the compositor's coordinates of
    // all outputs together, over which wlroots spreads absolute motion.
    WaylandInput(const QString& socket, const QRect& layout);
    ~WaylandInput();
    WaylandInput(const WaylandInput&) = delete;
    WaylandInput& operator=(const WaylandInput&) = delete;

    bool isReady() const { return display && (virtualPointer || fakeInput); }
    QString failure() const { return error; }
    // After outputs were added or removed.
    void setLayout(const QRect& area) { layout = area; }

    bool movePointer(const QPoint& to);
    // As a mouse moves it: by so many pixels, wherever the pointer is.
    bool movePointerBy(const QPoint& offset);
    bool pressButton();
    bool releaseButton();
    bool click(const QPoint& at);

private:
    static void global(
        void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void globalRemove(void*, wl_registry*, uint32_t) { }
    static const wl_registry_listener* registryListener();
    bool button(bool pressed);
    bool sync();

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* pointerManager = nullptr;
    zwlr_virtual_pointer_v1* virtualPointer = nullptr;
    org_kde_kwin_fake_input* fakeInput = nullptr;
    QRect layout;
    quint32 time = 0;
    QString error;
};
