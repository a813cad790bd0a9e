# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (POSIX threads, SEH exceptions):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DCMAKE_PREFIX_PATH=/path/to/qt-for-mingw
# The POSIX-thread compiler is the one Qt for MinGW is built with: std::thread and the
# runtime DLLs (libwinpthread-1.dll) must match.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NOCTAVEL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NOCTAVEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NOCTAVEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${NOCTAVEL_MINGW_TRIPLET}-windres)

# Libraries, headers and packages come from the MinGW sysroot and the Qt given as prefix, never
# from the host; programs (moc, rcc, wine) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${NOCTAVEL_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
