# zur_rtspc_depack: RTP header parse, the depacketisers (one file per payload
# format behind the dispatch table of media_rtp) and the parameter-set parsers.
add_library(zur_rtspc_depack STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sps_h264.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sps_h265.cpp
)
target_include_directories(zur_rtspc_depack PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zur_rtspc_depack PUBLIC zur_base)
