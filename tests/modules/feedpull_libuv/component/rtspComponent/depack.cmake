# Tests of the depacketisers and parameter-set parsers.
set(DEPACK_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
# The test frame sink and replay loader go into each program as sources: the
# depacketisers call the sink, the sink's replay calls the depacketisers.
set(DEPACK_TEST_SINK ${DEPACK_TEST_DIR}/depack_sink.cpp)

zur_add_gtest(test_rtspc_sps
  SOURCES ${DEPACK_TEST_DIR}/test_sps.cpp
  LIBS zur_rtspc_depack zur_testlog)
target_compile_definitions(test_rtspc_sps PRIVATE DEPACK_FIXTURE_DIR="${DEPACK_TEST_DIR}/fixtures/sps")

zur_add_gtest(test_rtspc_depack_replay
  SOURCES ${DEPACK_TEST_DIR}/test_depack_replay.cpp ${DEPACK_TEST_SINK}
  LIBS zur_rtspc_depack zur_testlog)
target_compile_definitions(test_rtspc_depack_replay PRIVATE DEPACK_FIXTURE_DIR="${DEPACK_TEST_DIR}/fixtures/rtp")

zur_add_gtest(test_rtspc_depack_cases
  SOURCES ${DEPACK_TEST_DIR}/test_depack_cases.cpp ${DEPACK_TEST_SINK}
  LIBS zur_rtspc_depack zur_testlog)

# libFuzzer targets: one per depacketiser and per SPS walker. The depacketiser
# targets use the test sink (kept frames) and a silent logging target.
foreach(codec h264 h265 jpeg mpeg4 audio)
  set(enc_h264 0)
  set(enc_jpeg 1)
  set(enc_mpeg4 2)
  set(enc_h265 3)
  set(enc_audio 0)
  zur_add_fuzzer(fuzz_depack_${codec}
    SOURCES ${DEPACK_TEST_DIR}/fuzz_depack.cpp ${DEPACK_TEST_SINK} ${DEPACK_TEST_DIR}/fuzz_rtspc_quiet.cpp
    LIBS zur_rtspc_depack
    CORPUS ${DEPACK_TEST_DIR}/corpus/fuzz_depack_${codec})
  target_compile_definitions(fuzz_depack_${codec} PRIVATE FUZZ_ENCODE_TYPE=${enc_${codec}}
    FUZZ_AUDIO=$<STREQUAL:${codec},audio>)
endforeach()
foreach(codec h264 h265)
  zur_add_fuzzer(fuzz_sps_${codec}
    SOURCES ${DEPACK_TEST_DIR}/fuzz_sps.cpp ${DEPACK_TEST_DIR}/fuzz_rtspc_quiet.cpp
    LIBS zur_rtspc_depack
    CORPUS ${DEPACK_TEST_DIR}/corpus/fuzz_sps_${codec})
  if(codec STREQUAL "h265")
    target_compile_definitions(fuzz_sps_${codec} PRIVATE FUZZ_SPS_H265=1)
  endif()
endforeach()
