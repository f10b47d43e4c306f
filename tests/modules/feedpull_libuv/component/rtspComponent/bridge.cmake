# Tests of the RTSP bridge (zur_lumbra): in-process with the real loop and
# passed sockets.
zur_add_gtest(test_lumbra
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_lumbra.cpp
  LIBS zur_handover_testutil zur_testlog zur_feedpull)

# Through the real mod_feedpull with gst-rtsp-server sources; one hand-over
# goes through node and the real sockferry addon.
find_program(ZUR_NODE node)
zur_add_pytest(test_lumbra_e2e SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_lumbra_e2e.py TIMEOUT 150
  DEPENDS mod_feedpull main_standin vorx sockferry)
set_property(TEST test_lumbra_e2e APPEND PROPERTY ENVIRONMENT
  "SOCKFERRY_ADDON=$<TARGET_FILE:sockferry>" "ZUR_NODE=${ZUR_NODE}")
