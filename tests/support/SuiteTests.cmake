# Read by CTest when it starts (a test include file): lists a test program's
# tests and adds one CTest test per test suite, which runs the suite's tests
# in one process. A sanitized process costs about a second to start and
# end (loading, the leak check), which, paid once per test, was most of the
# suite's time; a suite's tests share their fixture and run in sequence as
# the test framework runs them anywhere else.
#
# Set by the caller: PROGRAM, PROGRAM_NAME, OUT (the list kept between runs),
# ENV (the environment, one "NAME=value" a list item), LABELS.
if(NOT EXISTS "${PROGRAM}")
  add_test("${PROGRAM_NAME}_NOT_BUILT" "${PROGRAM}")
  return()
endif()
if(NOT EXISTS "${OUT}" OR "${PROGRAM}" IS_NEWER_THAN "${OUT}")
  execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
    OUTPUT_VARIABLE _list ERROR_VARIABLE _err RESULT_VARIABLE _rc TIMEOUT 120)
  if(NOT _rc EQUAL 0)
    # A program that cannot list its tests fails as one test, with its words.
    file(WRITE "${OUT}.failed" "${_err}")
    add_test("${PROGRAM_NAME}_CANNOT_LIST_ITS_TESTS" sh -c "cat '${OUT}.failed' >&2; exit 1")
    return()
  endif()
  string(REPLACE ";" "\\;" _list "${_list}")
  string(REPLACE "\n" ";" _lines "${_list}")
  set(_text "")
  foreach(_line IN LISTS _lines)
    # A suite's line starts in the first column ("Suite." or
    # "Prefix/Suite/0.  # TypeParam = ..."); its tests' lines are indented.
    if(_line MATCHES "^([^ #][^ ]*)\\.")
      set(_suite "${CMAKE_MATCH_1}")
      if(_suite MATCHES "^DISABLED_")
        continue()
      endif()
      string(APPEND _text "add_test([==[${PROGRAM_NAME}.${_suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${_suite}.*]==])\n")
      string(APPEND _text "set_tests_properties([==[${PROGRAM_NAME}.${_suite}]==] PROPERTIES ENVIRONMENT [==[${ENV}]==]")
      if(LABELS)
        string(APPEND _text " LABELS [==[${LABELS}]==]")
      endif()
      string(APPEND _text ")\n")
    endif()
  endforeach()
  file(WRITE "${OUT}" "${_text}")
endif()
include("${OUT}")
