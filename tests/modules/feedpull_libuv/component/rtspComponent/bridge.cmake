# Tests of the RTSP bridge (zur_lumbra): in-process with the real loop and
# passed sockets.
zur_add_gtest(test_lumbra
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_lumbra.cpp
  LIBS zur_handover_testutil zur_testlog zur_feedpull)
