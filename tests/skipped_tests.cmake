# Run by ctest after its summary (CTEST_CUSTOM_POST_TEST): prints each gtest test that was
# skipped in this ctest run with its reason, from the records the test programs left in
# SKIP_DIR, so that a skip never passes unexplained.
file(GLOB records "${SKIP_DIR}/*.txt")
if(NOT records)
  return()
endif()
list(SORT records)
set(text "")
foreach(record IN LISTS records)
  file(READ "${record}" lines)
  string(APPEND text "${lines}")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "\nSkipped tests, and why:")
execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${text}")
