# zur_helpers: AVL tree, Base64, XML helpers, JSON token copy and escaping, the device
# description reader. Logging stays undefined here (each program brings one).

# Debian's libupnp-dev ships libixml without a .pc of its own: libupnp.pc
# gives the include folder (and -lupnp -lixml), of which only ixml is linked.
pkg_check_modules(UPNP REQUIRED libupnp)
find_library(ZUR_IXML_LIBRARY NAMES ixml HINTS ${UPNP_LIBRARY_DIRS} REQUIRED)
if(NOT TARGET zur_ixml)
  add_library(zur_ixml INTERFACE)
  target_include_directories(zur_ixml INTERFACE ${UPNP_INCLUDE_DIRS})
  target_compile_options(zur_ixml INTERFACE ${UPNP_CFLAGS_OTHER})
  target_link_libraries(zur_ixml INTERFACE ${ZUR_IXML_LIBRARY} Threads::Threads)
endif()

# jsmn is header-only; its implementation is compiled once, in jsmn_func.cpp.
find_path(ZUR_JSMN_INCLUDE_DIR jsmn.h REQUIRED)

add_library(zur_helpers STATIC
  ${CMAKE_CURRENT_LIST_DIR}/avltree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ixml_func.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jsmn_func.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_escape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_info.cpp
)
target_include_directories(zur_helpers PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${ZUR_JSMN_INCLUDE_DIR})
target_link_libraries(zur_helpers PUBLIC zur_base zur_ixml)
