# Tests of zur_modcommon_thread. The unit tests bring the test logging target
# first, like those of zur_modcommon.
set(_mctt ${CMAKE_CURRENT_LIST_DIR})
zur_add_gtest(test_modcommon_thread_units SOURCES ${_mctt}/test_modcommon_thread_units.cpp
  LIBS zur_testlog zur_modcommon_thread LABELS tsan)
zur_add_fuzzer(fuzz_vorx_thread_recv SOURCES ${_mctt}/fuzz_vorx_thread_recv.cpp LIBS zur_modcommon_thread
  CORPUS ${_mctt}/corpus/fuzz_vorx_thread_recv)
# mod_example_thread as a child process against the Python fakes, in three
# parts that run side by side.
foreach(part "bus:StartUp NoDaemon ReceiveLoop Signals BlockedSender" "log:LogTransport" "timing:Watchdog Periods")
  string(REPLACE ":" ";" part "${part}")
  list(GET part 0 name)
  list(GET part 1 classes)
  separate_arguments(classes)
  zur_add_pytest(test_modcommon_thread_${name} SCRIPT ${_mctt}/test_modcommon_thread.py ARGS ${classes}
    TIMEOUT 240 DEPENDS mod_example_thread LABELS tsan)
endforeach()
# With the real bus daemon; the many-threads case also in the TSan pass.
zur_add_pytest(test_modcommon_thread_vorx SCRIPT ${_mctt}/test_modcommon_thread_vorx.py
  ARGS WithVorx.test_registration_then_restart_notice WithVorx.test_daemon_killed_and_started_again
  TIMEOUT 240 DEPENDS mod_example_thread vorx)
zur_add_pytest(test_modcommon_thread_vorx_stress SCRIPT ${_mctt}/test_modcommon_thread_vorx.py
  ARGS WithVorx.test_eight_threads_every_frame_whole_and_in_order
  TIMEOUT 240 DEPENDS mod_example_thread vorx LABELS tsan)
# The load-test modes against the fake daemon and through vorx -r.
zur_add_pytest(test_modcommon_thread_loadtest SCRIPT ${_mctt}/test_modcommon_thread_loadtest.py
  TIMEOUT 240 DEPENDS mod_example_thread vorx)
