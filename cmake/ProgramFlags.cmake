# How the shipped program itself is built, beyond the settings every target shares: each
# platform's own C library, the hardening a distribution package carries, byte-for-byte
# reproducible output, and an optional fully static build on musl.

option(CONSOLE_BANNER_STATIC "Link the program fully statically against musl (Linux)" OFF)

add_library(console_banner_shipped_program INTERFACE)

# The project builds with GCC or Clang, for Linux (ELF) or, with mingw-w64, for Windows.
set(elf "$<NOT:$<PLATFORM_ID:Windows>>")
set(mingw "$<PLATFORM_ID:Windows>")
set(optimised "$<NOT:$<CONFIG:Debug>>")

# On Windows, the system C library's own printf (msvcrt.dll), not mingw-w64's replacement.
target_compile_definitions(console_banner_shipped_program
                           INTERFACE "$<${mingw}:__USE_MINGW_ANSI_STDIO=0>")

# Reproducible: no build path in the binary, whichever folder the clone is in, and no time stamp.
# A packager's own prefix map (dpkg-buildflags give one) wins, so that the paths in a
# distribution's debug symbols lead to its files.
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
# The caller's own compile flags, which the checks of the flags read too.
set(console_banner_caller_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
if(NOT console_banner_caller_flags MATCHES "-f(file|debug)-prefix-map=")
  target_compile_options(
    console_banner_shipped_program INTERFACE -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                                             -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
endif()
target_link_options(console_banner_shipped_program INTERFACE "$<${elf}:LINKER:--build-id=sha1>"
                    "$<${mingw}:LINKER:--no-insert-timestamp>")

# Hardening, as a distribution's packages have it: the stack protector for functions with
# buffers, immediate binding and a non-executable stack.
target_compile_options(console_banner_shipped_program
                       INTERFACE "$<${elf}:-fstack-protector-strong>")
target_link_options(console_banner_shipped_program INTERFACE
                    "$<${elf}:LINKER:-z,now;LINKER:-z,noexecstack>")
# The program calls the C library alone and throws nothing: with no exception tables, no
# personality routine is called for, which on 32-bit Arm would need the GCC runtime's library
# (libgcc_s.so.1) beside the C library.
target_compile_options(console_banner_shipped_program INTERFACE "$<${elf}:-fno-exceptions>")
# Only the libraries the program calls: a C++ compiler driver would add its own and the maths
# library, each one more to map and bind at start-up.
target_link_options(console_banner_shipped_program INTERFACE "$<${elf}:LINKER:--as-needed>")
# ASLR with high entropy and DEP for the Windows program.
target_link_options(console_banner_shipped_program INTERFACE
                    "$<${mingw}:LINKER:--dynamicbase;LINKER:--high-entropy-va;LINKER:--nxcompat>")

if(CONSOLE_BANNER_STATIC)
  # musl's static start-up is a small fraction of the dynamic loader's work: no library to map
  # and no symbol to bind. Its compiler specs make g++ use musl's headers and libraries in place
  # of glibc's, for this target alone; the program needs nothing of the C++ library.
  # musl's folder is its row's in platforms.txt, where the tree names one (the presets do).
  set(musl_folders "")
  if(CONSOLE_BANNER_PLATFORM)
    include(${CMAKE_CURRENT_LIST_DIR}/Platforms.cmake)
    console_banner_platform(${CONSOLE_BANNER_PLATFORM})
    set(musl_folders /usr/lib/${CONSOLE_BANNER_PLATFORM_MUSL})
  endif()
  find_file(
    CONSOLE_BANNER_MUSL_SPECS musl-gcc.specs
    PATHS ${musl_folders} /usr/lib/${CMAKE_SYSTEM_PROCESSOR}-linux-musl /usr/lib/musl/lib
          /usr/local/musl/lib
    NO_DEFAULT_PATH REQUIRED
    DOC "musl-gcc.specs of musl's compiler wrapper (Debian package musl-tools)")
  # Static and position-independent, so that the program's own code is placed at random too.
  # musl's specs know no static-pie, so musl's self-relocating start file (rcrt1.o) is named here.
  get_filename_component(musl_lib "${CONSOLE_BANNER_MUSL_SPECS}" DIRECTORY)
  set(static_pie_specs "${PROJECT_BINARY_DIR}/musl-static-pie.specs")
  file(CONFIGURE OUTPUT "${static_pie_specs}"
       CONTENT "*startfile:\n${musl_lib}/rcrt1.o ${musl_lib}/crti.o crtbeginS.o%s\n")
  target_compile_options(console_banner_shipped_program
                         INTERFACE -specs=${CONSOLE_BANNER_MUSL_SPECS})
  target_link_options(
    console_banner_shipped_program INTERFACE -specs=${CONSOLE_BANNER_MUSL_SPECS}
    -specs=${static_pie_specs} -static LINKER:-pie LINKER:--no-dynamic-linker LINKER:-z,text)
  # Start-up touches as few pages as it can: musl applies no RELRO to a static program, so a
  # RELRO segment would be padding only. The headers, read-only data and unwind tables stay out
  # of the executable pages. musl's specs leave the compiler's own library folder off the link,
  # so it is named again.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  get_filename_component(compiler_libraries "${libgcc}" DIRECTORY)
  target_link_options(console_banner_shipped_program INTERFACE -L${compiler_libraries}
                      LINKER:-z,norelro LINKER:-z,separate-code)
  # The row's linker: lld, which lays the program out in three segments (read-only, code, data)
  # where GNU ld makes four; GNU ld (bfd) where lld cannot link the processor's code.
  if(CONSOLE_BANNER_PLATFORM_LINKER STREQUAL "bfd")
    target_link_options(console_banner_shipped_program INTERFACE -fuse-ld=bfd)
  else()
    # lld is the release's LLVM's, as the clang tree's (cmake/Llvm.cmake). g++ finds lld by the
    # name ld.lld among its own programs, which a cross compiler's are not: a folder of the
    # build's own holds only it.
    include(${CMAKE_CURRENT_LIST_DIR}/Llvm.cmake)
    find_program(CONSOLE_BANNER_LLD_${CONSOLE_BANNER_LLVM} ld.lld-${CONSOLE_BANNER_LLVM} REQUIRED
                 DOC "lld, the LLVM linker (Debian package lld-${CONSOLE_BANNER_LLVM})")
    set(linker_folder "${PROJECT_BINARY_DIR}/linker")
    file(MAKE_DIRECTORY "${linker_folder}")
    file(CREATE_LINK "${CONSOLE_BANNER_LLD_${CONSOLE_BANNER_LLVM}}" "${linker_folder}/ld.lld"
         SYMBOLIC)
    target_link_options(console_banner_shipped_program INTERFACE -B${linker_folder}/
                        -fuse-ld=lld)
  endif()
else()
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  # glibc's checked functions where an optimised build can use them, at level 2 unless the
  # caller's own flags choose a level (a distribution's packager may ask for 3); full RELRO; and
  # calls through the GOT with no PLT stubs, since every call is bound at start-up anyway (-z now),
  # where the compiler can (platforms.txt, its column noplt).
  if(NOT console_banner_caller_flags MATCHES "_FORTIFY_SOURCE")
    target_compile_definitions(console_banner_shipped_program
                               INTERFACE "$<$<AND:${elf},${optimised}>:_FORTIFY_SOURCE=2>")
  endif()
  target_compile_options(console_banner_shipped_program INTERFACE "$<${elf}:-fno-plt>")
  target_link_options(console_banner_shipped_program INTERFACE "$<${elf}:LINKER:-z,relro>")
endif()
