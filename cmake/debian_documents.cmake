# The licence and the changelog in the forms Debian's policy asks of a package, made at
# configure time from LICENSE and CHANGELOG.md (a change to either configures again):
#   duskave_copyright_file(<LICENSE> <output>)
#     the machine-readable copyright file (copyright-format 1.0), with the licence's text;
#   duskave_debian_changelog(<CHANGELOG.md> <output> <version> <maintainer>)
#     the changelog in Debian's form, one entry per "## <version> - <YYYY-MM-DD>" heading and
#     one item per "- " line with its indented continuation lines; the newest entry must be
#     <version>, so that no package carries a changelog that stops short of it.

# The file's lines, each ";" kept as the placeholder <semicolon> (a ";" would split a list).
function(duskave_read_lines file out)
  file(READ "${file}" text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
endfunction()

function(duskave_write_lines file lines)
  string(REPLACE ";" "\n" text "${lines}")
  string(REPLACE "<semicolon>" ";" text "${text}")
  file(WRITE "${file}" "${text}\n")
endfunction()

function(duskave_copyright_file license output)
  duskave_read_lines("${license}" lines)
  set(holder "")
  set(body "")
  foreach(line IN LISTS lines)
    if(holder STREQUAL "" AND line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holder "${CMAKE_MATCH_1}")
    elseif(NOT holder STREQUAL "")
      if(line STREQUAL "")
        list(APPEND body " .")
      else()
        list(APPEND body " ${line}")
      endif()
    endif()
  endforeach()
  if(holder STREQUAL "")
    message(FATAL_ERROR "${license} has no line \"Copyright (c) <year> <holder>\"")
  endif()
  list(POP_FRONT body)  # the blank line after the copyright line
  set(out
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
      "Upstream-Name: ${PROJECT_NAME}"
      ""
      "Files: *"
      "Copyright: ${holder}"
      "License: Expat"
      ""
      "License: Expat"
      ${body})
  duskave_write_lines("${output}" "${out}")
endfunction()

# "Sat, 02 Jan 2027 00:00:00 +0000" for 2027-01-02.
function(duskave_changelog_date year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR m "${month}")
  math(EXPR d "${day}")
  math(EXPR index "${m} - 1")
  list(GET offsets ${index} offset)
  list(GET months ${index} monthName)
  set(y ${year})
  if(m LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${d}) % 7")
  list(GET weekdays ${weekday} weekdayName)
  set(${out} "${weekdayName}, ${day} ${monthName} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

function(duskave_debian_changelog changelog output version maintainer)
  duskave_read_lines("${changelog}" lines)
  set(out "")
  set(trailer "")
  set(newest "")
  foreach(line IN LISTS lines)
    string(REPLACE "`" "" line "${line}")
    if(line MATCHES "^## ([^ ]+) - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
      if(newest STREQUAL "")
        set(newest "${CMAKE_MATCH_1}")
      else()
        list(APPEND out "" "${trailer}" "")
      endif()
      duskave_changelog_date(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} date)
      set(trailer " -- ${maintainer}  ${date}")
      list(APPEND out "${PROJECT_NAME} (${CMAKE_MATCH_1}) unstable<semicolon> urgency=medium" "")
    elseif(NOT newest STREQUAL "" AND line MATCHES "^- (.+)$")
      list(APPEND out "  * ${CMAKE_MATCH_1}")
    elseif(NOT newest STREQUAL "" AND line MATCHES "^  +(.+)$")
      list(APPEND out "    ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT newest STREQUAL version)
    message(FATAL_ERROR "${changelog} begins with version \"${newest}\", not ${version}")
  endif()
  list(APPEND out "" "${trailer}")
  duskave_write_lines("${output}" "${out}")
endfunction()
