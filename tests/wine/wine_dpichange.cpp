// Sends WM_DPICHANGED to every visible top-level window of noctavel.exe, as Windows does when a
// per-monitor aware window reaches a monitor of another DPI: wParam the new DPI, lParam a
// rectangle rescaled for it (same top-left corner, size times dpi/96). Windows hands that
// rectangle over in the receiver's memory, so it is written there. Prints one line a window:
//   <left>,<top> <width>x<height> -> <left>,<top> <width>x<height>
// its rectangle before and after the message, and exits with 0 when at least one window got it.
//   wine_dpichange.exe DPI

#include "noctavelwindows.h"

#include <cstdio>

namespace {

void print(const RECT& r)
{
    std::printf("%ld,%ld %ldx%ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
}

bool sendDpiChange(const NoctavelWindow& target, int dpi)
{
    RECT before;
    if (!GetWindowRect(target.window, &before))
        return false;
    RECT suggested = before;
    suggested.right = before.left + MulDiv(before.right - before.left, dpi, 96);
    suggested.bottom = before.top + MulDiv(before.bottom - before.top, dpi, 96);

    const HANDLE process
        = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, target.process);
    if (!process)
        return false;
    void* remote
        = VirtualAllocEx(process, nullptr, sizeof(RECT), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    bool sent = remote && WriteProcessMemory(process, remote, &suggested, sizeof(RECT), nullptr);
    DWORD_PTR answer = 0;
    sent = sent
        && SendMessageTimeoutW(target.window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
            reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 10000, &answer);
    if (remote)
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);

    RECT after;
    if (!sent || !GetWindowRect(target.window, &after))
        return false;
    print(before);
    std::printf(" -> ");
    print(after);
    std::printf("\n");
    return true;
}

} // namespace

int wmain(int argc, wchar_t* argv[])
{
    // Rectangles in screen pixels, as the per-monitor aware program sees them.
    SetProcessDPIAware();
    const int dpi = argc > 1 ? _wtoi(argv[1]) : 0;
    if (dpi <= 0) {
        std::fprintf(stderr, "usage: wine_dpichange DPI\n");
        return 2;
    }
    int sent = 0;
    for (const NoctavelWindow& target : noctavelWindows(IsWindowVisible))
        sent += sendDpiChange(target, dpi) ? 1 : 0;
    std::fflush(stdout);
    return sent > 0 ? 0 : 1;
}
