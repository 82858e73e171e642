# How the shipped program itself is built, beyond the settings every target shares: the
# hardening a distribution package carries, byte-for-byte reproducible output, and an optional
# fully static build.

option(CONSOLE_BANNER_STATIC "Link the program fully statically (Linux)" OFF)

add_library(console_banner_program_flags INTERFACE)

set(gnu_like "$<CXX_COMPILER_ID:GNU,Clang>")
set(elf "$<AND:${gnu_like},$<NOT:$<PLATFORM_ID:Windows,Darwin>>>")
set(mingw "$<AND:${gnu_like},$<PLATFORM_ID:Windows>>")
set(optimised "$<NOT:$<CONFIG:Debug>>")

# Reproducible: no build path in the binary, whichever folder the clone is in, and no time stamp.
target_compile_options(
  console_banner_program_flags
  INTERFACE "$<${gnu_like}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=;-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")
target_link_options(console_banner_program_flags INTERFACE "$<${elf}:LINKER:--build-id=sha1>"
                    "$<${mingw}:LINKER:--no-insert-timestamp>")

# Hardening. Every function gets a stack protector, not only those with buffers (-strong), so
# that it is there to see in a binary whose only function has none; it costs main a few
# instructions.
target_compile_options(console_banner_program_flags INTERFACE "$<${elf}:-fstack-protector-all>")
target_compile_options(console_banner_program_flags
                       INTERFACE "$<$<AND:${elf},${optimised}>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
target_link_options(console_banner_program_flags INTERFACE
                    "$<${elf}:LINKER:-z,relro;LINKER:-z,now;LINKER:-z,noexecstack>")
# ASLR with high entropy and DEP for the Windows program.
target_link_options(console_banner_program_flags INTERFACE
                    "$<${mingw}:LINKER:--dynamicbase;LINKER:--high-entropy-va;LINKER:--nxcompat>")

if(CONSOLE_BANNER_STATIC)
  # The C runtime's static start-up is a fraction of the dynamic loader's work.
  target_link_options(console_banner_program_flags INTERFACE -static)
  set(CONSOLE_BANNER_PIE OFF)
else()
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CONSOLE_BANNER_PIE ON)
endif()
