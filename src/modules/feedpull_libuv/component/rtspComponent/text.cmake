# zur_rtspc_text: the client records, URL parsing, request texts, response
# parsing, Basic and Digest credentials, the SDP parser and media selection.
pkg_check_modules(MD REQUIRED IMPORTED_TARGET libmd)

add_library(zur_rtspc_text STATIC
  ${CMAKE_CURRENT_LIST_DIR}/rtsp_url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtsp_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtsp_response.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtsp_auth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtsp_sdp.cpp
)
target_include_directories(zur_rtspc_text PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zur_rtspc_text PUBLIC zur_base zur_helpers PkgConfig::MD)
