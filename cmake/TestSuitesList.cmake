# Read by ctest (see TestSuites.cmake): registers one test per GoogleTest suite of KESTO_PROGRAM,
# listing the suites again when the program is newer than the list kept in KESTO_LIST_FILE.

if(NOT EXISTS "${KESTO_PROGRAM}")
  # As GoogleTest's own discovery does: a test that fails, naming the program that is not built.
  add_test("${KESTO_TARGET}_NOT_BUILT" "${KESTO_TARGET}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${KESTO_LIST_FILE}" OR "${KESTO_PROGRAM}" IS_NEWER_THAN "${KESTO_LIST_FILE}")
  execute_process(COMMAND ${KESTO_EMULATOR} "${KESTO_PROGRAM}" --gtest_list_tests
                  WORKING_DIRECTORY "${KESTO_WORKING_DIRECTORY}"
                  OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${KESTO_PROGRAM} --gtest_list_tests failed (${rc}):\n${listed}\n${errors}")
  endif()
  # A suite's line starts in the first column and ends its name with a dot (a typed suite's line
  # goes on with "  # TypeParam = ..."); its tests follow, indented. Semicolons and brackets in
  # those comments must not reach CMake's list handling.
  string(REPLACE "\r" "" listed "${listed}")
  string(REGEX REPLACE "[;\\[\\]]" "_" listed "${listed}")
  string(REPLACE "\n" ";" lines "${listed}")
  set(command "")
  foreach(part IN LISTS KESTO_EMULATOR ITEMS "${KESTO_PROGRAM}")
    string(APPEND command " [==[${part}]==]")
  endforeach()
  set(text "")
  set(suites 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND text "add_test([==[${suite}.*]==]${command} "
                         "[==[--gtest_filter=${suite}.*]==])\n"
                         "set_tests_properties([==[${suite}.*]==] PROPERTIES "
                         "WORKING_DIRECTORY [==[${KESTO_WORKING_DIRECTORY}]==] ${KESTO_PROPERTIES})\n")
      math(EXPR suites "${suites} + 1")
    elseif(NOT line MATCHES "^(  .*)?$")
      message(FATAL_ERROR "${KESTO_PROGRAM} --gtest_list_tests printed a line that is no test: ${line}")
    endif()
  endforeach()
  if(suites EQUAL 0)
    message(FATAL_ERROR "${KESTO_PROGRAM} --gtest_list_tests listed no test")
  endif()
  file(WRITE "${KESTO_LIST_FILE}" "${text}")
endif()
include("${KESTO_LIST_FILE}")
