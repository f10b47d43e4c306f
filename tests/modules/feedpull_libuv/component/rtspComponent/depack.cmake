# Tests of the depacketisers and parameter-set parsers.
set(DEPACK_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})

zur_add_gtest(test_rtspc_sps
  SOURCES ${DEPACK_TEST_DIR}/test_sps.cpp
  LIBS zur_rtspc_depack zur_testlog)
target_compile_definitions(test_rtspc_sps PRIVATE DEPACK_FIXTURE_DIR="${DEPACK_TEST_DIR}/fixtures")
