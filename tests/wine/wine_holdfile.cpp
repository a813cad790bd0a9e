// Holds a file open without sharing it, as an antivirus scanner or a sync tool does, so that no
// other program may open it, under Wine:
//   wine_holdfile.exe FILE RELEASE   prints "holding" once FILE is held, and lets it go (and
//                                    ends) once a file RELEASE exists
// Exits with 0 when it could hold the file.

#include <cstdio>
#include <windows.h>

int wmain(int argc, wchar_t* argv[])
{
    if (argc != 3)
        return 2;
    const HANDLE held = CreateFileW(
        argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::printf("cannot hold the file: error %lu\n", GetLastError());
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    while (GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES)
        Sleep(20);
    CloseHandle(held);
    std::printf("released\n");
    return 0;
}
