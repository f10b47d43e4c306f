# Tests of zur_modcommon. The unit tests bring the test logging target, which
# must come before the library so the module's own __sendDbgLog stays out.
set(_mct ${CMAKE_CURRENT_LIST_DIR})
zur_add_gtest(test_modcommon_units SOURCES ${_mct}/test_modcommon_units.cpp LIBS zur_testlog zur_modcommon)
