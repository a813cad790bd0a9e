// Sends WM_DISPLAYCHANGE to every top-level window of noctavel.exe, as Windows does once the
// displays have changed (wParam the bits per pixel, lParam the primary display's size): Wine
// follows the X server's monitors but tells no program of a change it did not make itself.
// Exits with 0 when at least one window got it.

#include "noctavelwindows.h"

int wmain()
{
    const HDC screen = GetDC(nullptr);
    const WPARAM bitsPerPixel = WPARAM(GetDeviceCaps(screen, BITSPIXEL));
    ReleaseDC(nullptr, screen);
    const LPARAM size = MAKELPARAM(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    int sent = 0;
    for (const NoctavelWindow& target : noctavelWindows([](HWND) { return true; })) {
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutW(target.window, WM_DISPLAYCHANGE, bitsPerPixel, size,
                SMTO_ABORTIFHUNG, 10000, &answer))
            ++sent;
    }
    return sent > 0 ? 0 : 1;
}
