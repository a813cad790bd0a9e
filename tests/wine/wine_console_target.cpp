// A Windows console program for Noctavel to start as its target under Wine. It writes into
// "console.log" beside itself:
//   ready                              once it runs
//   written <bytes> in <ms> ms         once a file "go" has appeared beside it and it has
//                                      written that much to its standard output
//   console window <yes|no>            whether it has a console window (GetConsoleWindow)
//   console window closed              once that window is no longer shown
//   asked to close                     when its console is closed; it then ends at once
// and waits to be ended.

#include <algorithm>
#include <string>
#include <windows.h>

namespace {

const long long outputBytes = 200LL * 1000 * 1000;

std::wstring besideMe(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    return dir.substr(0, dir.find_last_of(L'\\') + 1) + name;
}

void writeLine(const std::string& line)
{
    const HANDLE file = CreateFileW(besideMe(L"console.log").c_str(), FILE_APPEND_DATA,
        FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_CLOSE_EVENT)
        return FALSE;
    writeLine("asked to close");
    ExitProcess(0);
}

} // namespace

int wmain()
{
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    writeLine("ready");
    while (GetFileAttributesW(besideMe(L"go").c_str()) == INVALID_FILE_ATTRIBUTES)
        Sleep(20);

    std::string chunk;
    while (chunk.size() < 64 * 1024)
        chunk += "a line that the console program writes to its standard output\r\n";
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const ULONGLONG start = GetTickCount64();
    long long total = 0;
    while (total < outputBytes) {
        const DWORD size = DWORD(std::min<long long>(chunk.size(), outputBytes - total));
        DWORD written = 0;
        if (!WriteFile(output, chunk.data(), size, &written, nullptr) || !written)
            break;
        total += written;
    }
    writeLine("written " + std::to_string(total) + " in " + std::to_string(GetTickCount64() - start)
        + " ms");
    const HWND console = GetConsoleWindow();
    writeLine(std::string("console window ") + (console ? "yes" : "no"));
    // Closing starts by hiding the window: until the program is ended, there is time to say so.
    while (!console || IsWindowVisible(console))
        Sleep(10);
    writeLine("console window closed");
    for (;;)
        Sleep(INFINITE);
}
