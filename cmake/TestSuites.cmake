# CTest entries for a GoogleTest program, one per test suite: a suite's
# cases run one after the other in a process of their own, so a program
# start (under the sanitizers most of a second of processor time, over a
# second for the screens' program) is paid once a suite rather than once a
# case. Every fixture leaves the process-wide objects as it found them;
# suites still start in processes of their own, so they run side by side.
#
#   lumora_test_suites(TARGET LABEL TIMEOUT [ALONE case... [ALONE_PROPERTIES prop value...]]
#                      [COSTS Suite=cost...])
#
# ALONE names cases ("Suite.Case") that get entries of their own, with
# ALONE_PROPERTIES as well; their suite's entry leaves them out. A suite entry's
# time-out is TIMEOUT for its first case and a third of it for every further
# case, at most four times TIMEOUT. A suite entry's COST (see
# ListSuites.cmake) is its number of cases unless COSTS gives it one.
#
# The entries are written when the program is built, from its own list of
# cases (tests/ListSuites.cmake), the way CMake's gtest_discover_tests does;
# until then CTest sees one entry TARGET_NOT_BUILT that fails.

set(LUMORA_LIST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/ListSuites.cmake")

function(lumora_test_suites target label timeout)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "ALONE;ALONE_PROPERTIES;COSTS")
  set(listed "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  string(REPLACE ";" "," alone "${arg_ALONE}")
  string(REPLACE ";" " " alone_properties "${arg_ALONE_PROPERTIES}")
  string(REPLACE ";" "," costs "${arg_COSTS}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}"
      -D "PROGRAM=$<TARGET_FILE:${target}>"
      -D "OUT=${listed}"
      -D "LABEL=${label}"
      -D "TIMEOUT=${timeout}"
      -D "ALONE=${alone}"
      -D "ALONE_PROPERTIES=${alone_properties}"
      -D "COSTS=${costs}"
      -D "WORKDIR=${CMAKE_CURRENT_BINARY_DIR}"
      -P "${LUMORA_LIST_SUITES_SCRIPT}"
    BYPRODUCTS "${listed}"
    VERBATIM)
  file(WRITE "${include}"
    "if(EXISTS \"${listed}\")\n"
    "  include(\"${listed}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()
