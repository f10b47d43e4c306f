# Tests of the RTSP client engine (zur_rtspc): units in-process, rtspc_probe
# against gst-rtsp-server and against a scripted Python camera, multicast in
# a private network namespace, and a fuzz target for the RTSP connection.
set(ENGINE_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/engine)

foreach(codec h264 h265 jpeg mpeg4)
  zur_add_pytest(test_rtspc_gst_${codec}
    SCRIPT ${ENGINE_TEST_DIR}/test_rtspc_gst.py ARGS ${codec}
    DEPENDS rtspc_probe TIMEOUT 240)
endforeach()

# The scripted camera's cases, one test each so that they run side by side.
foreach(case split_replies_with_bodies_on_401 challenge_orders refused_credentials_need_auth
             silent_camera_times_out camera_that_stops_sending_is_ended
             stray_messages_between_interleaved_packets datagrams_from_another_address_are_ignored
             receiver_reports_and_keep_alive refused_setup_stops_the_session refused_play_stops_the_session
             login_holds_over_keep_alives)
  zur_add_pytest(test_rtspc_fixture_${case}
    SCRIPT ${ENGINE_TEST_DIR}/test_rtspc_fixture.py ARGS Fixture.test_${case}
    DEPENDS rtspc_probe TIMEOUT 180)
endforeach()

zur_add_gtest(test_rtspc_engine
  SOURCES ${ENGINE_TEST_DIR}/test_rtspc_engine.cpp
  LIBS zur_testlog zur_rtspc)

zur_add_gtest(test_rtspc_backchannel
  SOURCES ${ENGINE_TEST_DIR}/test_rtspc_backchannel.cpp
  LIBS zur_testlog zur_rtspc)
target_include_directories(test_rtspc_backchannel PRIVATE ${CMAKE_SOURCE_DIR}/tests/framework)

zur_add_fuzzer(fuzz_rtspc_session
  SOURCES ${ENGINE_TEST_DIR}/fuzz_rtspc_session.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzz_rtspc_quiet.cpp
  LIBS zur_rtspc
  CORPUS ${ENGINE_TEST_DIR}/corpus/fuzz_rtspc_session)

zur_add_pytest(test_rtspc_multicast
  SCRIPT ${ENGINE_TEST_DIR}/test_rtspc_multicast.py NAMESPACE
  DEPENDS rtspc_probe TIMEOUT 120)
