// Ends the session for noctavel.exe as Windows does at a logout or shutdown, then ends the
// process the moment its windows have answered, as Windows may:
//   wine_endsession.exe query   WM_QUERYENDSESSION to every top-level window; prints "may end"
//                               when every window agreed. The process keeps running.
//   wine_endsession.exe end     WM_ENDSESSION (TRUE) to its first window, then stops
//                               the program's window thread at once and ends the process;
//                               prints "ended".
// Exits with 0 when there were windows of noctavel.exe to ask.

#include "noctavelwindows.h"

#include <cstdio>

int wmain(int argc, wchar_t* argv[])
{
    const bool end = argc > 1 && wcscmp(argv[1], L"end") == 0;
    // Hidden ones too: Windows asks every top-level window of a process. Qt's only: Wine adds
    // windows of its own to the process (a tablet window that answers no), which Windows has not.
    std::vector<NoctavelWindow> targets = noctavelWindows([](HWND window) {
        wchar_t className[64] = {};
        GetClassNameW(window, className, 64);
        return wcsncmp(className, L"Qt5", 3) == 0;
    });
    if (targets.empty()) {
        std::printf("no window of noctavel.exe\n");
        return 1;
    }
    // Told, the program answers at its first window; Windows may end it from then on, and
    // nothing it does afterwards (leave its event loop, save in a destructor) may run: its
    // window thread is stopped the moment it has answered.
    HANDLE gui = nullptr;
    if (end) {
        targets.resize(1);
        gui = OpenThread(THREAD_SUSPEND_RESUME, FALSE,
            GetWindowThreadProcessId(targets.front().window, nullptr));
    }
    bool agreed = true;
    for (const NoctavelWindow& target : targets) {
        DWORD_PTR answer = 0;
        const UINT message = end ? WM_ENDSESSION : WM_QUERYENDSESSION;
        const WPARAM wParam = end ? TRUE : 0;
        const bool sent = SendMessageTimeoutW(
            target.window, message, wParam, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 20000, &answer);
        if (gui)
            SuspendThread(gui);
        if (!sent || (!end && answer == 0))
            agreed = false;
    }
    if (end) {
        if (gui)
            CloseHandle(gui);
        const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, targets.front().process);
        if (!process || !TerminateProcess(process, 1)) {
            std::printf("cannot end the process\n");
            return 1;
        }
        CloseHandle(process);
        std::printf("ended\n");
    } else {
        std::printf(agreed ? "may end\n" : "refused\n");
    }
    return 0;
}
