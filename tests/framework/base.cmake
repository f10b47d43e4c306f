zur_add_gtest(test_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_records.cpp LIBS zur_base)
zur_add_gtest(test_zur_path SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_zur_path.cpp LIBS zur_base)
zur_add_gtest(test_libuv_socket SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_libuv_socket.cpp
  LIBS zur_base zur_testlog)
zur_add_gtest(test_socket_multicast SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_socket_multicast.cpp
  LIBS zur_base zur_testlog NAMESPACE)
zur_add_gtest(test_socket_write SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_socket_write.cpp LIBS zur_base zur_testlog)
zur_add_gtest(test_cred_mask SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cred_mask.cpp LIBS zur_base)
zur_add_gtest(test_mm SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mm.cpp LIBS zur_base)
zur_add_gtest(test_mm_threads SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mm_threads.cpp LIBS zur_base LABELS tsan)

# The Python wire library against the C++ record definitions.
add_executable(zurwire_peer ${CMAKE_CURRENT_LIST_DIR}/zurwire_peer.cpp)
target_link_libraries(zurwire_peer PRIVATE zur_base)
set_target_properties(zurwire_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
zur_add_pytest(test_zurwire SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_zurwire.py ARGS $<TARGET_FILE:zurwire_peer>)
zur_add_pytest(test_nsrun SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_nsrun.py NAMESPACE)
zur_add_pytest(test_nsrun_keep SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_nsrun_keep.py)
zur_add_fuzzer(fuzz_cred_mask SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_cred_mask.cpp LIBS zur_base
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_cred_mask)
