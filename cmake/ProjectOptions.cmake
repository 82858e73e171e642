# What every target of the project is compiled with, carried by interface libraries so that it is
# said on targets and never through the global flags: the language standard and the warnings, and
# the sanitizers of a sanitizer build.

add_library(console_banner_warnings INTERFACE)
# A preset's tree refuses the variables of cmake/preset-environment.txt at each build too, before
# anything of the project compiles: a build started with one set (cmake --build in a shell that
# exports CPLUS_INCLUDE_PATH, say) would compile with it, and Ninja, finding nothing changed
# once it is unset, would keep what it compiled.
if(CONSOLE_BANNER_PRESET)
  add_custom_target(preset_environment COMMAND ${CMAKE_COMMAND} -P
                                               ${PROJECT_SOURCE_DIR}/cmake/PresetEnvironment.cmake)
  add_dependencies(console_banner_warnings preset_environment)
endif()
target_compile_features(console_banner_warnings INTERFACE cxx_std_17)
target_compile_options(console_banner_warnings
                       INTERFACE -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wformat=2)

set(CONSOLE_BANNER_SANITIZERS
    ""
    CACHE STRING "Comma-separated sanitizers for every target (for example address,undefined)")
add_library(console_banner_sanitizers INTERFACE)
if(CONSOLE_BANNER_SANITIZERS)
  set(sanitize_flags -fsanitize=${CONSOLE_BANNER_SANITIZERS} -fno-sanitize-recover=all
                     -fno-omit-frame-pointer)
  target_compile_options(console_banner_sanitizers INTERFACE ${sanitize_flags})
  target_link_options(console_banner_sanitizers INTERFACE ${sanitize_flags})
endif()

option(CONSOLE_BANNER_DEVELOPER_CHECKS
       "Add the checks of the format, the documents, a packager's flags and the Debian package" OFF)
option(CONSOLE_BANNER_LINT_SCRIPTS "Check the shell scripts with shellcheck as a step of the build"
       OFF)
option(CONSOLE_BANNER_CLANG_TIDY "Run clang-tidy over every source as it is compiled" OFF)
if(CONSOLE_BANNER_CLANG_TIDY)
  # The release's LLVM's clang-tidy (cmake/Llvm.cmake), whose findings fail the build. Where a
  # compile command names no language standard, since the compiler's own default is the one a
  # target asks for (GCC 16's is C++20), clang-tidy reads the source in that standard too, not
  # in clang's default.
  include(${CMAKE_CURRENT_LIST_DIR}/Llvm.cmake)
  find_program(CONSOLE_BANNER_CLANG_TIDY_${CONSOLE_BANNER_LLVM} clang-tidy-${CONSOLE_BANNER_LLVM}
               REQUIRED DOC "Debian package clang-tidy-${CONSOLE_BANNER_LLVM}")
  set(CMAKE_CXX_CLANG_TIDY
      ${CONSOLE_BANNER_CLANG_TIDY_${CONSOLE_BANNER_LLVM}} --quiet
      --extra-arg-before=-std=gnu++${CMAKE_CXX_STANDARD_COMPUTED_DEFAULT})
endif()
option(CONSOLE_BANNER_RELEASE_CHECKS
       "Test only that every program and package is rebuilt byte for byte" OFF)
