# Runs a harness on every file of a folder and names what fails:
#   cmake -DHARNESS=... -DCASES=folder [-DEACH=ON] -P replay.cmake
# With EACH every file runs in a process of its own, so that every failing case
# is named. An empty folder, or one that does not exist, is a failure: a replay
# of nothing would pass whatever the harness does.
file(GLOB cases ${CASES}/*)
list(LENGTH cases total)
if(total EQUAL 0)
  message(FATAL_ERROR "${CASES}: no cases to replay (fuzzseeds writes them)")
endif()
if(EACH)
  set(runs ${cases})
else()
  set(runs "ALL")
endif()
set(failed "")
foreach(run ${runs})
  if(run STREQUAL "ALL")
    set(inputs ${cases})
  else()
    set(inputs ${run})
  endif()
  # Every input runs twice, with few descriptors allowed: a rejected input that
  # leaves a file open shows (the rig counts them).
  execute_process(COMMAND sh -c "ulimit -n 256 && exec \"$0\" \"$@\"" ${HARNESS} -close_fd_mask=1 -runs=2 ${inputs}
                  RESULT_VARIABLE result ERROR_VARIABLE report)
  string(REGEX MATCH "[^\n]*rejected through the fatal path" summary "${report}")
  if(result EQUAL 0)
    message("${summary}")
  else()
    message("${report}")
    if(run STREQUAL "ALL")
      set(failed "the corpus")
    else()
      get_filename_component(name ${run} NAME)
      list(APPEND failed ${name})
    endif()
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${CASES}: ${total} cases, failed: ${failed}")
endif()
message("${CASES}: ${total} cases replayed")
