# Cross build for 64-bit Windows with Debian's mingw-w64 compiler (g++-mingw-w64-x86-64).
# The programs it builds run here under Wine, in a Wine prefix of the build tree's own, so that
# CTest can start them like native ones.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(CONSOLE_BANNER_WINE NAMES wine wine64)
find_program(CONSOLE_BANNER_ENV NAMES env)
if(CONSOLE_BANNER_WINE AND CONSOLE_BANNER_ENV)
  # Wine's own diagnostics are not the program's: WINEDEBUG=-all keeps them off stderr.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CONSOLE_BANNER_ENV} WINEPREFIX=${CMAKE_BINARY_DIR}/wine
                                    WINEDEBUG=-all ${CONSOLE_BANNER_WINE})
endif()
