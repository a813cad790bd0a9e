# `cpack -G DEB` on Debian; ZIP or NSIS on Windows.
set(CPACK_PACKAGE_NAME noctavel)
set(CPACK_PACKAGE_VENDOR "Noctavel developers")
set(CPACK_PACKAGE_CONTACT "Noctavel developers <noctavel@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Dims a rectangle of the screen")
set(CPACK_PACKAGE_DESCRIPTION
  "A frameless, always-on-top, translucent black overlay with a thin control bar to move it, resize it, set its opacity or let clicks pass through.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://noctavel.invalid/")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Noctavel)
set(CPACK_PACKAGE_EXECUTABLES noctavel Noctavel)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The Qt 5 libraries it links, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic")

set(CPACK_NSIS_DISPLAY_NAME Noctavel)
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/resources/noctavel.ico")
set(CPACK_NSIS_INSTALLED_ICON_NAME "noctavel.exe")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .) # the Windows install is flat
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP NSIS)
else()
  set(CPACK_GENERATOR DEB)
endif()

include(CPack)
