# Tests of the Windows program that only a Windows build has: the Wine prefix its runs share,
# and the facts of the executable file itself.

# A private Wine prefix in the build tree, made once before the first run and stopped after the
# last. The server is kept alive in between, so that no run starts Wine's own processes, which
# would hold that run's output pipes open.
find_program(CONSOLE_BANNER_WINESERVER wineserver REQUIRED)
set(wine_prefix_script ${CMAKE_CURRENT_SOURCE_DIR}/wine_prefix.cmake)
set(wine_prefix_args -D "WINE=${CMAKE_CROSSCOMPILING_EMULATOR}"
                     -D WINESERVER=${CONSOLE_BANNER_WINESERVER} -D PREFIX=${CMAKE_BINARY_DIR}/wine
                     -D LOG=${CMAKE_BINARY_DIR}/wine.log)
add_test(NAME wine_prefix_start COMMAND ${CMAKE_COMMAND} ${wine_prefix_args} -D ACTION=start -P
                                        ${wine_prefix_script})
add_test(NAME wine_prefix_stop COMMAND ${CMAKE_COMMAND} ${wine_prefix_args} -D ACTION=stop -P
                                       ${wine_prefix_script})
set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP emulator)
set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP emulator)

# What makes the .exe run on a stock 64-bit Windows, read from the file.
add_test(NAME pe_facts COMMAND ${CMAKE_COMMAND} -D OBJDUMP=${CMAKE_OBJDUMP}
                               -D PROGRAM=$<TARGET_FILE:console-banner> -P
                               ${CMAKE_CURRENT_SOURCE_DIR}/pe_facts.cmake)

# What the .exe says of itself in its properties: the project's version, names and copyright.
add_test(NAME version_info
         COMMAND ${CMAKE_COMMAND} -D WINDRES=${CMAKE_RC_COMPILER}
                 -D PROGRAM=$<TARGET_FILE:console-banner> -D VERSION=${PROJECT_VERSION}
                 -D NAME=${PROJECT_NAME} "-D SUMMARY=${PROJECT_DESCRIPTION}"
                 -D LICENSE=${PROJECT_SOURCE_DIR}/LICENSE -P
                 ${CMAKE_CURRENT_SOURCE_DIR}/version_info.cmake)
