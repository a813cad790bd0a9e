# What a Linux installation holds besides the program, the same for `cmake --install` (under
# /usr/local) and the Debian package: the menu entry and its icons, the manual page, the
# AppStream metadata that software centres list applications by, and in the documentation
# folder the copyright and the changelog. The changelog and the metadata's releases are written
# from CHANGELOG.md by tools/releasenotes at build time, so the releases have one source.

install(FILES resources/noctavel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 32 48 128 256)
  install(FILES resources/hicolor/noctavel-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME noctavel.png)
endforeach()

# Debian's tools look for the package's name here, not the project's.
set(noctavel_docdir ${CMAKE_INSTALL_DATADIR}/doc/noctavel)
# -n leaves out the name and time, so that the same input gives the same bytes.
find_program(NOCTAVEL_GZIP gzip REQUIRED)
set(noctavel_generated "${PROJECT_BINARY_DIR}/linux")

configure_file(docs/noctavel.1.in "${noctavel_generated}/noctavel.1" @ONLY)
add_custom_command(OUTPUT "${noctavel_generated}/noctavel.1.gz"
  COMMAND "${NOCTAVEL_GZIP}" -9nkf noctavel.1
  DEPENDS "${noctavel_generated}/noctavel.1"
  WORKING_DIRECTORY "${noctavel_generated}"
  COMMENT "Compressing the manual page" VERBATIM)

add_custom_command(OUTPUT "${noctavel_generated}/changelog.gz"
  COMMAND releasenotes debian "${PROJECT_SOURCE_DIR}/CHANGELOG.md" changelog noctavel
    "${CPACK_PACKAGE_CONTACT}"
  COMMAND "${NOCTAVEL_GZIP}" -9nf changelog
  DEPENDS releasenotes "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
  WORKING_DIRECTORY "${noctavel_generated}"
  COMMENT "Writing the Debian changelog from CHANGELOG.md" VERBATIM)

add_custom_command(OUTPUT "${noctavel_generated}/noctavel.metainfo.xml"
  COMMAND releasenotes appstream "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
    "${PROJECT_SOURCE_DIR}/resources/noctavel.metainfo.xml.in" noctavel.metainfo.xml
  DEPENDS releasenotes "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
    "${PROJECT_SOURCE_DIR}/resources/noctavel.metainfo.xml.in"
  WORKING_DIRECTORY "${noctavel_generated}"
  COMMENT "Writing the AppStream metadata with the releases of CHANGELOG.md" VERBATIM)

add_custom_target(noctavel_linux_files ALL DEPENDS "${noctavel_generated}/noctavel.1.gz"
  "${noctavel_generated}/changelog.gz" "${noctavel_generated}/noctavel.metainfo.xml")

install(FILES "${noctavel_generated}/noctavel.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${noctavel_generated}/noctavel.metainfo.xml"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES docs/copyright "${noctavel_generated}/changelog.gz" DESTINATION ${noctavel_docdir})
