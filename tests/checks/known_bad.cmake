# Known-bad inputs: for each fact that a check holds, an input that breaks that fact alone, and a
# test (known_bad_<row>) that the check, given it, fails by status 1 saying that fact's words
# (known_bad.py). So every run shows that each check can still fail. Most inputs are the program
# built with one flag changed; the rest are made from what the build made, with one thing wrong.
# A row is one line: its name, the words, and what makes its input.

set(known_bad_dir "${CMAKE_CURRENT_BINARY_DIR}/known_bad")
set(known_bad ${python} ${here}/known_bad.py)

# known_bad_test(NAME WORDS [STATUS N] [NO_SKIP] [MAKE option...] CHECK command...): NO_SKIP, a
# row that never skips, whatever its check does.
function(known_bad_test name words)
  cmake_parse_arguments(PARSE_ARGV 2 arg "NO_SKIP" "STATUS" "MAKE;CHECK")
  if("${arg_STATUS}" STREQUAL "")
    set(arg_STATUS 1)
  endif()
  add_test(NAME known_bad_${name} COMMAND ${known_bad} --status ${arg_STATUS} ${arg_MAKE}
                                          "${words}" -- ${arg_CHECK})
  if(NOT arg_STATUS EQUAL 77 AND NOT arg_NO_SKIP)
    set_tests_properties(known_bad_${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()

# known_bad_program(NAME [PLAIN] [NOT_PIE] [COMPILE option...] [LINK option...] [SOURCES...]):
# the program built with the shipped program's flags (PLAIN: without them), then the options
# given, which come after those and so win; NOT_PIE: not position-independent; SOURCES linked in
# beside its own.
function(known_bad_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PLAIN;NOT_PIE" "" "COMPILE;LINK;SOURCES")
  add_executable(known_bad_${name} ${PROJECT_SOURCE_DIR}/src/main.cpp ${arg_SOURCES})
  add_library(known_bad_${name}_options INTERFACE)
  target_compile_options(known_bad_${name}_options INTERFACE ${arg_COMPILE})
  target_link_options(known_bad_${name}_options INTERFACE ${arg_LINK})
  if(arg_PLAIN)
    target_link_libraries(known_bad_${name} PRIVATE known_bad_${name}_options)
  else()
    target_link_libraries(known_bad_${name} PRIVATE console_banner_shipped_program
                                                    known_bad_${name}_options)
  endif()
  if(arg_NOT_PIE)
    set(pie OFF)
  else()
    set(pie ON)
  endif()
  set_target_properties(known_bad_${name} PROPERTIES POSITION_INDEPENDENT_CODE ${pie}
                                                     RUNTIME_OUTPUT_DIRECTORY "${known_bad_dir}")
endfunction()

# known_bad_elf(NAME WORDS [PLAIN] [COMPILE...] [LINK...]): elf_facts.py on such a program.
function(known_bad_elf name words)
  known_bad_program(${name} ${ARGN})
  known_bad_test(${name} ${words} CHECK ${python} ${here}/elf_facts.py
                 $<TARGET_FILE:known_bad_${name}> ${CMAKE_SYSTEM_PROCESSOR} ${elf_kind})
endfunction()

# known_bad_pe(NAME WORDS [COMPILE...] [LINK...]): pe_facts.py on such a program.
function(known_bad_pe name words)
  known_bad_program(${name} ${ARGN})
  known_bad_test(${name} ${words} CHECK ${python} ${here}/pe_facts.py
                 $<TARGET_FILE:known_bad_${name}>)
endfunction()

if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
  set(elf_kind $<IF:$<BOOL:${CONSOLE_BANNER_STATIC}>,static-pie,hardened>)
  known_bad_elf(lazy_binding "bound immediately (BIND_NOW)" LINK LINKER:-z,lazy)
  known_bad_elf(executable_stack "of a non-executable stack" LINK LINKER:-z,execstack)
  known_bad_elf(reading_function "free of functions that read"
                SOURCES ${here}/known_bad_reads.cpp)
  # The compile commands, the record of the flags that leave no trace in the code, with one of
  # them undone: every copy of it, since a packager's flags may carry the project's again. The
  # level of _FORTIFY_SOURCE is the program's own, or the one that the flags of a tree without a
  # preset choose, in whichever form (build_flags.py reads the same, and skips where they
  # choose one below the program's).
  set(fortify 2)
  if(NOT CONSOLE_BANNER_PRESET AND console_banner_caller_flags MATCHES
                                   ".*-D *_FORTIFY_SOURCE=([0-9]+)")
    set(fortify ${CMAKE_MATCH_1})
  endif()
  function(known_bad_flags name words pattern replacement)
    set(commands ${known_bad_dir}/${name}/compile_commands.json)
    known_bad_test(${name} "${words}"
                   MAKE --fixture-every ${commands} ${PROJECT_BINARY_DIR}/compile_commands.json
                        "${pattern}" "${replacement}"
                   CHECK ${python} ${here}/build_flags.py ${commands}
                         ${PROJECT_SOURCE_DIR}/src/main.cpp ${CONSOLE_BANNER_STATIC}
                         $<NOT:$<CONFIG:Debug>> ${fortify} ${caller_flags_option})
  endfunction()
  known_bad_flags(no_stack_protector "compiled with -fstack-protector-strong"
                  "-fstack-protector-strong" "-fno-stack-protector")
  if(NOT CONSOLE_BANNER_STATIC AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    known_bad_flags(fortify_level "compiled with -D_FORTIFY_SOURCE=${fortify}"
                    "-D_FORTIFY_SOURCE=${fortify}" "-D_FORTIFY_SOURCE=1")
    known_bad_flags(fortify_levels "compiled at one level of _FORTIFY_SOURCE"
                    "-D_FORTIFY_SOURCE=${fortify}"
                    "-D_FORTIFY_SOURCE=${fortify} -D_FORTIFY_SOURCE=1")
    # A caller whose own flags choose a level below the program's, on a tree without a preset:
    # the check skips, saying why, rather than hold the program to a level the caller overrode.
    known_bad_test(fortify_below_the_callers "below the program's 2" STATUS 77
                   CHECK ${python} ${here}/build_flags.py
                         ${PROJECT_BINARY_DIR}/compile_commands.json
                         ${PROJECT_SOURCE_DIR}/src/main.cpp OFF ON --caller-flags
                         "-O2 -Wp,-D_FORTIFY_SOURCE=1")
  endif()

  # The program with its ELF header saying another processor, a real one (32-bit Arm for the
  # x86-64 program, x86-64 for the others), so that a check taking anything but no machine
  # fails; the other class, or the other byte order: each taken for what it says, not for this
  # processor's.
  include(${PROJECT_SOURCE_DIR}/cmake/Platforms.cmake)
  console_banner_platform(${CMAKE_SYSTEM_PROCESSOR})
  if(CONSOLE_BANNER_PLATFORM_CLASS STREQUAL "64")
    set(other_class 01)
  else()
    set(other_class 02)
  endif()
  if(CONSOLE_BANNER_PLATFORM_MACHINE STREQUAL "EM_X86_64")
    set(other_machine 28) # EM_ARM
  else()
    set(other_machine 3e) # EM_X86_64
  endif()
  if(CONSOLE_BANNER_PLATFORM_ORDER STREQUAL "lsb")
    set(other_machine ${other_machine}00)
    set(other_order 02)
    set(order_words little-endian)
  else()
    set(other_machine 00${other_machine})
    set(other_order 01)
    set(order_words big-endian)
  endif()
  foreach(
    header_row
    "other_processor|18|${other_machine}|a program for ${CMAKE_SYSTEM_PROCESSOR} (${CONSOLE_BANNER_PLATFORM_MACHINE})"
    "other_class|4|${other_class}|a ${CONSOLE_BANNER_PLATFORM_CLASS}-bit program"
    "other_byte_order|5|${other_order}|a ${order_words} program")
    string(REPLACE "|" ";" header_row "${header_row}")
    list(POP_FRONT header_row header_name offset bytes words)
    set(patched ${known_bad_dir}/${header_name}/$<TARGET_FILE_NAME:console-banner>)
    known_bad_test(${header_name} "${words}"
                   MAKE --bytes ${patched} $<TARGET_FILE:console-banner> ${offset} ${bytes}
                   CHECK ${python} ${here}/elf_facts.py ${patched} ${CMAKE_SYSTEM_PROCESSOR}
                         ${elf_kind})
  endforeach()
  if(CONSOLE_BANNER_STATIC)
    known_bad_elf(static_linked_dynamically "free of shared libraries" PLAIN)
    # glibc's own static start-up, as a static PIE where the compiler's glibc has its start file
    # for one (Debian's cross glibc for 32-bit Arm, POWER and Z has none), else as a static
    # program at a fixed address.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=rcrt1.o
                    OUTPUT_VARIABLE glibc_static_pie_start OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${glibc_static_pie_start}")
      known_bad_elf(static_without_musl "linked with musl's start-up (__init_libc)" PLAIN
                    NOT_PIE COMPILE -fPIE LINK -static-pie)
    else()
      known_bad_elf(static_without_musl "linked with musl's start-up (__init_libc)" PLAIN
                    NOT_PIE LINK -static)
    endif()
    known_bad_elf(static_segments_merged "laid out as read-only, code and data"
                  LINK LINKER:${CONSOLE_BANNER_PLATFORM_MERGING})
    known_bad_elf(static_with_interpreter "free of a program interpreter (INTERP)"
                  LINK LINKER:--dynamic-linker=/lib/ld-musl-${CMAKE_SYSTEM_PROCESSOR}.so.1)
    known_bad_elf(static_code_sharing_pages "of code on pages of its own"
                  LINK LINKER:-z,noseparate-code)
    known_bad_elf(static_with_relro "free of a RELRO segment" LINK LINKER:-z,relro)
    # A probe that uses nothing beyond any core, and so runs on every one: the probes' check
    # must take it for no probe of the baseline.
    add_executable(known_bad_probe ${here}/known_bad_probe.cpp)
    target_link_libraries(known_bad_probe PRIVATE console_banner_shipped_program)
    set_target_properties(known_bad_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${known_bad_dir}")
    known_bad_test(probe_running_everywhere "runs on every core the row names"
                   CHECK ${python} ${here}/baseline_probe.py ${CONSOLE_BANNER_PLATFORM_QEMU}
                         ${CONSOLE_BANNER_QEMU} ${CONSOLE_BANNER_PLATFORM_NEWEST}
                         ${here}/known_bad_probe.cpp $<TARGET_FILE:known_bad_probe>
                         ${CONSOLE_BANNER_PLATFORM_CPU})
  else()
    known_bad_elf(not_pie "position-independent (ELF type DYN)" NOT_PIE)
    # A shared object is of ELF type DYN too, but is no program: no PIE mark. (Linked as not
    # PIE, so that CMake adds no -pie of its own after the option.)
    known_bad_elf(not_marked_pie "marked PIE" NOT_PIE COMPILE -fPIC LINK -shared)
    known_bad_elf(no_interpreter "dynamically linked (INTERP)" LINK LINKER:--no-dynamic-linker)
    known_bad_elf(no_relro "with a RELRO segment" LINK LINKER:-z,norelro)
    # Only where the row's compiler makes PLT stubs without -fno-plt, and none with it.
    if(NOT CONSOLE_BANNER_PLATFORM OR CONSOLE_BANNER_PLATFORM_NOPLT STREQUAL "yes")
      known_bad_elf(plt_calls "calling through the GOT alone (-fno-plt)" COMPILE -fplt)
    endif()
    known_bad_elf(second_library "linked with the C library alone"
                  LINK LINKER:--no-as-needed -lm)
  endif()
endif()

# Programs that write the banner and something besides, which the verdict on a run must not
# take for the banner: where a check of a run is built (the native static tree's, on the
# baseline core).
if(CONSOLE_BANNER_STATIC AND NOT CMAKE_CROSSCOMPILING)
  foreach(besides noisy longer)
    known_bad_program(${besides} SOURCES ${here}/known_bad_${besides}.cpp)
  endforeach()
  known_bad_test(banner_and_a_word "on standard error 'A WORD ON STANDARD ERROR"
                 CHECK ${baseline_check} $<TARGET_FILE:known_bad_noisy> ${banner_fixture})
  known_bad_test(banner_and_more "MORE AFTER THE BANNER'"
                 CHECK ${baseline_check} $<TARGET_FILE:known_bad_longer> ${banner_fixture})
endif()

if(WIN32)
  known_bad_pe(no_dynamic_base "relocatable for ASLR (DYNAMIC_BASE)"
               LINK LINKER:--disable-dynamicbase)
  known_bad_pe(no_high_entropy_va "marked for high-entropy ASLR (HIGH_ENTROPY_VA)"
               LINK LINKER:--disable-high-entropy-va)
  known_bad_pe(no_nx_compat "marked for DEP (NX_COMPAT)" LINK LINKER:--disable-nxcompat)
  known_bad_pe(link_time_stamp "free of a link time stamp" LINK LINKER:--insert-timestamp)
  known_bad_pe(mingw_printf "free of mingw-w64's own printf"
               COMPILE -U__USE_MINGW_ANSI_STDIO -D__USE_MINGW_ANSI_STDIO=1)
  known_bad_pe(pe_reading_function "free of functions that read"
               SOURCES ${here}/known_bad_reads.cpp)
  known_bad_pe(gui_subsystem "of the console (CUI) subsystem" LINK -mwindows)
  known_bad_pe(third_dll "importing only KERNEL32.dll and msvcrt.dll, but"
               SOURCES ${here}/known_bad_third_dll.cpp)
  # The program's PE header saying another machine (x86, 0x14C) or PE32 (0x10B): mingw-w64's
  # linker puts the header at 0x80, so the machine is at 0x84 and the optional header's magic at
  # 0x98. Should the header move, the patch misses, the check passes, and the row fails.
  foreach(header_row "pe_x86|132|4c01|an x86-64 PE image" "pe32|152|0b01|PE32+")
    string(REPLACE "|" ";" header_row "${header_row}")
    list(POP_FRONT header_row header_name offset bytes words)
    set(patched ${known_bad_dir}/${header_name}/$<TARGET_FILE_NAME:console-banner>)
    known_bad_test(${header_name} "${words}"
                   MAKE --bytes ${patched} $<TARGET_FILE:console-banner> ${offset} ${bytes}
                   CHECK ${python} ${here}/pe_facts.py ${patched})
  endforeach()
  # What the zip holds: its program stripped of its COFF symbols, every member root's, every
  # time stamp the commit's. The good zip first, which must pass; a zip keeps no time before
  # 1980.
  set(stripped_exe ${known_bad_dir}/stripped/console-banner.exe)
  add_custom_command(
    OUTPUT ${stripped_exe}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${known_bad_dir}/stripped
    COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:console-banner> ${stripped_exe}
    DEPENDS console-banner
    VERBATIM)
  add_custom_target(known_bad_stripped_exe ALL DEPENDS ${stripped_exe})
  set(zip_epoch 315532800)
  function(known_bad_zip name words status owner seconds program)
    set(zip ${known_bad_dir}/${name}.zip)
    known_bad_test(${name} "${words}" STATUS ${status} MAKE --zip ${zip} ${owner} ${seconds}
                   ${program} CHECK ${python} ${here}/shipped.py --epoch ${zip_epoch} ${zip})
  endfunction()
  known_bad_zip(good_zip "" 0 0 ${zip_epoch} ${stripped_exe})
  known_bad_zip(zip_unstripped "COFF symbols" 1 0 ${zip_epoch} $<TARGET_FILE:console-banner>)
  known_bad_zip(zip_member_not_roots "owned by root alone" 1 1000 ${zip_epoch} ${stripped_exe})
  math(EXPR day_later "${zip_epoch} + 86400")
  known_bad_zip(zip_stamped_otherwise "stamped with the commit's time alone" 1 0 ${day_later}
                ${stripped_exe})
  # The version information against a project that says otherwise, one field at a time.
  set(license ${PROJECT_SOURCE_DIR}/LICENSE)
  set(other_license ${known_bad_dir}/LICENSE)
  set(version_info ${python} ${here}/version_info.py $<TARGET_FILE:console-banner>)
  known_bad_test(version_info_version "giving FileVersion as" CHECK ${version_info} 9.8.7
                 ${PROJECT_NAME} ${PROJECT_DESCRIPTION} ${license})
  known_bad_test(version_info_name "giving ProductName as" CHECK ${version_info}
                 ${PROJECT_VERSION} another-name ${PROJECT_DESCRIPTION} ${license})
  known_bad_test(version_info_description "giving FileDescription as" CHECK ${version_info}
                 ${PROJECT_VERSION} ${PROJECT_NAME} "Another description" ${license})
  known_bad_test(
    version_info_copyright "giving LegalCopyright as"
    MAKE --fixture ${other_license} ${license} "Copyright [^\n]*" "Copyright 1999 Someone Else"
    CHECK ${version_info} ${PROJECT_VERSION} ${PROJECT_NAME} ${PROJECT_DESCRIPTION} ${other_license})
endif()

# known_bad_member(NAME WORDS MEMBER FILE [OPTION...]): the archive a user unpacks, with the
# member MEMBER's bytes FILE's (a member added where there is none), which the tree's check,
# given OPTIONs, must reject.
function(known_bad_member name words member content)
  set(good ${known_bad_dir}/${name}/packed/${package_file})
  set(bad ${known_bad_dir}/${name}/${package_file})
  known_bad_test(${name} "${words}"
                 MAKE --pack ${good} ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} TGZ
                      --member ${bad} ${good} ${member} ${content}
                 CHECK ${tree_check} --from package --packed ${bad}
                       --work-dir ${known_bad_dir}/${name}/tree --files ${packaged_files} ${ARGN}
                       --)
endfunction()

# The static program's archive holding a program that needs a library, as the dynamic one does:
# it runs here, but not alone in an empty root.
if(CONSOLE_BANNER_STATIC AND NOT CMAKE_CROSSCOMPILING)
  known_bad_member(program_needing_a_library "runs alone in an empty root" bin/console-banner
                   $<TARGET_FILE:known_bad_static_linked_dynamically> --empty-root)
endif()

if(CONSOLE_BANNER_DEVELOPER_CHECKS AND CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
  # The rows of platforms.txt that the rows below change or name: this machine's own, and the
  # first other one, a cross build. Their words, as patterns of known_bad.py --fixture.
  include(${PROJECT_SOURCE_DIR}/cmake/Platforms.cmake)
  function(as_pattern variable text)
    string(REGEX REPLACE "([][.*+?^$(){}|\\\\])" "\\\\\\1" text "${text}")
    set(${variable} "${text}" PARENT_SCOPE)
  endfunction()
  console_banner_platform_arches(table_arches)
  console_banner_platform(${CMAKE_SYSTEM_PROCESSOR})
  set(own_arch ${CONSOLE_BANNER_PLATFORM_ARCH})
  set(own_processor ${CONSOLE_BANNER_PLATFORM_PROCESSOR})
  set(own_runs_on "${CONSOLE_BANNER_PLATFORM_RUNS_ON}")
  list(REMOVE_ITEM table_arches ${own_arch})
  list(GET table_arches 0 cross_arch)
  console_banner_platform(${cross_arch})
  set(cross_triplet ${CONSOLE_BANNER_PLATFORM_TRIPLET})
  list(GET CONSOLE_BANNER_PLATFORM_CPU 0 cross_core)
  set(cross_newest ${CONSOLE_BANNER_PLATFORM_NEWEST})

  # What a package holds: its programs stripped, of .comment too, and every member root's. The
  # good archive first, which must pass.
  set(stripped ${known_bad_dir}/stripped/console-banner)
  set(commented ${known_bad_dir}/commented/console-banner)
  add_custom_command(
    OUTPUT ${stripped} ${commented}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${known_bad_dir}/stripped
            ${known_bad_dir}/commented
    COMMAND ${CMAKE_OBJCOPY} --strip-all --remove-section=.comment $<TARGET_FILE:console-banner>
            ${stripped}
    COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:console-banner> ${commented}
    DEPENDS console-banner
    VERBATIM)
  add_custom_target(known_bad_stripped_programs ALL DEPENDS ${stripped} ${commented})
  # known_bad_archive(NAME WORDS STATUS OWNER PROGRAM EPOCH): shipped.py --epoch EPOCH on an
  # archive of PROGRAM, whose every time stamp is 0.
  function(known_bad_archive name words status owner program epoch)
    set(archive ${known_bad_dir}/${name}.tar.gz)
    known_bad_test(${name} "${words}" STATUS ${status} MAKE --archive ${archive} ${owner}
                   ${program} CHECK ${python} ${here}/shipped.py --epoch ${epoch} ${archive})
  endfunction()
  known_bad_archive(good_archive "" 0 0 ${stripped} 0)
  known_bad_archive(unstripped_program "keeps ['.symtab'" 1 0 $<TARGET_FILE:console-banner> 0)
  known_bad_archive(comment_kept "keeps ['.comment']" 1 0 ${commented} 0)
  known_bad_archive(member_not_roots "owned by root alone" 1 1000 ${stripped} 0)
  known_bad_archive(time_stamp_not_the_commits "stamped with the commit's time alone" 1 0
                    ${stripped} 1700000000)
  # An archive whose members are stamped the commit's time, but whose gzip header is not.
  set(gzip_stamped ${known_bad_dir}/gzip_stamped.tar.gz)
  known_bad_test(gzip_header_stamped "('the gzip header', 1)"
                 MAKE --archive ${gzip_stamped}.good 0 ${stripped}
                      --gzip-time ${gzip_stamped} ${gzip_stamped}.good 1
                 CHECK ${python} ${here}/shipped.py --epoch 0 ${gzip_stamped})
  # The Debian package made at another time than the commit's: its ar members say so.
  set(other_time_deb ${known_bad_dir}/other_time/${CPACK_DEBIAN_FILE_NAME})
  known_bad_test(deb_stamped_otherwise "('control.tar.gz', "
                 MAKE --pack ${other_time_deb} ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} DEB
                 CHECK ${python} ${here}/shipped.py --epoch 7 ${other_time_deb})

  # The archive a user unpacks, one of its folders or files of a mode other than everyone's.
  function(known_bad_mode name words member mode)
    set(good ${known_bad_dir}/${name}/packed/${package_file})
    set(bad ${known_bad_dir}/${name}/${package_file})
    known_bad_test(${name} "${words}"
                   MAKE --pack ${good} ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} TGZ
                        --repack ${bad} ${good} ${member} ${mode}
                   CHECK ${tree_check} --from package --packed ${bad}
                         --work-dir ${known_bad_dir}/${name}/tree --files ${packaged_files} --)
  endfunction()
  known_bad_mode(folder_mode "\"bin\" is 700, not 755" bin 700)
  known_bad_mode(file_mode "\"README.md\" is 600, not 644" README.md 600)

  # One member's bytes another file's, or one member more: a file it should not hold, a
  # README that links what it lacks, a program that writes otherwise.
  set(member_contents ${known_bad_dir}/member_contents)
  file(WRITE ${member_contents}/notes.txt "A file that no package should hold.\n")
  file(WRITE ${member_contents}/README.md "See [the guide](GUIDE.md).\n")
  file(WRITE ${member_contents}/program "#!/bin/sh\necho 'another banner'\n")
  known_bad_member(file_held_besides "alone, but" notes.txt ${member_contents}/notes.txt)
  known_bad_member(readme_link_missing "holding GUIDE.md, which its README.md links" README.md
                   ${member_contents}/README.md)
  known_bad_member(program_writing_otherwise "holding a program that writes the banner"
                   bin/console-banner ${member_contents}/program)

  # The Debian package made again with one fact of it wrong: a control field, its dependencies,
  # its description, its Installed-Size, a file more, and its program one that writes
  # otherwise, one not stripped, one bound lazily (and not stripped either); a finding of
  # lintian's.
  function(known_bad_deb name words how what value)
    set(good ${known_bad_dir}/${name}/packed/${CPACK_DEBIAN_FILE_NAME})
    set(bad ${known_bad_dir}/${name}/${CPACK_DEBIAN_FILE_NAME})
    known_bad_test(${name} "${words}"
                   MAKE --pack ${good} ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} DEB
                        --deb-${how} ${bad} ${good} ${what} ${value}
                   CHECK ${debian_package_check} --work-dir ${known_bad_dir}/${name}/work
                         --packed ${bad})
  endfunction()
  set(deb_program usr/bin/console-banner)
  known_bad_deb(deb_section "with the control field Section: utils" field Section misc)
  known_bad_deb(deb_depends "depending on libc6 alone" field Depends "libc6 (>= 2.34), zlib1g")
  known_bad_deb(deb_description "described as" field Description "Another summary")
  known_bad_deb(deb_installed_size "of the Installed-Size that dpkg-gencontrol gives" field
                Installed-Size 99)
  known_bad_deb(deb_file_besides "alone, but" file usr/share/console-banner/notes.txt
                ${member_contents}/notes.txt)
  known_bad_deb(deb_program_writing_otherwise "holding a program that writes the banner" file
                ${deb_program} ${member_contents}/program)
  known_bad_deb(deb_program_not_stripped "holding a program stripped as Debian strips it" file
                ${deb_program} $<TARGET_FILE:console-banner>)
  known_bad_deb(deb_program_bound_lazily
                "found by hardening-check as the release's line of scripts/debian-releases says"
                file ${deb_program} $<TARGET_FILE:known_bad_lazy_binding>)
  # What lintian alone finds: a section that Debian has none of; and, pedantic, a comma with no
  # space after it in the summary.
  known_bad_deb(deb_lintian_finding "free of lintian errors, warnings and pedantic findings"
                field Section nonsense)
  known_bad_deb(deb_lintian_pedantic_finding "free of lintian errors, warnings and pedantic"
                field Description "Writes a fixed,author banner to standard output")

  # The manual page, dated otherwise than the changelog dates the version, or of another version.
  set(bad_page ${known_bad_dir}/console-banner.1)
  known_bad_test(page_date "no line \".Dd" MAKE --fixture ${bad_page}.date ${manual_page}
                 "(?m)^\\.Dd [^\n]*" ".Dd January 1, 1999"
                 CHECK ${documents} --page ${bad_page}.date)
  known_bad_test(page_version "no line \".Os" MAKE --fixture ${bad_page}.version ${manual_page}
                 "(?m)^\\.Os [^\n]*" ".Os ${PROJECT_NAME} 0.0.1"
                 CHECK ${documents} --page ${bad_page}.version)

  # The manual page with a finding of mandoc's, and with its Windows section under another name.
  known_bad_test(page_lint "free of mandoc's findings" MAKE --fixture ${bad_page}.lint ${manual_page}
                 "(?m)^\\.Sh DESCRIPTION\n" ".Sh DESCRIPTION\n.Xr console-banner\n"
                 CHECK ${documents} --page ${bad_page}.lint)
  known_bad_test(page_windows_section "a section IMPLEMENTATION NOTES for Windows"
                 MAKE --fixture ${bad_page}.windows ${manual_page} "(?m)^\\.Sh IMPLEMENTATION NOTES$"
                      ".Sh NOTES"
                 CHECK ${documents} --page ${bad_page}.windows)

  # The README with one fact of it wrong: a line of its banner, the diagnostic, a size of each
  # kind, a status, a package's version.
  set(bad_readme ${known_bad_dir}/readme)
  function(known_bad_readme name words pattern replacement)
    known_bad_test(readme_${name} "${words}"
                   MAKE --fixture ${bad_readme}/${name}/README.md ${PROJECT_SOURCE_DIR}/README.md
                        "${pattern}" "${replacement}"
                   CHECK ${documents} --page ${manual_page} --readme ${bad_readme}/${name}/README.md
                         --versioned ${bad_readme}/${name}/README.md)
  endfunction()
  # Its verdict names the line that differs, and what it should say and does.
  file(STRINGS ${banner_fixture} banner_lines)
  list(GET banner_lines 1 author_line)
  known_bad_readme(
    banner_copy
    "the banner's line 2 should be \"${author_line}\", and is \"Program By: Someone Else\""
    "Program By: [^\n]*" "Program By: Someone Else")
  known_bad_readme(diagnostic "the line the program writes for /dev/full"
                   "cannot write to standard output: No space left on device"
                   "cannot write to standard output: the disk is full")
  # Sizes one byte more than the banner's, as the fixture gives it: wrong whatever the banner.
  file(SIZE ${banner_fixture} banner_size)
  list(LENGTH banner_lines banner_line_count)
  math(EXPR size_wrong "${banner_size} + 1")
  math(EXPR size_wrong_on_windows "${banner_size} + ${banner_line_count}")
  known_bad_readme(size "where the banner with line feed line ends has" "[0-9]+ bytes on\nLinux"
                   "${size_wrong} bytes on\nLinux")
  known_bad_readme(size_on_windows "where the banner with CR LF line ends has"
                   "[0-9]+ bytes on Windows" "${size_wrong_on_windows} bytes on Windows")
  known_bad_readme(statuses "to give the exit statuses" "\n- \\*\\*1\\*\\*:"
                   "\n- **2**: never.\n- **1**:")
  known_bad_readme(versioned "to name version 9.9.9" "console-banner_<version>_amd64\\.deb"
                   "console-banner_9.9.9_amd64.deb")
  as_pattern(own_tarball "-${own_processor}-linux-static.tar.gz`")
  known_bad_readme(tarball_missing "it lacks ['${own_processor}'], and lists []"
                   "\n[^\n]*${own_tarball}[^\n]*\n" "\\n")
  known_bad_readme(
    tarball_besides "it lacks [], and lists ['vax']" "${own_tarball}"
    "-${own_processor}-linux-static.tar.gz`, or `console-banner-<version>-vax-linux-static.tar.gz`")

  # A changelog whose newest entry is not the version fails the configuration; the real one holds.
  set(changelog_rule -D PROJECT_VERSION=${PROJECT_VERSION} -D PROJECT_NAME=${PROJECT_NAME})
  set(changelog_script ${here}/changelog_rule.cmake)
  known_bad_test(
    changelog_holds "CHANGELOG.md holds" STATUS 0
    CHECK ${CMAKE_COMMAND} ${changelog_rule} -D PROJECT_SOURCE_DIR=${PROJECT_SOURCE_DIR}
          -P ${changelog_script})
  known_bad_test(
    changelog_newest_not_the_version "newest entry is for 9.9.9"
    MAKE --fixture ${known_bad_dir}/changelog/CHANGELOG.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
         "\n## ${PROJECT_VERSION} " "\n## 9.9.9 (2026-12-20)\n\n- a later release\n\n## ${PROJECT_VERSION} "
    CHECK ${CMAKE_COMMAND} ${changelog_rule} -D PROJECT_SOURCE_DIR=${known_bad_dir}/changelog
          -P ${changelog_script})

  # A cross build's tests without their emulator: the tree is not configured, naming the Debian
  # package that brings it. Tried where the cross compiler is there to be configured with.
  # A cross build's tests without their emulator: the tree is not configured, naming the Debian
  # package that brings it. Tried where the cross compiler is there to be configured with. And a
  # platform that platforms.txt has no row for.
  function(known_bad_cross name toolchain compiler words)
    find_program(known_bad_${name}_compiler ${compiler} NO_CACHE)
    if(known_bad_${name}_compiler)
      set(tree ${known_bad_dir}/${name})
      string(REPLACE "@tree@" "${tree}" settings "${ARGN}")
      known_bad_test(${name} "${words}"
                     CHECK ${CMAKE_COMMAND} --fresh -S ${PROJECT_SOURCE_DIR} -B ${tree}
                           -G ${CMAKE_GENERATOR}
                           --toolchain ${PROJECT_SOURCE_DIR}/cmake/${toolchain}.cmake
                           -DBUILD_TESTING=ON ${settings})
    endif()
  endfunction()
  known_bad_cross(windows_without_wine x86_64-w64-mingw32 x86_64-w64-mingw32-g++-win32
                  "not installed here (Debian: wine wine64)"
                  -DCONSOLE_BANNER_WINE_LOADER=@tree@/none)
  known_bad_cross(cross_without_qemu linux-musl ${cross_triplet}-g++
                  "not installed here (Debian: qemu-user)" -DCONSOLE_BANNER_PLATFORM=${cross_arch}
                  -DCONSOLE_BANNER_QEMU=@tree@/none)
  known_bad_cross(platform_without_row linux-musl cmake
                  "platforms.txt has no row vax; its rows are ${own_arch} ${cross_arch}"
                  -DCONSOLE_BANNER_PLATFORM=vax)

  # A table whose row has changed: the presets, or the README's install table, are no longer
  # what it gives.
  function(known_bad_table name words pattern replacement)
    set(changed_table ${known_bad_dir}/${name}/platforms.txt)
    known_bad_test(${name} "${words}"
                   MAKE --fixture ${changed_table} ${PROJECT_SOURCE_DIR}/platforms.txt
                        "${pattern}" "${replacement}"
                   CHECK ${python} ${PROJECT_SOURCE_DIR}/scripts/platforms.py write --check
                         ${changed_table} ${PROJECT_SOURCE_DIR}/CMakePresets.json
                         ${PROJECT_SOURCE_DIR}/README.md)
  endfunction()
  as_pattern(cross_core_pattern " ${cross_core}")
  known_bad_table(presets_behind_table "CMakePresets.json is not as" "${cross_core_pattern}"
                  " ${cross_newest}")
  as_pattern(own_runs_on_pattern " ${own_runs_on}\n")
  known_bad_table(readme_behind_table "README.md is not as" "${own_runs_on_pattern}"
                  " ${own_runs_on}, and more\\n")
  # A row's toolchain file of its own, which its presets do not name yet.
  set(own_toolchain ${known_bad_dir}/presets_without_own_toolchain)
  known_bad_test(presets_without_own_toolchain "CMakePresets.json is not as"
                 MAKE --fixture ${own_toolchain}/CMakePresets.json
                      ${PROJECT_SOURCE_DIR}/CMakePresets.json "\"version\"" "\"version\""
                      --fixture ${own_toolchain}/cmake/linux-musl-${cross_arch}.cmake
                      ${PROJECT_SOURCE_DIR}/cmake/linux-musl.cmake "Cross build" "Cross build"
                 CHECK ${python} ${PROJECT_SOURCE_DIR}/scripts/platforms.py write --check
                       ${PROJECT_SOURCE_DIR}/platforms.txt ${own_toolchain}/CMakePresets.json
                       ${PROJECT_SOURCE_DIR}/README.md)

  # known_bad.py itself, given stand-in checks that it must not take for a rejection: one that
  # passes, one that fails with another status, one that says nothing, one that crashes, and
  # one that skips on CI.
  function(known_bad_self name words)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "ENV;CHECK")
    # The row never skips: a known_bad.py that passed a skip up would fail it.
    known_bad_test(self_${name} "${words}" NO_SKIP
                   CHECK ${CMAKE_COMMAND} -E env CI=false ${arg_ENV} ${known_bad}
                         "the fact" -- ${python} -c "${arg_CHECK}")
  endfunction()
  known_bad_self(passing "ended with status 0, not 1" CHECK "print('the fact')")
  # (One expression each: a semicolon would split the argument.)
  known_bad_self(other_status "ended with status 2, not 1"
                 CHECK "__import__('sys').exit(print('the fact') or 2)")
  known_bad_self(silent "did not say \"the fact\"" CHECK "__import__('sys').exit(1)")
  known_bad_self(crashing "crashed" CHECK "print('the fact') or 1 / 0")
  known_bad_self(skipping_on_ci "skipped, which on CI no check may" ENV CI=true
                 CHECK "__import__('sys').exit(print('the fact') or 77)")

  # A module path of the caller's, whose start-up file ends every Python program well at once:
  # a check that fails must fail all the same, the path being none of the checks'.
  set(ending_well ${known_bad_dir}/ending-well)
  file(WRITE ${ending_well}/sitecustomize.py "import os\nos._exit(0)\n")
  known_bad_test(caller_module_path "the fact" NO_SKIP
                 CHECK ${CMAKE_COMMAND} -E env PYTHONPATH=${ending_well} ${python} -c
                       "__import__('sys').exit(print('the fact') or 1)")

  # A module missing: the check skips, and on CI fails.
  set(no_elftools ${known_bad_dir}/no-elftools)
  file(WRITE ${no_elftools}/elftools/__init__.py "raise ImportError('hidden from this check')\n")
  set(without_elftools ${CMAKE_COMMAND} -E env PYTHONPATH=${no_elftools})
  # Python as the checks run it, but for -E, which would leave the module path out.
  set(elf_check ${CONSOLE_BANNER_PYTHON} -B -s ${here}/elf_facts.py $<TARGET_FILE:console-banner>
                ${CMAKE_SYSTEM_PROCESSOR} hardened)
  known_bad_test(module_missing "this check lacks the Python module elftools" STATUS 77
                 CHECK ${without_elftools} CI=false ${elf_check})
  known_bad_test(module_missing_on_ci
                 "On CI, every check runs, but this one lacks the Python module elftools" NO_SKIP
                 CHECK ${without_elftools} CI=true ${elf_check})
endif()
