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
        "leak:libGLX_mesa.so\n";
}
