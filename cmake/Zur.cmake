# Project-wide helpers for tests, fuzz targets and Python fixtures.

set(ZUR_PYTHON /usr/bin/python3 CACHE FILEPATH "Python with gi, used by every fixture")
set(ZUR_TEST_SUPPORT_DIR "${CMAKE_SOURCE_DIR}/tests/support")
# Every test runs under it: nothing a test starts outlives the test (see the script).
set(ZUR_REAP ${ZUR_PYTHON} ${ZUR_TEST_SUPPORT_DIR}/reap)

# Environment every test gets: where the built programs and the Python support live.
function(zur_test_environment test)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
    "ZUR_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    "ZUR_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "PYTHONPATH=${ZUR_TEST_SUPPORT_DIR}"
    "PYTHONDONTWRITEBYTECODE=1")
  # 77 = skipped (no namespaces allowed, a tool missing).
  set_property(TEST ${test} PROPERTY SKIP_RETURN_CODE 77)
endfunction()

# Targets the TSan pass of scripts/test builds: every test labelled tsan and
# what it runs (zur_add_pytest DEPENDS). Collected into zur_tsan_tests at the
# end of the top-level CMakeLists.txt.
function(zur_note_tsan labels)
  if("tsan" IN_LIST labels)
    set_property(GLOBAL APPEND PROPERTY ZUR_TSAN_TARGETS ${ARGN})
  endif()
endfunction()

function(zur_test_properties test timeout labels)
  if(labels)
    set_property(TEST ${test} PROPERTY LABELS ${labels})
  endif()
  if(timeout)
    set_property(TEST ${test} PROPERTY TIMEOUT ${timeout})
  else()
    set_property(TEST ${test} PROPERTY TIMEOUT 300)
  endif()
endfunction()

# zur_add_gtest(name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [NAMESPACE])
# NAMESPACE runs the test binary under tests/support/nsrun (see zur_add_pytest).
function(zur_add_gtest name)
  cmake_parse_arguments(A "NAMESPACE" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main zur_testsupport)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  if(A_NAMESPACE)
    add_test(NAME ${name} COMMAND ${ZUR_REAP} ${ZUR_TEST_SUPPORT_DIR}/nsrun $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${ZUR_REAP} $<TARGET_FILE:${name}>)
  endif()
  zur_test_environment(${name})
  zur_test_properties(${name} "${A_TIMEOUT}" "${A_LABELS}")
  zur_note_tsan("${A_LABELS}" ${name})
endfunction()

# zur_add_pytest(name SCRIPT file [ARGS ...] [LABELS ...] [TIMEOUT s] [DEPENDS targets...] [NAMESPACE])
# NAMESPACE runs the script inside private network/PID/IPC/mount namespaces.
# DEPENDS names the built programs the script starts (ARGS may also carry
# $<TARGET_FILE:...>); the TSan pass builds them for tests labelled tsan.
function(zur_add_pytest name)
  cmake_parse_arguments(A "NAMESPACE" "SCRIPT;TIMEOUT" "ARGS;LABELS;DEPENDS" ${ARGN})
  if(A_NAMESPACE)
    add_test(NAME ${name} COMMAND ${ZUR_REAP} ${ZUR_TEST_SUPPORT_DIR}/nsrun ${ZUR_PYTHON} ${A_SCRIPT} ${A_ARGS})
  else()
    add_test(NAME ${name} COMMAND ${ZUR_REAP} ${ZUR_PYTHON} ${A_SCRIPT} ${A_ARGS})
  endif()
  zur_test_environment(${name})
  zur_test_properties(${name} "${A_TIMEOUT}" "${A_LABELS}")
  if(A_DEPENDS)
    zur_note_tsan("${A_LABELS}" ${A_DEPENDS})
  endif()
endfunction()

# zur_add_fuzzer(name SOURCES ... LIBS ... [CORPUS dir])
# With ZUR_FUZZ the target is a libFuzzer binary. Without it the same
# LLVMFuzzerTestOneInput is linked to a small driver that replays the seed
# corpus, and that replay runs as an ordinary test so every target stays built
# and exercised.
function(zur_add_fuzzer name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
  if(ZUR_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE zur_fuzz_replay)
  endif()
  if(A_CORPUS)
    set(corpus "${A_CORPUS}")
  else()
    set(corpus "${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
  endif()
  if(ZUR_TESTS AND NOT ZUR_FUZZ)
    add_test(NAME ${name}_replay COMMAND ${name} ${corpus})
    zur_test_environment(${name}_replay)
    set_property(TEST ${name}_replay PROPERTY LABELS fuzz)
  endif()
endfunction()
