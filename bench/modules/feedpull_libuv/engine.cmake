# CPU cost of ingesting a 1080p H.264 stream with rtspc_probe, beside ffmpeg
# and GStreamer on the same source. Run by hand:
#   cmake --build build --target bench_rtspc_ingest
# or bench/modules/feedpull_libuv/bench_rtspc_ingest.py --bin build/bin [--seconds N] [--streams N]
add_custom_target(bench_rtspc_ingest
  COMMAND ${ZUR_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/bench_rtspc_ingest.py --bin $<TARGET_FILE_DIR:rtspc_probe>
  DEPENDS rtspc_probe
  USES_TERMINAL)
