# zur_rtspc_depack: RTP header parse, the depacketisers (one file per payload
# format behind the dispatch table of media_rtp) and the parameter-set parsers.
add_library(zur_rtspc_depack STATIC
  ${CMAKE_CURRENT_LIST_DIR}/media_rtp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_nal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_h264.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_h265.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_jpeg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_mpeg4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/g711.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sps_h264.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sps_h265.cpp
)
target_include_directories(zur_rtspc_depack PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# The records (librtspc.h) come with the text layer; the frame sink and the
# presentation time with the session engine, which the program links.
target_link_libraries(zur_rtspc_depack PUBLIC zur_rtspc_text zur_base)
