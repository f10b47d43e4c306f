# zur_feedpull_msg: the module's bus catalogue and payload records, for the
# modules that read them (the RTSP server and camera-control modules).
add_library(zur_feedpull_msg INTERFACE)
target_include_directories(zur_feedpull_msg INTERFACE ${CMAKE_CURRENT_LIST_DIR})

# zur_feedpull: everything of mod_feedpull but its main, so the unit tests
# can drive the handler and the connection manager with fake clients.
add_library(zur_feedpull STATIC
  ${CMAKE_CURRENT_LIST_DIR}/mod_feedpull_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mod_so_feedpull.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mod_so_feedpull_conn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mod_so_feedpull_status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/feedpull_clients.cpp
  ${CMAKE_CURRENT_LIST_DIR}/feedpull_handover.cpp
)
target_include_directories(zur_feedpull PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zur_feedpull PUBLIC zur_feedpull_msg zur_rtspc zur_feedpull_http zur_feedpull_twa
  zur_feedpull_shm zur_modcommon)
# The hand-over components fill the input table and the module starts them.
target_link_libraries(zur_feedpull PUBLIC zur_lumbra zur_travik)

add_executable(mod_feedpull ${CMAKE_CURRENT_LIST_DIR}/mod_feedpull.cpp)
target_link_libraries(mod_feedpull PRIVATE zur_feedpull)
