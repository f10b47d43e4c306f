zur_add_gtest(test_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_records.cpp LIBS zur_base)
zur_add_gtest(test_zur_path SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_zur_path.cpp LIBS zur_base)
