# zur_modcommon_thread: the thread build of the module framework, for modules
# that call blocking APIs (the camera-control module). Links instead of
# zur_modcommon, never beside it. It compiles the event-loop build's shared
# files again with ZUR_MODCOMMON_THREAD, which every target linking it gets
# too, so that all of them see the same module record. Only the loop, the bus
# client, the task threads and the load-test modes are its own.
set(_mct ${CMAKE_CURRENT_LIST_DIR})
add_library(zur_modcommon_thread STATIC
  ${ZUR_MODCOMMON_SHARED_SOURCES}
  ${_mct}/mod_thread_vorx.cpp
  ${_mct}/mod_thread_main.cpp
  ${_mct}/mod_thread_task.cpp
  ${_mct}/mod_benchmark.cpp
)
target_compile_definitions(zur_modcommon_thread PUBLIC ZUR_MODCOMMON_THREAD)
target_include_directories(zur_modcommon_thread PUBLIC ${CMAKE_SOURCE_DIR}/include_libuv ${_mct})
target_link_libraries(zur_modcommon_thread PUBLIC zur_helpers zur_base Threads::Threads ${CMAKE_DL_LIBS})
