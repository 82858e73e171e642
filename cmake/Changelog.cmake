# Reads CHANGELOG.md, the one changelog: every release an entry, a heading "## VERSION (DATE)"
# followed by items "- ..." (continued on lines indented by two spaces). A version with no entry
# is an error, so that no release goes out without one. Sets changelog_date_mdoc, the date of
# project()'s version as a manual page gives it; changelog_debian_entries(OUT MAINTAINER) gives
# every entry in the format of a Debian changelog, each signed by MAINTAINER.

file(READ "${PROJECT_SOURCE_DIR}/CHANGELOG.md" changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG.md")

set(entry_pattern "\n## ([0-9.]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)\n\n")
string(REGEX MATCHALL "${entry_pattern}((- [^\n]+\n(  [^\n]+\n)*)+)" entries "${changelog}")
set(months January February March April May June July August September October November December)
set(weekdays Sun Mon Tue Wed Thu Fri Sat)

function(changelog_debian_entries out maintainer)
  set(text "")
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "${entry_pattern}" heading "${entry}")
    set(version "${CMAKE_MATCH_1}")
    set(year "${CMAKE_MATCH_2}")
    math(EXPR month "${CMAKE_MATCH_3}")
    math(EXPR day "${CMAKE_MATCH_4}")
    # The day of the week (Sakamoto's method), which a Debian changelog's date carries.
    set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
    math(EXPR month_index "${month} - 1")
    list(GET offsets ${month_index} offset)
    set(y ${year})
    if(month LESS 3)
      math(EXPR y "${y} - 1")
    endif()
    math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
    list(GET weekdays ${weekday} weekday_name)
    list(GET months ${month_index} month_name)
    string(SUBSTRING "${month_name}" 0 3 month_abbreviation)
    string(REPLACE "${heading}" "" items "${entry}")
    string(REGEX REPLACE "(^|\n)- " "\\1  * " items "${items}")
    string(REGEX REPLACE "(^|\n)  ([^ *])" "\\1    \\2" items "${items}")
    string(APPEND text "${PROJECT_NAME} (${version}) unstable; urgency=medium\n\n${items}\n"
           " -- ${maintainer}  ${weekday_name}, ${day} ${month_abbreviation} ${year} "
           "00:00:00 +0000\n\n")
  endforeach()
  string(STRIP "${text}" text)
  set(${out} "${text}\n" PARENT_SCOPE)
endfunction()

string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
if(NOT changelog MATCHES "\n## ${version_pattern} \\(([0-9]+)-([0-9]+)-([0-9]+)\\)\n\n- ")
  message(FATAL_ERROR "CHANGELOG.md has no entry for version ${PROJECT_VERSION}: add a heading "
                      "\"## ${PROJECT_VERSION} (YYYY-MM-DD)\" and its items before building it")
endif()
math(EXPR month_index "${CMAKE_MATCH_2} - 1")
math(EXPR day "${CMAKE_MATCH_3}")
list(GET months ${month_index} month_name)
set(changelog_date_mdoc "${month_name} ${day}, ${CMAKE_MATCH_1}")
