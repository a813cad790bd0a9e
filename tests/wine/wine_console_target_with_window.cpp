// A console program with a window of its own, for Noctavel to start as its target under Wine:
// a plain main() built for the console subsystem, as programs on SDL or GLFW often are, with a
// hidden top-level window and the system's default handling of its console's close. It writes
// into "window.log" beside itself:
//   ready, console window <yes|no>   once its window exists
//   asked to close                   when that window gets WM_CLOSE
//   saved                            as many milliseconds later as "save-ms" beside it says (its
//                                    work saved); then it ends
// Without "save-ms" it ignores the request and waits to be ended.

#include <fstream>
#include <string>
#include <windows.h>

namespace {

int saveMs = -1;

std::string besideMe(const char* name)
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string exe(path, length);
    return exe.substr(0, exe.find_last_of('\\') + 1) + name;
}

void writeLine(const std::string& line)
{
    std::ofstream(besideMe("window.log"), std::ios::app | std::ios::binary) << line << '\n';
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        writeLine("asked to close");
        if (saveMs >= 0) {
            Sleep(DWORD(saveMs));
            writeLine("saved");
            DestroyWindow(window);
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

int main()
{
    std::ifstream(besideMe("save-ms")) >> saveMs;

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ConsoleToolWindow";
    RegisterClassA(&windowClass);
    if (!CreateWindowExA(0, windowClass.lpszClassName, "Console tool", WS_OVERLAPPEDWINDOW, 0, 0,
            320, 240, nullptr, nullptr, windowClass.hInstance, nullptr))
        return 1;
    writeLine(std::string("ready, console window ") + (GetConsoleWindow() ? "yes" : "no"));

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        DispatchMessageA(&message);
    return 0;
}
