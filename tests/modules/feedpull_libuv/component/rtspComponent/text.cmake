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

# The text layer against gst-rtsp-server and VLC, through a blocking test client.
add_executable(rtspc_text_client ${RTSPC_TEXT_TEST_DIR}/rtspc_text_client.cpp)
target_link_libraries(rtspc_text_client PRIVATE zur_rtspc_text zur_testlog)
set_target_properties(rtspc_text_client PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
zur_add_pytest(test_rtspc_text_live SCRIPT ${RTSPC_TEXT_TEST_DIR}/test_rtspc_text_live.py
  ARGS $<TARGET_FILE:rtspc_text_client> TIMEOUT 240)

# Parsers of camera input: the reply heads and the SDP.
foreach(f response sdp)
  zur_add_fuzzer(fuzz_rtspc_${f}
    SOURCES ${RTSPC_TEXT_TEST_DIR}/fuzz_rtspc_${f}.cpp ${RTSPC_TEXT_TEST_DIR}/fuzz_rtspc_quiet.cpp
    LIBS zur_rtspc_text)
endforeach()
