# The layers' checks: no file includes a layer above its own, and the lower layers
# link without the ones above (each of their files taken whole).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  add_test(NAME LayersIncludeOnlyBelow
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/check_layers.py --root ${CMAKE_SOURCE_DIR})
  add_test(NAME LayerCheckFindsUpwardIncludes COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/check_layers.py --self-test)
else()
  # Without Python 3 the checks cannot run: they fail, saying why, rather than
  # vanish from the list of tests.
  foreach(check LayersIncludeOnlyBelow LayerCheckFindsUpwardIncludes)
    add_test(NAME ${check} COMMAND ${CMAKE_COMMAND} -E echo "Python 3 was not found: the layer check cannot run (tools/deps.sh installs it)")
    set_tests_properties(${check} PROPERTIES FAIL_REGULAR_EXPRESSION "Python 3 was not found")
  endforeach()
endif()

add_executable(system_alone ${CMAKE_CURRENT_LIST_DIR}/alone/system_alone.cpp)
target_link_libraries(system_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,gamesystem>" platform)
set_target_properties(system_alone PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testhelpers)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/layers_alone)
add_test(NAME SystemLinksAndRunsAlone COMMAND system_alone WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/layers_alone)
set_tests_properties(SystemLinksAndRunsAlone PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;LSAN_OPTIONS=suppressions=${LSAN_SUPPRESSIONS}")

add_executable(engine_alone ${CMAKE_CURRENT_LIST_DIR}/alone/engine_alone.cpp)
target_link_libraries(engine_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,engine>" gamesystem platform)
set_target_properties(engine_alone PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testhelpers)
add_test(NAME EngineLinksAndRunsAlone COMMAND engine_alone WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/layers_alone)
set_tests_properties(EngineLinksAndRunsAlone PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;LSAN_OPTIONS=suppressions=${LSAN_SUPPRESSIONS}")
