# A tree configured from a preset (CONSOLE_BANNER_PRESET, which every preset sets) builds what
# its preset says, whatever the environment holds: where a variable of
# cmake/preset-environment.txt is set, it refuses, naming each, before anything is configured.
# A tree configured without a preset takes them, as a packager's build does.
# Included before project(), and run as a script (cmake -P) to check the environment alone, as
# each build of such a tree does (ProjectOptions.cmake).
if(CONSOLE_BANNER_PRESET OR CMAKE_SCRIPT_MODE_FILE)
  file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/preset-environment.txt" console_banner_variables
       REGEX "^[A-Za-z_]")
  set(console_banner_set "")
  foreach(variable IN LISTS console_banner_variables)
    if(NOT "$ENV{${variable}}" STREQUAL "")
      list(APPEND console_banner_set "${variable}")
    endif()
  endforeach()
  if(console_banner_set)
    list(JOIN console_banner_set ", " console_banner_set)
    message(FATAL_ERROR "${console_banner_set} set in the environment, which would change what "
                        "a preset builds: unset it, as each preset names its own toolchain and "
                        "flags; or build without a preset, as a packager does")
  endif()
endif()
