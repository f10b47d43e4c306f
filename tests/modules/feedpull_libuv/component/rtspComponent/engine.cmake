# Tests of the RTSP client engine (zur_rtspc): units in-process, rtspc_probe
# against gst-rtsp-server and against a scripted Python camera, multicast in
# a private network namespace, and a fuzz target for the RTSP connection.
set(ENGINE_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/engine)

foreach(codec h264 h265 jpeg mpeg4)
  zur_add_pytest(test_rtspc_gst_${codec}
    SCRIPT ${ENGINE_TEST_DIR}/test_rtspc_gst.py ARGS ${codec}
    DEPENDS rtspc_probe TIMEOUT 240)
endforeach()
