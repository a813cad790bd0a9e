#pragma once

// The top-level windows of the running noctavel.exe, for the helpers that send them what
// Windows sends. Header only: each helper is a MinGW program of its own.

#include <cwchar>
#include <vector>
#include <windows.h>

struct NoctavelWindow
{
    HWND window;
    DWORD process;
};

inline bool isNoctavelProcess(DWORD processId)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return false;
    wchar_t path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    const bool named = QueryFullProcessImageNameW(process, 0, path, &length);
    CloseHandle(process);
    const wchar_t* name = wcsrchr(path, L'\\');
    return named && name && _wcsicmp(name + 1, L"noctavel.exe") == 0;
}

// Those of its windows for which keep(window) holds, in the order EnumWindows gives them.
template<typename Keep> std::vector<NoctavelWindow> noctavelWindows(Keep keep)
{
    struct Search
    {
        Keep keep;
        std::vector<NoctavelWindow> found;
    } search { keep, {} };
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (search->keep(window) && isNoctavelProcess(process))
                search->found.push_back({ window, process });
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}
