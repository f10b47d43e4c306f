zur_add_gtest(test_feedpull_shm
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_feedpull_shm.cpp
  LIBS zur_testlog zur_feedpull_shm)
