# The fuzzing build (GAME_FUZZ=ON), in a build folder of its own and with clang:
#   cmake -S . -B build-fuzz -DGAME_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
# Read after every other target is defined. Everything is compiled with coverage
# for libFuzzer and both sanitizers; only the harnesses of tests/fuzz, their seed
# corpora and what they link belong to the default build.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "GAME_FUZZ needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()
if(GAME_SANITIZE)
  message(FATAL_ERROR "GAME_FUZZ brings its own sanitizers: leave GAME_SANITIZE off")
endif()

# -O1, as fuzzing builds usually are: every check is made, and the game
# compiles a tenth to a third faster than at -O2.
set(GAME_FUZZ_COMPILE -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g1)
set(GAME_FUZZ_LINK -fsanitize=address,undefined)

function(game_fuzz_targets folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
      target_compile_options(${target} PRIVATE ${GAME_FUZZ_COMPILE})
      target_link_options(${target} PRIVATE ${GAME_FUZZ_LINK})
    endif()
    set_property(TARGET ${target} PROPERTY EXCLUDE_FROM_ALL ON)
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(sub ${folders})
    game_fuzz_targets(${sub})
  endforeach()
endfunction()
game_fuzz_targets(${CMAKE_SOURCE_DIR})

# No harness draws a frame: the rasteriser and the presenter are built plain, in seconds.
file(GLOB_RECURSE drawing ${CMAKE_SOURCE_DIR}/platform/*.cpp)
list(FILTER drawing INCLUDE REGEX "/platform/(raster|present)")
# The row kernels and the triangle walk too, which CMakeLists.txt writes into the
# build folder (instrumented, they were half of this build's compile).
list(APPEND drawing ${RASTER_KERNELS})
set_source_files_properties(${drawing} DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTIES COMPILE_OPTIONS "-O1;-g0;-fno-sanitize=all")

# The data writers only make the harnesses' fixtures and seeds, which the
# sanitizer build's tests check: built plain too (a fifth of this build's
# compile otherwise), and their paths add nothing to what the fuzzer sees.
set_source_files_properties(${DATAKIT_SOURCES} DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTIES COMPILE_OPTIONS "-O1;-g0;-fno-sanitize=all")

add_compile_options(${GAME_FUZZ_COMPILE})
add_link_options(${GAME_FUZZ_LINK})
add_subdirectory(tests/fuzz)
