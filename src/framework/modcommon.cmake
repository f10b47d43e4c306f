# zur_modcommon: what every module process is built on: start-up and the loop,
# command rings, event slots, plug-ins, the bus client, debug logging, the
# shared-memory segments, and the framework's clock (zur_clock.h).
#
# mod_dbglog.cpp holds only __sendDbgLog. Nothing else in the library needs
# it, so the bus daemon and the tests, which bring their own definition, can
# link this library (for the clock, say) without pulling it in: list their own
# logging library before this one.
set(_mc ${CMAKE_CURRENT_LIST_DIR})
# What the thread build (modcommon_thread.cmake) compiles too.
set(ZUR_MODCOMMON_SHARED_SOURCES
  ${_mc}/zur_clock.cpp
  ${_mc}/mod_record.cpp
  ${_mc}/mod_options.cpp
  ${_mc}/mod_startup.cpp
  ${_mc}/mod_ring.cpp
  ${_mc}/mod_event.cpp
  ${_mc}/mod_diag.cpp
  ${_mc}/mod_dbglog.cpp
  ${_mc}/vorx_frame.cpp
  ${_mc}/mod_signal.cpp
  ${_mc}/mod_siglock.cpp
  ${_mc}/mod_shm.cpp
  ${_mc}/mod_dl.cpp
  ${_mc}/mod_zkr.cpp
)
add_library(zur_modcommon STATIC
  ${ZUR_MODCOMMON_SHARED_SOURCES}
  ${_mc}/mod_vorx.cpp
  ${_mc}/mod_common.cpp
)
target_include_directories(zur_modcommon PUBLIC ${CMAKE_SOURCE_DIR}/include_libuv ${_mc})
target_link_libraries(zur_modcommon PUBLIC zur_helpers zur_base ${CMAKE_DL_LIBS})
