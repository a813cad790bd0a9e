# What noctavel.exe loads, installed beside it, so that the install folder (a portable copy, the
# ZIP, the installer's target) runs on a Windows without Qt. One list for native and cross
# builds: windeployqt cannot run in a cross build, and it would also add what the program never
# loads (translations, OpenGL fallbacks); with these rules both builds ship the same files.

# Qt's libraries and the plugins the program loads: the platform, the native style that
# QApplication loads before main() switches to Fusion, and the image formats a unify.qss may
# name (PNG is built into Qt5Gui).
set(noctavel_qt_plugins
  platforms Qt5::QWindowsIntegrationPlugin
  styles Qt5::QWindowsVistaStylePlugin
  imageformats Qt5::QGifPlugin
  imageformats Qt5::QICOPlugin
  imageformats Qt5::QJpegPlugin)
install(FILES $<TARGET_FILE:Qt5::Core> $<TARGET_FILE:Qt5::Gui> $<TARGET_FILE:Qt5::Widgets>
  DESTINATION .)
while(noctavel_qt_plugins)
  list(POP_FRONT noctavel_qt_plugins folder plugin)
  if(NOT TARGET ${plugin})
    message(FATAL_ERROR "This Qt has no ${plugin}, which noctavel.exe needs beside it")
  endif()
  install(FILES $<TARGET_FILE:${plugin}> DESTINATION ${folder})
endwhile()

# The compiler's runtime. MinGW's libstdc++ carries 20 MB of debugging symbols: ship it stripped.
if(MINGW)
  get_filename_component(noctavel_compiler_dir "${CMAKE_CXX_COMPILER}" DIRECTORY)
  set(noctavel_runtime_dir "${PROJECT_BINARY_DIR}/mingw-runtime")
  set(noctavel_runtime_dlls)
  foreach(dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
    # A cross compiler finds them among its libraries; a native MinGW keeps them in its bin/.
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${dll}
      OUTPUT_VARIABLE source OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${source}" OR NOT EXISTS "${source}")
      set(source "${noctavel_compiler_dir}/${dll}")
    endif()
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "${dll} of ${CMAKE_CXX_COMPILER} not found")
    endif()
    get_filename_component(source "${source}" REALPATH)
    get_filename_component(source_dir "${source}" DIRECTORY)
    list(APPEND NOCTAVEL_MINGW_RUNTIME_DIRS "${source_dir}")
    add_custom_command(OUTPUT "${noctavel_runtime_dir}/${dll}"
      COMMAND "${CMAKE_STRIP}" --strip-unneeded -o "${noctavel_runtime_dir}/${dll}" "${source}"
      DEPENDS "${source}" VERBATIM)
    list(APPEND noctavel_runtime_dlls "${noctavel_runtime_dir}/${dll}")
  endforeach()
  list(REMOVE_DUPLICATES NOCTAVEL_MINGW_RUNTIME_DIRS)
  add_custom_target(noctavel_mingw_runtime ALL DEPENDS ${noctavel_runtime_dlls})
  install(FILES ${noctavel_runtime_dlls} DESTINATION .)
elseif(MSVC)
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
  include(InstallRequiredSystemLibraries)
endif()

# Licences of what ships: Qt's texts and where its source is, and on Debian the notices of the
# MinGW runtime.
get_filename_component(noctavel_qt_prefix "${Qt5_DIR}/../../.." ABSOLUTE)
set(NOCTAVEL_QT_LICENSE_DIR "${noctavel_qt_prefix}" CACHE PATH
  "Folder with Qt's LICENSE.* texts, shipped with the Qt libraries")
file(GLOB noctavel_qt_licenses "${NOCTAVEL_QT_LICENSE_DIR}/LICENSE.*")
if(noctavel_qt_licenses)
  install(FILES ${noctavel_qt_licenses} DESTINATION licenses/qt)
else()
  message(WARNING "No Qt licence texts in ${NOCTAVEL_QT_LICENSE_DIR}: set NOCTAVEL_QT_LICENSE_DIR "
    "(an official Qt keeps them in its Licenses folder), or the package lacks them")
endif()
set(NOCTAVEL_QT_SOURCE_RELEASE "v${Qt5Core_VERSION}")
if(Qt5Core_VERSION VERSION_EQUAL 5.15.15)
  # The release the Qt for MinGW of tools/dev.sh windows is built from.
  set(NOCTAVEL_QT_SOURCE_RELEASE "v5.15.15-lts, commit ca725ad9c5331a657c328bf624f2b0b713623276")
endif()
configure_file(cmake/qt-source.txt.in qt-source.txt @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/qt-source.txt" DESTINATION licenses/qt RENAME SOURCE.txt)
foreach(package gcc-mingw-w64-x86-64-posix-runtime mingw-w64-x86-64-dev)
  if(MINGW AND EXISTS "/usr/share/doc/${package}/copyright")
    install(FILES "/usr/share/doc/${package}/copyright" DESTINATION licenses/mingw-w64
      RENAME ${package}.txt)
  endif()
endforeach()
