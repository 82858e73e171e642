# The LLVM whose tools the trees take on this Debian release, as scripts/debian-releases gives it
# (scripts/debian-release is its reader): its version in CONSOLE_BANNER_LLVM, so that a tool is
# found by its versioned name, as clang-tidy-${CONSOLE_BANNER_LLVM}. One version on every tree of
# a release, since their findings (clang-tidy's, clang-format's) change from one to the next.
# Each tool is found into a cache variable that names its version (CONSOLE_BANNER_LLD_19): a
# tree configured again once the release's LLVM has changed finds the new one, where it would
# keep the old one it found before.

if(NOT CONSOLE_BANNER_LLVM)
  execute_process(
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../scripts/debian-release" llvm
    OUTPUT_VARIABLE CONSOLE_BANNER_LLVM
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
