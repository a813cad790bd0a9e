// A Windows GUI program for Noctavel to start as its target under Wine. It writes what it sees
// into "target.log" beside itself and runs until it is killed:
//   started <visible Qt windows> <its command line>   once, at start
//   in <its working directory>                         once, at start
//   asked to close                                     for each WM_CLOSE it receives
// It ignores the request to close, so only the kill that follows can end it.

#include <string>
#include <windows.h>

namespace {

std::wstring logPath()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    return dir.substr(0, dir.find_last_of(L'\\') + 1) + L"target.log";
}

void writeLine(const std::wstring& line)
{
    const HANDLE file = CreateFileW(logPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::wstring text = line + L"\n";
    const int size = WideCharToMultiByte(
        CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(size), '\0');
    WideCharToMultiByte(
        CP_UTF8, 0, text.c_str(), int(text.size()), &utf8[0], size, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(file, utf8.data(), DWORD(utf8.size()), &written, nullptr);
    CloseHandle(file);
}

BOOL CALLBACK countQtWindow(HWND window, LPARAM count)
{
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (IsWindowVisible(window) && wcsncmp(className, L"Qt5", 3) == 0)
        ++*reinterpret_cast<int*>(count);
    return TRUE;
}

} // namespace

int wmain()
{
    // A thread gets its message queue on its first call to a message function: before this,
    // a WM_CLOSE posted to it would be lost.
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);

    int windows = 0;
    EnumWindows(countQtWindow, reinterpret_cast<LPARAM>(&windows));
    writeLine(L"started " + std::to_wstring(windows) + L" " + GetCommandLineW());
    wchar_t directory[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, directory);
    writeLine(std::wstring(L"in ") + directory);

    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_CLOSE)
            writeLine(L"asked to close");
        DispatchMessageW(&message);
    }
    return 0;
}
