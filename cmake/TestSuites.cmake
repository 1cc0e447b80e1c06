# One ctest test per GoogleTest test suite: `Suite.*` runs every test of the suite in one process
# (`--gtest_filter=Suite.*`). Under Wine a process costs some 0.15 s of processor time before the
# program's first instruction and much more in the system's process creation; one process per test
# case spent most of the Windows suite's time there. The test cases of a suite stay in one process,
# one after the other, as GoogleTest runs them anywhere; the watchdog of the test programs' main
# still ends a single test that runs too long.
#
#   kesto_add_test_suites(TARGET [TIMEOUT S] [PROPERTIES NAME VALUE ...])
#
# The suites are listed when ctest starts (`--gtest_list_tests`, through the cross-compiling
# emulator), again whenever the program is newer than the list. A program that cannot list its
# tests stops ctest with the reason. A skip no longer turns a ctest test into "skipped": every
# test case that skipped itself shows in its suite's output, where scripts/run-suite counts it.

set(KESTO_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake)

function(kesto_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "PROPERTIES")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 1500)
  endif()
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  # The properties, as ctest script text: each value bracket-quoted.
  # A test whose program's watchdog ended it fails even when Wine's exit status says 0.
  set(properties "TIMEOUT [==[${arg_TIMEOUT}]==] FAIL_REGULAR_EXPRESSION [==[test watchdog: ]==]")
  set(rest ${arg_PROPERTIES})
  list(LENGTH rest count)
  while(count GREATER 1)
    list(POP_FRONT rest name value)
    string(APPEND properties " ${name} [==[${value}]==]")
    list(LENGTH rest count)
  endwhile()
  set(emulator "")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    foreach(part IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
      string(APPEND emulator " [==[${part}]==]")
    endforeach()
  endif()
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(KESTO_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(KESTO_TARGET [==[${target}]==])
set(KESTO_EMULATOR ${emulator})
set(KESTO_LIST_FILE [==[${list_file}]==])
set(KESTO_WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(KESTO_PROPERTIES [===[${properties}]===])
include([==[${KESTO_TEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
