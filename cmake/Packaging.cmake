# What a released program carries, and the packages CPack makes of it, one kind from each tree:
#   console-banner_<version>_amd64.deb     from a dynamic Linux tree: /usr/bin, the manual page,
#                                          copyright and changelog
#   console-banner-<version>-<processor>-linux-static.tar.gz  from a static tree (a row of
#                                          platforms.txt, its processor): bin/,
#                                          share/man/man1/, README.md, LICENSE, CHANGELOG.md
#   console-banner-<version>-win64.zip     from a Windows tree: bin/console-banner.exe,
#                                          README.md, LICENSE and CHANGELOG.md
# Every time stamp in them is SOURCE_DATE_EPOCH's, when it is set (scripts/package sets it), but
# the Windows program's, which is 0.
# The licence is LICENSE alone: the Debian copyright file and the Windows version information
# take their words from it. The version is project()'s alone, and CHANGELOG.md says what each
# version brought.

include(${CMAKE_CURRENT_LIST_DIR}/Changelog.cmake)

file(READ "${PROJECT_SOURCE_DIR}/LICENSE" license)
string(REGEX MATCH "\nCopyright \\(c\\) ([^\n]+)\n" license_copyright_line "${license}")
set(license_copyright "${CMAKE_MATCH_1}")
string(STRIP "${license_copyright_line}" license_copyright_line)
if(NOT license_copyright)
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) ...\"")
endif()

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME program)
# Every folder an install or a package makes is 0755, whatever the umask of whoever installs or
# packs. CMake makes an install's folders with mkdir, which the umask narrows, and sets no mode
# on them afterwards, whatever CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS says: so before its
# files, each component makes the folders they go to, from the first that is missing, and sets
# each one's mode. CPack's own folders are set so before it packs (PackedFolders.cmake).
install(
  CODE [[
function(console_banner_make_folders destination)
  set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${destination}")
  cmake_path(NORMAL_PATH folder)
  if(folder MATCHES "^(.*[^/])/+$")
    set(folder "${CMAKE_MATCH_1}")
  endif()
  set(missing "")
  while(NOT EXISTS "${folder}")
    list(PREPEND missing "${folder}")
    cmake_path(GET folder PARENT_PATH parent)
    if(parent STREQUAL folder)
      break()
    endif()
    set(folder "${parent}")
  endwhile()
  foreach(folder IN LISTS missing)
    file(MAKE_DIRECTORY "${folder}")
    file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
endfunction()]]
  ALL_COMPONENTS)
# install_folders(DESTINATION COMPONENT): the folders of COMPONENT's files in DESTINATION, made.
function(install_folders destination component)
  install(CODE "console_banner_make_folders(\"${destination}\")" COMPONENT ${component})
endfunction()
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/PackedFolders.cmake")
if(WIN32)
  # strip stamps a Windows program with SOURCE_DATE_EPOCH, or else with the time it runs: with 0
  # it carries no time stamp, as the linked program carries none, however it is installed.
  install(CODE [[
set(caller_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} 0)]])
endif()
install_folders(${CMAKE_INSTALL_BINDIR} program)
install(TARGETS console-banner RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  # Stripped as Debian strips its programs: the compilers' notes in .comment go too.
  set(installed_program "${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:console-banner>")
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed_program}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()")
endif()
if(WIN32)
  install(CODE [[
if(caller_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  set(ENV{SOURCE_DATE_EPOCH} "${caller_epoch}")
endif()]])
endif()

# Beside bin/ in the archives only: an installed tree keeps its documents where they belong.
install_folders(. archive_documents)
install(FILES README.md LICENSE CHANGELOG.md DESTINATION . COMPONENT archive_documents
        EXCLUDE_FROM_ALL)

if(WIN32)
  enable_language(RC)
  configure_file(packaging/version.rc.in version.rc @ONLY)
  target_sources(console-banner PRIVATE "${PROJECT_BINARY_DIR}/version.rc")
else()
  # The manual page names the program's version and release date, and shows the banner and its
  # sizes as the tests' fixture holds them, each line a line of the page's literal block (a line
  # that mdoc would take for a request is escaped). Manual pages are installed compressed, as a
  # distribution ships them. gzip -n leaves the name and time stamp out, so the same page
  # compresses to the same bytes.
  set(banner_fixture "${PROJECT_SOURCE_DIR}/tests/fixtures/banner.txt")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${banner_fixture}")
  file(READ "${banner_fixture}" banner_text)
  file(SIZE "${banner_fixture}" banner_size)
  string(REGEX MATCHALL "\n" banner_line_ends "${banner_text}")
  list(LENGTH banner_line_ends banner_line_end_count)
  math(EXPR banner_size_crlf "${banner_size} + ${banner_line_end_count}")
  string(REPLACE "\\" "\\e" banner_mdoc "${banner_text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" banner_mdoc "${banner_mdoc}")
  find_program(CONSOLE_BANNER_GZIP gzip REQUIRED)
  set(man_page_source "${PROJECT_BINARY_DIR}/console-banner.1")
  configure_file(doc/console-banner.1.in "${man_page_source}" @ONLY)
  set(man_page "${PROJECT_BINARY_DIR}/console-banner.1.gz")
  add_custom_command(
    OUTPUT "${man_page}"
    COMMAND "${CONSOLE_BANNER_GZIP}" -9 -n -c "${man_page_source}" > "${man_page}"
    DEPENDS "${man_page_source}"
    COMMENT "Compressing the manual page")
  add_custom_target(man_page ALL DEPENDS "${man_page}")
  install_folders(${CMAKE_INSTALL_MANDIR}/man1 program)
  install(FILES "${man_page}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The Debian package's own documents: the machine-readable copyright and the changelog.
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER
      "the console-banner authors <authors@console-banner.invalid>")
  string(REGEX REPLACE "^MIT License\n\nCopyright [^\n]*\n\n" "" license_text "${license}")
  string(STRIP "${license_text}" license_text)
  string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
  string(REPLACE "\n" "\n " license_text " ${license_text}")
  # Not debian/: a packager's own tree keeps its files there, and may be configured in place.
  set(debian_documents "${PROJECT_BINARY_DIR}/debian-package-documents")
  configure_file(packaging/copyright.in "${debian_documents}/copyright" @ONLY)
  changelog_debian_entries(debian_changelog "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
  file(CONFIGURE OUTPUT "${debian_documents}/changelog" CONTENT "${debian_changelog}" @ONLY)
  set(changelog "${debian_documents}/changelog.gz")
  add_custom_command(
    OUTPUT "${changelog}"
    COMMAND "${CONSOLE_BANNER_GZIP}" -9 -n -c "${debian_documents}/changelog" > "${changelog}"
    DEPENDS "${debian_documents}/changelog"
    COMMENT "Compressing the Debian changelog")
  add_custom_target(debian_changelog ALL DEPENDS "${changelog}")
  install_folders(${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME} debian_documents)
  install(FILES "${debian_documents}/copyright" "${changelog}"
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME}
          COMPONENT debian_documents EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of at most 80 characters, as a package manager shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "console-banner writes one fixed block of text to standard output: an author"
       "block framed by two hyphen lines, a numbered list of three empty entries and"
       "a closing rule. It takes no options and reads nothing. When the banner cannot"
       "be delivered, it says so on standard error and exits with status 1.")
set(CPACK_STRIP_FILES ON)
# Each package holds the program and the documents of its kind, all in one file.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/PackageComponents.cmake")
# An archive's name says what its program runs on; a Debian package's name is Debian's own.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
elseif(CONSOLE_BANNER_STATIC)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME
      ${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}-linux-static)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}-linux)
endif()
if(NOT WIN32 AND NOT CONSOLE_BANNER_STATIC)
  # Debian's name for the package's architecture, and the file name Debian gives it: a cross
  # build's row's (cmake/linux-gnu.cmake), else this machine's.
  find_program(CONSOLE_BANNER_DPKG dpkg)
  if(CMAKE_CROSSCOMPILING AND CONSOLE_BANNER_PLATFORM)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CONSOLE_BANNER_PLATFORM_ARCH})
  elseif(CONSOLE_BANNER_DPKG)
    execute_process(COMMAND "${CONSOLE_BANNER_DPKG}" --print-architecture
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(CPACK_DEBIAN_FILE_NAME
      ${PROJECT_NAME}_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  if(CMAKE_CROSSCOMPILING)
    # Depends as dpkg-shlibdeps computes it from the C library that the program is linked with,
    # Debian's for the architecture packaged for cross builds (libc6-ARCH-cross), whose shlibs
    # file names the architecture's own C library package (DebianCrossDepends.cmake).
    set(CPACK_CONSOLE_BANNER_LIBRARIES "/usr/${CONSOLE_BANNER_PLATFORM_TRIPLET}/lib")
    set(CPACK_CONSOLE_BANNER_ARCH ${CONSOLE_BANNER_PLATFORM_ARCH})
    list(APPEND CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/DebianCrossDepends.cmake")
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Installed-Size as Debian counts it, whatever file system the package is staged on.
  find_program(CONSOLE_BANNER_PYTHON python3 HINTS /usr/bin DOC "Python 3 (Debian: python3)")
  set(CPACK_CONSOLE_BANNER_PYTHON "${CONSOLE_BANNER_PYTHON}")
  set(CPACK_CONSOLE_BANNER_INSTALLED_SIZE "${PROJECT_SOURCE_DIR}/scripts/debian-installed-size")
  set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/DebianInstalledSize.cmake")
endif()
# CPack's own module leaves CPACK_PACKAGE_FILE_NAME set to the source package's name.
set(console_banner_archive_name ${CPACK_PACKAGE_FILE_NAME})
include(CPack)
