# zur_rtspc: the RTSP client's session engine, media transports, RTCP
# receiver reports, presentation times and the facade with its frame sink
# (which writes into the ingest module's frame ring, zur_feedpull_shm).
add_library(zur_rtspc STATIC
  ${CMAKE_CURRENT_LIST_DIR}/rtspc_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtspc_transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtspc_ptime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtspc_backchannel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comp_rtspc.cpp
)
target_include_directories(zur_rtspc PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zur_rtspc PUBLIC zur_rtspc_depack zur_rtspc_text zur_feedpull_shm zur_modcommon)
# The depacketisers deliver into the sink and read presentation times, both
# defined here: the two static libraries depend on each other, which CMake
# resolves by repeating them on the link line.
target_link_libraries(zur_rtspc_depack INTERFACE zur_rtspc)

# rtspc_probe: one camera stream through the facade into raw frame files.
add_executable(rtspc_probe ${CMAKE_CURRENT_LIST_DIR}/rtspc_probe.cpp)
target_link_libraries(rtspc_probe PRIVATE zur_rtspc)
