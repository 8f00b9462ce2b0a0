# Run as a script (cmake -P) after a test program is built: writes OUT, the
# program's CTest entries, one per test suite (see TestSuites.cmake).
# Variables: PROGRAM, OUT, LABEL, TIMEOUT, ALONE (comma-separated
# "Suite.Case" names), ALONE_PROPERTIES (theirs, "NAME value ..."), COSTS
# (comma-separated "Suite=cost"), WORKDIR.
cmake_minimum_required(VERSION 3.16)

execute_process(
  COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  TIMEOUT 60
  RESULT_VARIABLE status
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${errors}")
endif()

string(REPLACE "," ";" alone "${ALONE}")
string(REPLACE "," ";" costs "${COSTS}")
set(costed)
foreach(pair IN LISTS costs)
  if(pair MATCHES "^(.+)=([0-9]+)$")
    set(given_cost_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    list(APPEND costed "${CMAKE_MATCH_1}")
  else()
    message(WARNING "COSTS: \"${pair}\" is not Suite=cost")
  endif()
endforeach()
# The listing: "Suite." lines, each followed by its "  Case" lines; typed
# and value-parameterised ones carry a "  # ..." comment.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " +#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
    set(out_${suite} "")
  elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
    set(case "${suite}.${CMAKE_MATCH_1}")
    if(case IN_LIST alone)
      list(APPEND out_${suite} "${case}")
    else()
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endif()
endforeach()

# A cost for a suite that is gone (renamed, say) would be lost unseen.
foreach(name IN LISTS costed)
  if(NOT name IN_LIST suites)
    message(WARNING "COSTS: ${PROGRAM} has no suite ${name}")
  endif()
endforeach()

set(script "")
# COST: a tree that has run no tests yet (a fresh clone in CI) starts the
# suites with the most cases first, so a long one does not start last and
# run alone at the end; after a run CTest goes by the times it measured. A
# suite of a few long cases gets its COST from COSTS instead.
macro(entry name filter cases more)
  set(cost ${cases})
  if(DEFINED given_cost_${name})
    set(cost ${given_cost_${name}})
  endif()
  math(EXPR limit "${TIMEOUT} + (${cases} - 1) * ${TIMEOUT} / 3")
  math(EXPR most "${TIMEOUT} * 4")
  if(limit GREATER most)
    set(limit ${most})
  endif()
  string(APPEND script
    "add_test([==[${name}]==] \"${PROGRAM}\" [==[--gtest_filter=${filter}]==] --gtest_also_run_disabled_tests)\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY \"${WORKDIR}\" LABELS ${LABEL} TIMEOUT ${limit} COST ${cost} ${more})\n")
endmacro()
foreach(suite IN LISTS suites)
  set(filter "${suite}.*")
  if(out_${suite})
    foreach(case IN LISTS out_${suite})
      entry("${case}" "${case}" 1 "${ALONE_PROPERTIES}")
    endforeach()
    list(JOIN out_${suite} ":" left)
    set(filter "${filter}:-${left}")
  endif()
  if(count_${suite} GREATER 0)
    entry("${suite}" "${filter}" ${count_${suite}} "")
  endif()
endforeach()
file(WRITE "${OUT}" "${script}")
