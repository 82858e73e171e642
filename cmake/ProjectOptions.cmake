# Build settings shared by every target of the project, carried by one interface library so that
# they are said on targets and never through the global flags.

set(CONSOLE_BANNER_SANITIZERS
    ""
    CACHE STRING "Comma-separated sanitizers for every target (for example address,undefined)")

add_library(console_banner_options INTERFACE)
target_compile_features(console_banner_options INTERFACE cxx_std_17)

set(gcc_like "$<CXX_COMPILER_ID:GNU,Clang,AppleClang>")
target_compile_options(
  console_banner_options
  INTERFACE "$<${gcc_like}:-Wall;-Wextra;-Wpedantic;-Wconversion;-Wshadow;-Wformat=2>"
            "$<$<CXX_COMPILER_ID:MSVC>:/W4>")

if(CONSOLE_BANNER_SANITIZERS)
  if(MSVC)
    message(FATAL_ERROR "CONSOLE_BANNER_SANITIZERS is for GCC and Clang builds")
  endif()
  set(sanitize_flags -fsanitize=${CONSOLE_BANNER_SANITIZERS} -fno-sanitize-recover=all
                     -fno-omit-frame-pointer)
  target_compile_options(console_banner_options INTERFACE ${sanitize_flags})
  target_link_options(console_banner_options INTERFACE ${sanitize_flags})
endif()

option(CONSOLE_BANNER_DEVELOPER_CHECKS
       "Add the clang-format check and the reproducible-build check to the tests" OFF)
