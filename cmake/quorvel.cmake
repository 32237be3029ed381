# Build helpers shared by every module.
include(GoogleTest)

set(QV_NPM_DIR ${CMAKE_SOURCE_DIR}/third_party/npm/node_modules)

# Warnings as errors for our own code only.
set(QV_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
if(QV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QV_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  # Coverage for the fuzzer and the sanitizers in every library; the warnings
  # gate is the default (gcc) build's job.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  list(REMOVE_ITEM QV_WARNINGS -Werror)
endif()
# Numbers that must come out bit for bit the same everywhere: no contraction, no fast-math.
set(QV_EXACT_FP -ffp-contract=off -fno-fast-math)

# qv_subdirs(dir...): add the folders that exist and that QV_ONLY lets through.
function(qv_subdirs)
  file(RELATIVE_PATH here ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(d ${ARGN})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      continue()
    endif()
    if(here STREQUAL "")
      set(path ${d})
    else()
      set(path ${here}/${d})
    endif()
    set(take FALSE)
    if(NOT QV_ONLY)
      set(take TRUE)
    endif()
    foreach(only ${QV_ONLY})
      string(FIND "${path}/" "${only}/" a)
      string(FIND "${only}/" "${path}/" b)
      if(a EQUAL 0 OR b EQUAL 0)
        set(take TRUE)
      endif()
    endforeach()
    if(take)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()

# qv_library(name SOURCES ... [LIBS ...] [EXACT_FP]): a static module library.
function(qv_library name)
  cmake_parse_arguments(A "EXACT_FP" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/engine ${CMAKE_BINARY_DIR}/engine)
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  if(A_EXACT_FP)
    target_compile_options(${name} PRIVATE ${QV_EXACT_FP})
  endif()
  target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# qv_test(name SOURCES ... [LIBS ...] [EXACT_FP]): a GoogleTest program run by CTest.
function(qv_test name)
  cmake_parse_arguments(A "EXACT_FP" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  if(A_EXACT_FP)
    target_compile_options(${name} PRIVATE ${QV_EXACT_FP})
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QV_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg")
endfunction()

# qv_benchmark(name SOURCES ... [LIBS ...] [OWN_MAIN]): a Google Benchmark program (not run by
# CTest). OWN_MAIN: the program has its own main().
function(qv_benchmark name)
  if(NOT QV_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(A "OWN_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  if(A_OWN_MAIN)
    target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
  else()
    target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark_main Threads::Threads)
  endif()
endfunction()

# qv_fuzz(name SOURCES ... SEEDS dir [LIBS ...]): a libFuzzer program over one
# reader of outside input, with its seed corpus folder. Built only with QV_FUZZ.
function(qv_fuzz name)
  if(NOT QV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "SEEDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY QV_FUZZ_LINES "${name} $<TARGET_FILE:${name}> ${CMAKE_CURRENT_SOURCE_DIR}/${A_SEEDS}")
  set_property(GLOBAL APPEND PROPERTY QV_FUZZ_TARGETS ${name})
endfunction()

# Writes fuzz_targets.txt (name, program, seed folder per line) and the
# qv_fuzz_all target that builds them all.
function(qv_fuzz_list)
  if(NOT QV_FUZZ)
    return()
  endif()
  get_property(lines GLOBAL PROPERTY QV_FUZZ_LINES)
  get_property(targets GLOBAL PROPERTY QV_FUZZ_TARGETS)
  list(JOIN lines "\n" text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets.txt CONTENT "${text}\n")
  add_custom_target(qv_fuzz_all DEPENDS ${targets})
endfunction()
include(shaders)
