# zur_lumbra: the RTSP bridge: sessions over handed-over connections
# (comp_lumbra), the hand-over socket, settings and input set-up (lumbra_main).
# It fills the module's input table, so it and zur_feedpull link each other.
add_library(zur_lumbra STATIC
  ${CMAKE_CURRENT_LIST_DIR}/comp_lumbra.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lumbra_main.cpp
)
target_include_directories(zur_lumbra PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zur_lumbra PUBLIC zur_rtspc zur_feedpull)
