# The cross-built tests run under Wine through CMAKE_CROSSCOMPILING_EMULATOR, a wrapper
# (wine-run) that gives them a prefix under this build folder, Qt and the MinGW runtime.
# Included from tests/ before the test programs are defined.
find_program(NOCTAVEL_WINE wine)
if(NOT NOCTAVEL_WINE)
  message(FATAL_ERROR "The Windows tests run under Wine: apt-get install wine wine64")
endif()

set(NOCTAVEL_WINEPREFIX "${PROJECT_BINARY_DIR}/wineprefix")
get_filename_component(noctavel_qt_prefix "${Qt5_DIR}/../../.." ABSOLUTE)
set(NOCTAVEL_WINEPATH)
foreach(dir "${noctavel_qt_prefix}/bin" ${NOCTAVEL_MINGW_RUNTIME_DIRS})
  list(APPEND NOCTAVEL_WINEPATH "Z:${dir}")
endforeach()
set(NOCTAVEL_WINE_QT_PLUGINS "Z:${noctavel_qt_prefix}/plugins")
# The Japanese texts need a font with their letters; Debian's IPA Gothic has them and Latin.
set(NOCTAVEL_WINE_FONTDIR "Z:/usr/share/fonts/opentype/ipafont-gothic")
if(NOT EXISTS /usr/share/fonts/opentype/ipafont-gothic)
  message(WARNING "No fonts-ipafont-gothic: the tests under Wine draw no text")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
  WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)

# Each run of the tests starts from a new prefix and ends its wineserver.
add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --fresh-prefix)
add_test(NAME wine_prefix_end COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --end)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 120)
set_tests_properties(wine_prefix_end PROPERTIES FIXTURES_CLEANUP wine_prefix)

# Called by each folder with tests that run under Wine, after it has defined them.
function(noctavel_tests_need_wine)
  get_property(tests DIRECTORY PROPERTY TESTS)
  list(REMOVE_ITEM tests wine_prefix wine_prefix_end)
  set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine_prefix)
endfunction()
