# Cross build for 64-bit Windows with Debian's mingw-w64 compiler (g++-mingw-w64-x86-64).
# The programs it builds run here under Wine, in a Wine prefix of the build tree's own, so that
# CTest can start them like native ones.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
# The win32 threading variant by its own name: x86_64-w64-mingw32-g++ is an alternative that an
# administrator may point at the posix variant, which builds other bytes.
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-win32)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# What runs the tests' programs here, and the Debian packages that bring it, which the tests' tree
# requires (tests/CMakeLists.txt).
# Wine's 64-bit loader itself, not Debian's wine, which starts the 32-bit one wherever wine32 is
# installed: the program is 64-bit, and a kernel that runs no 32-bit program would refuse that one
# ("Exec format error"). WINELOADER names the same loader for the processes Wine starts for it
# (Debian 12's Wine takes wine64 for a 64-bit one by itself); wine32_beside_children shows that
# they take it.
set(CONSOLE_BANNER_EMULATOR_PACKAGES wine wine64)
find_program(CONSOLE_BANNER_WINE_LOADER NAMES wine64 HINTS /usr/lib/wine)
find_program(CONSOLE_BANNER_ENV NAMES env)
find_program(CONSOLE_BANNER_SETARCH NAMES setarch)
if(EXISTS "${CONSOLE_BANNER_WINE_LOADER}" AND CONSOLE_BANNER_ENV AND CONSOLE_BANNER_SETARCH)
  # Wine's traces are not the program's and stay off its stderr; Wine's own errors do not, so
  # that a launch Wine fails shows why. Wine finds its running server by a socket under TMPDIR,
  # and a run may be given an environment with any TMPDIR or none: every run, and the prefix's
  # own script, does without it. Address randomisation is off for Wine's loader, which
  # otherwise now and then lays its heap over the fixed address of the page that every Windows
  # process shares with the system, and exits 1 before the program starts.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CONSOLE_BANNER_ENV} -u TMPDIR WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all,err+all
      WINELOADER=${CONSOLE_BANNER_WINE_LOADER} ${CONSOLE_BANNER_SETARCH} -R
      ${CONSOLE_BANNER_WINE_LOADER})
endif()
