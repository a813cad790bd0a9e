// Another Windows program beside noctavel.exe under Wine, for the tests of its global shortcuts:
//   wine_hotkeys.exe window        an ordinary window ("Ordinary Windows program") that can take
//                                  the keyboard focus; prints "ready" once it is shown and runs
//                                  until it is closed or killed
//   wine_hotkeys.exe window hold   the same, having registered Ctrl+Alt+Shift+F9 first, as a
//                                  program that took that hotkey before Noctavel; prints
//                                  "holding" instead, and "pressed" for every press it receives
//   wine_hotkeys.exe shown         prints how many of noctavel.exe's windows Windows counts as
//                                  visible (IsWindowVisible), and exits
// Exits with 1 where it could not do what it was asked.

#include "noctavelwindows.h"

#include <cstdio>

namespace {

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_HOTKEY) {
        std::printf("pressed\n");
        std::fflush(stdout);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int runWindow(bool hold)
{
    WNDCLASSEXW description {};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = windowProcedure;
    description.hInstance = GetModuleHandleW(nullptr);
    description.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    description.lpszClassName = L"OrdinaryWindowsProgram";
    RegisterClassExW(&description);
    const HWND window = CreateWindowExW(0, description.lpszClassName, L"Ordinary Windows program",
        WS_OVERLAPPEDWINDOW, 20, 20, 300, 150, nullptr, nullptr, description.hInstance, nullptr);
    if (!window)
        return 1;
    if (hold && !RegisterHotKey(window, 1, MOD_CONTROL | MOD_ALT | MOD_SHIFT | MOD_NOREPEAT, VK_F9))
        return 1;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    std::printf(hold ? "holding\n" : "ready\n");
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t* argv[])
{
    if (argc > 1 && wcscmp(argv[1], L"window") == 0)
        return runWindow(argc > 2 && wcscmp(argv[2], L"hold") == 0);
    if (argc > 1 && wcscmp(argv[1], L"shown") == 0) {
        const std::vector<NoctavelWindow> shown = noctavelWindows([](HWND window) {
            wchar_t className[64] = {};
            GetClassNameW(window, className, 64);
            return IsWindowVisible(window) && wcsncmp(className, L"Qt5", 3) == 0;
        });
        std::printf("%d\n", int(shown.size()));
        return 0;
    }
    return 1;
}
