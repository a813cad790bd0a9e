# `cpack -G DEB` on Debian; ZIP or NSIS on Windows.
set(CPACK_PACKAGE_NAME noctavel)
set(CPACK_PACKAGE_VENDOR "Noctavel developers")
set(CPACK_PACKAGE_CONTACT "Noctavel developers <noctavel@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Dims a rectangle of the screen")
# Debian shows the description as it stands, on 80-column terminals: lines of at most 79
# characters, paragraphs apart (CPack writes an empty line as Debian's " .").
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Noctavel dims a bright part of the screen: a frameless, always-on-top,"
  "translucent black overlay with a thin control bar on top to move it, resize"
  "it, set its opacity or let clicks pass through."
  ""
  "In adjust mode the overlay takes the mouse and is resized from its corner; in"
  "fixed mode every click passes through it to the application beneath. The"
  "region, the opacity and the mode are kept in a settings file with daily"
  "backups. Started with a program or a document, Noctavel opens it and keeps"
  "its settings beside it.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://noctavel.invalid/")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Noctavel)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The Qt 5 libraries it links, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's Wayland platform and the layer-shell integration, which run it natively under Wayland
# compositors with layer-shell; without them it runs through XWayland there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, qtwayland5, layer-shell-qt")

# The setup program: CPack stages the install rules' files and lists them for the uninstaller;
# the script is our own (cmake/nsis/NSIS.template.in), since CPack's installs for every user only,
# as a 32-bit program. cmake/cpack-project.cmake names it noctavel-<version>-win64-setup.exe.
set(CPACK_MODULE_PATH "${PROJECT_SOURCE_DIR}/cmake/nsis")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/cpack-project.cmake")
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/resources/noctavel.ico")

if(WIN32)
  set(CPACK_GENERATOR ZIP NSIS)
else()
  set(CPACK_GENERATOR DEB)
endif()

include(CPack)
