# Tests of zur_helpers: AVL tree, Base64, XML helpers, JSON token copy, device description.
zur_add_gtest(test_avltree SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_avltree.cpp LIBS zur_helpers)
zur_add_gtest(test_base64 SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_base64.cpp LIBS zur_helpers)
zur_add_gtest(test_ixml_func SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ixml_func.cpp LIBS zur_helpers zur_testlog)
zur_add_gtest(test_jsmn_func SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_jsmn_func.cpp LIBS zur_helpers)
zur_add_gtest(test_device_info SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_device_info.cpp LIBS zur_helpers zur_testlog)

# Fuzz targets (seed corpus in corpus/<name>/); each brings a silent logger.
zur_add_fuzzer(fuzz_jsmn_get_token SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_jsmn_get_token.cpp LIBS zur_helpers)
zur_add_fuzzer(fuzz_device_info SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_device_info.cpp LIBS zur_helpers)
