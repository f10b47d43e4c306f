# Tests of the depacketisers and parameter-set parsers.
set(DEPACK_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
# The test frame sink and replay loader go into each program as sources: the
# depacketisers call the sink, the sink's replay calls the depacketisers.
set(DEPACK_TEST_SINK ${DEPACK_TEST_DIR}/depack_sink.cpp)

zur_add_gtest(test_rtspc_sps
  SOURCES ${DEPACK_TEST_DIR}/test_sps.cpp
  LIBS zur_rtspc_depack zur_testlog)
target_compile_definitions(test_rtspc_sps PRIVATE DEPACK_FIXTURE_DIR="${DEPACK_TEST_DIR}/fixtures")

zur_add_gtest(test_rtspc_depack_replay
  SOURCES ${DEPACK_TEST_DIR}/test_depack_replay.cpp ${DEPACK_TEST_SINK}
  LIBS zur_rtspc_depack zur_testlog)
target_compile_definitions(test_rtspc_depack_replay PRIVATE DEPACK_FIXTURE_DIR="${DEPACK_TEST_DIR}/fixtures")

zur_add_gtest(test_rtspc_depack_cases
  SOURCES ${DEPACK_TEST_DIR}/test_depack_cases.cpp ${DEPACK_TEST_SINK}
  LIBS zur_rtspc_depack zur_testlog)
