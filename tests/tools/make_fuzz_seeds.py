#!/usr/bin/python3
"""Writes the seed corpora of the recorded-data tools' fuzz targets from the
test-data generator (run by hand after the generator changes):
    tests/tools/make_fuzz_seeds.py"""

import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "support"))
import recdata_damage  # noqa: E402

FOLDERS = {"fuzz_frame_walk": "salvage2", "fuzz_minimap_read": "salvage2",
           "fuzz_tool_summary": "tool", "fuzz_tool_info": "tool"}

for target, seeds in recdata_damage.fuzz_seeds().items():
    folder = os.path.join(here, FOLDERS[target], "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    print(target, len(seeds))
