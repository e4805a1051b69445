# Included by ctest for one gtest program: lists the program's tests and registers one ctest
# test per gtest suite, named KIND.Suite, so that ctest's lines stay within 80 columns. The
# instantiations of one parameterised suite (Decimal/NumberItemValue, Rounding/NumberItemValue)
# count as that suite (unit.NumberItemValue). A suite of more than GROUP tests is cut into
# parts of at most GROUP tests, KIND.Suite.1of3, KIND.Suite.2of3 ..., so that the slow
# end-to-end suites still run side by side.
#
# Set before the include: PROGRAM (the test program), KIND (its label), GROUP (0 keeps every
# suite whole), PROPERTIES (more ctest properties, as name;value pairs), SKIP_DIR (where the
# program records its skipped tests, see support/gtest_main.cpp).

cmake_policy(VERSION 3.25)  # ctest reads its files with no policies set

if(NOT EXISTS "${PROGRAM}")
  add_test("${KIND}_NOT_BUILT" "${PROGRAM}")
  return()
endif()
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}")
endif()

# "Suite.  # TypeParam = ..." opens a suite; "  Test  # GetParam() = ..." names one of its
# tests. The comments go first: they may hold any character.
string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(groups "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    set(group "${suite}")
    if(suite MATCHES "^[^/]+/([A-Za-z_][A-Za-z0-9_]*)$")
      set(group "${CMAKE_MATCH_1}")
    endif()
    if(NOT group IN_LIST groups)
      list(APPEND groups "${group}")
      set("suites_${group}" "")
      set("tests_${group}" "")
    endif()
    list(APPEND "suites_${group}" "${suite}.*")
  elseif(line MATCHES "^  ([^ ]+)$")
    set(test "${CMAKE_MATCH_1}")
    if(NOT test MATCHES "^DISABLED_")
      list(APPEND "tests_${group}" "${suite}.${test}")
    endif()
  endif()
endforeach()

# LeakSanitizer checks every test program but the end-to-end one when the tests are built with
# AddressSanitizer. The end-to-end tests run the built program, also under a thread limit
# (ulimit -u), where the leak check at the end of the run cannot have the thread it needs and
# fails a run that leaks nothing; the runs inherit the setting from their test. A build without
# the sanitizer ignores it.
set(leak_check "")
if(KIND STREQUAL "e2e")
  set(leak_check ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
endif()

function(register name filters)
  list(JOIN filters ":" filter)
  string(REPLACE "/" "_" record "${name}")
  add_test("${name}" "${PROGRAM}" "--gtest_filter=${filter}" --gtest_brief=1)
  set_tests_properties("${name}" PROPERTIES LABELS "${KIND}" ${PROPERTIES} SKIP_RETURN_CODE 77
                       ENVIRONMENT "DUSKAVE_SKIP_RECORD=${SKIP_DIR}/${record}.txt" ${leak_check})
endfunction()

foreach(group IN LISTS groups)
  list(LENGTH "tests_${group}" count)
  if(count EQUAL 0)
    continue()
  elseif(GROUP EQUAL 0 OR count LESS_EQUAL GROUP)
    register("${KIND}.${group}" "${suites_${group}}")
  else()
    math(EXPR parts "(${count} + ${GROUP} - 1) / ${GROUP}")
    foreach(part RANGE 1 ${parts})
      math(EXPR first "(${part} - 1) * ${GROUP}")
      list(SUBLIST "tests_${group}" ${first} ${GROUP} chosen)
      register("${KIND}.${group}.${part}of${parts}" "${chosen}")
    endforeach()
  endif()
endforeach()
