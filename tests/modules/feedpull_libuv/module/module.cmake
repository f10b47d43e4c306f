# Tests of the module itself. The unit tests bring the test logging target
# before the module's libraries, so the framework's __sendDbgLog stays out.
set(_fm ${CMAKE_CURRENT_LIST_DIR})
add_library(zur_feedpull_fakes STATIC ${_fm}/feedpull_fakes.cpp)
target_link_libraries(zur_feedpull_fakes PUBLIC zur_testlog zur_feedpull GTest::gtest)

zur_add_gtest(test_feedpull_conn SOURCES ${_fm}/test_feedpull_conn.cpp LIBS zur_feedpull_fakes zur_testlog zur_feedpull)
zur_add_gtest(test_feedpull_msg SOURCES ${_fm}/test_feedpull_msg.cpp LIBS zur_feedpull_fakes zur_testlog zur_feedpull)

# End to end with vorx, main_standin and gst-rtsp-server cameras.
zur_add_pytest(test_feedpull_e2e SCRIPT ${_fm}/test_feedpull_e2e.py TIMEOUT 300
  DEPENDS mod_feedpull main_standin vorx mod_liveserve)

# The module's bus input on any bytes, against heap-record fakes.
zur_add_fuzzer(fuzz_feedpull_msg SOURCES ${_fm}/fuzz_feedpull_msg.cpp LIBS zur_feedpull
  CORPUS ${_fm}/corpus/fuzz_feedpull_msg)

# The hand-over sources' shared test support, and the hand-over text.
add_library(zur_handover_testutil STATIC ${_fm}/handover_test_util.cpp)
target_link_libraries(zur_handover_testutil PUBLIC zur_testlog zur_feedpull zur_testsupport GTest::gtest)
target_include_directories(zur_handover_testutil PUBLIC ${_fm} PRIVATE ${CMAKE_SOURCE_DIR}/tests/framework)
zur_add_gtest(test_feedpull_handover SOURCES ${_fm}/test_feedpull_handover.cpp LIBS zur_testlog zur_feedpull)

# The three hand-over sources through mod_liveserve to ffmpeg.
zur_add_pytest(test_handover_play SCRIPT ${_fm}/test_handover_play.py TIMEOUT 150
  DEPENDS mod_feedpull main_standin vorx mod_liveserve)

# The hand-over text on any bytes.
zur_add_fuzzer(fuzz_feedpull_handover
  SOURCES ${_fm}/fuzz_feedpull_handover.cpp
          ${CMAKE_SOURCE_DIR}/tests/modules/feedpull_libuv/component/rtspComponent/fuzz_rtspc_quiet.cpp
  LIBS zur_feedpull CORPUS ${_fm}/corpus/fuzz_feedpull_handover)
