# zur_feedpull_shm: the frame ring of the stream client area, the frame-sink
# steps every client shares, and the module's bounded bus send.
add_library(zur_feedpull_shm STATIC ${CMAKE_CURRENT_LIST_DIR}/feedpull_shm.cpp)
target_include_directories(zur_feedpull_shm PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zur_feedpull_shm PUBLIC zur_modcommon)
