# Tests of the RTSP client's text layer (zur_rtspc_text).
set(RTSPC_TEXT_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})

foreach(t url sdp request response)
  zur_add_gtest(test_rtspc_${t}
    SOURCES ${RTSPC_TEXT_TEST_DIR}/test_rtspc_${t}.cpp
    LIBS zur_rtspc_text zur_testlog)
  target_compile_definitions(test_rtspc_${t} PRIVATE RTSPC_FIXTURE_DIR="${RTSPC_TEXT_TEST_DIR}/fixtures")
  # The socket layer's test helpers (loop running, loopback peers).
  target_include_directories(test_rtspc_${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/framework)
endforeach()
