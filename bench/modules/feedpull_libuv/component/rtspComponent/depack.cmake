# bench_rtspc_depack: packets and bytes per second through the RTP header
# parse and the H.264 / H.265 depacketisers for 1080p replays. A program run
# by hand, never by ctest:  build/bench/bench_rtspc_depack
if(benchmark_FOUND)
  add_executable(bench_rtspc_depack ${CMAKE_CURRENT_LIST_DIR}/bench_depack.cpp)
  target_link_libraries(bench_rtspc_depack PRIVATE zur_rtspc_depack benchmark::benchmark)
  set_target_properties(bench_rtspc_depack PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  target_compile_definitions(bench_rtspc_depack PRIVATE
    DEPACK_RECORDER="${CMAKE_SOURCE_DIR}/tests/modules/feedpull_libuv/component/rtspComponent/fixtures/rtp/record_rtp_fixtures.py"
    DEPACK_BENCH_DATA="${CMAKE_BINARY_DIR}/bench_data/rtspc_depack")
endif()
