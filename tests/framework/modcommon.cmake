# Tests of zur_modcommon. The unit tests bring the test logging target, which
# must come before the library so the module's own __sendDbgLog stays out.
set(_mct ${CMAKE_CURRENT_LIST_DIR})
zur_add_gtest(test_modcommon_units SOURCES ${_mct}/test_modcommon_units.cpp LIBS zur_testlog zur_modcommon
  LABELS tsan)
zur_add_fuzzer(fuzz_vorx_frames SOURCES ${_mct}/fuzz_vorx_frames.cpp LIBS zur_modcommon
  CORPUS ${_mct}/corpus/fuzz_vorx_frames)
# The example module as a child process against the Python fakes.
zur_add_pytest(test_modcommon SCRIPT ${_mct}/test_modcommon.py TIMEOUT 240)
# mod_init in the test process itself (one start-up per process).
zur_add_gtest(test_modcommon_init SOURCES ${_mct}/test_modcommon_init.cpp LIBS zur_modcommon)
