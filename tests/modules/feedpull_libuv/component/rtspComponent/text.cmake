# Tests of the RTSP client's text layer (zur_rtspc_text).
zur_add_gtest(test_rtspc_url
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_rtspc_url.cpp
  LIBS zur_rtspc_text zur_testlog)
