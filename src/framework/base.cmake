# zur_base: what every process links, the bus daemon included.
add_library(zur_base STATIC
  ${CMAKE_CURRENT_LIST_DIR}/zur_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/libuv_socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zur_exit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cred_mask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sigpipe_note.cpp
)
target_include_directories(zur_base PUBLIC
  ${CMAKE_SOURCE_DIR}/include_libuv
  ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zur_base PUBLIC PkgConfig::UV Threads::Threads)
