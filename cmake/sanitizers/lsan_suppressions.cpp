// Leaks LeakSanitizer must not report, compiled into every program of a sanitizer build (a file
// named in LSAN_OPTIONS would have to be readable by every user the tests run programs as).
// Each one is allocated by a system library or the toolkit's plugin and never by our code.
extern "C" const char* __lsan_default_suppressions()
{
    return
        // The offscreen platform plugin, which only the unit tests use, leaves its screen
        // objects (QOffscreenScreen, QScreen and their private data) allocated at exit.
        "leak:libqoffscreen.so\n"
        // libdbus keeps a buffer for the life of the process once the toolkit has asked it
        // for the session bus (accessibility, platform theme) at start-up.
        "leak:libdbus-1.so\n"
        // Mesa's GL driver, loaded through libGLX_mesa when the user asks Qt for GLX, keeps
        // what it allocated once at its start.
        "leak:libGLX_mesa.so\n"
        // Qt's Wayland client leaves the objects of the compositor's globals it bound at start
        // (the compositor, shared memory, the seat and its devices, the output managers)
        // allocated at exit. LeakSanitizer's unwinder stops in libwayland-client, which
        // allocates them and keeps no frame pointers, so that is all their stacks name.
        "leak:libQt5WaylandClient.so\n"
        "leak:libwayland-client.so\n";
}
