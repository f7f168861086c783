# Fails when a test program lists a test whose name or parameter GoogleTest
# prints as raw bytes: such names hold addresses and change from run to run.
# Give the parameter type a PrintTo and the suite a name generator (NamedByWhat).
foreach(program ${PROGRAMS})
  execute_process(COMMAND ${program} --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${program} --gtest_list_tests failed (${rc})")
  endif()
  string(REGEX MATCHALL "[^\n]*-byte object <[^\n]*" raw "${listing}")
  if(raw)
    list(GET raw 0 first)
    message(FATAL_ERROR "${program}: tests named by raw parameter bytes, e.g.:\n${first}")
  endif()
endforeach()
