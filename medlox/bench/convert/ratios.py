#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Runs the conversion benchmarks, interleaved so that machine noise falls
on all of them alike, and prints the minimum time of each with its ratio to
the peers named in PEERS. A peer is an implementation of the same
conversion ("libyuv"), or another conversion's ("RGB2YV12/ours")."""
import json
import os
import subprocess
import sys

PEERS = [
    ("I420ToRGB32", ["libyuv", "memcpy", "write", "pairs"]),
    ("I420ToRGB32Cold", ["libyuv", "write", "pairs"]),
    ("I420ToRGB24", ["libyuv", "memcpy", "pairs"]),
    ("I420ToRGB24Cold", ["libyuv", "pairs"]),
    ("I420ToYUY2", ["libyuv", "memcpy"]),
    ("I420ToRGB565", ["libswscale", "libyuv"]),
    ("I420ToRGB565Cold", ["libyuv"]),
    ("ConvertYV12", ["libyuv", "memcpy"]),
    ("ConvertNV12", ["libyuv", "memcpy"]),
    ("RGB2YUY2", ["libyuv"]),
    ("RGB2YUY2From24", ["RGB2YUY2/ours"]),
    ("RGB2YV12", ["libyuv"]),
    ("RGB2YV12From24", ["libyuv", "RGB2YV12/ours"]),
    ("ConvertYUY2", ["libyuv"]),
    ("ConvertUYVY", ["libyuv", "ConvertYUY2/ours"]),
    ("ConvertRGB555", ["libyuv", "I420ToRGB565/ours"]),
]


def main():
    # --statistic=median takes the median of the interleaved repetitions
    # instead of their minimum.
    statistic = "min"
    arguments = []
    for argument in sys.argv[2:]:
        if argument.startswith("--statistic="):
            statistic = argument.split("=", 1)[1]
        else:
            arguments.append(argument)
    command = [sys.argv[1], "--benchmark_format=json", "--benchmark_enable_random_interleaving=true",
               "--benchmark_repetitions=9", "--benchmark_min_time=0.1"]
    command += arguments
    load = os.getloadavg()
    result = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)
    times = {}
    for entry in result["benchmarks"]:
        if entry.get("aggregate_name") == statistic:
            times[entry["run_name"].split("/repeats:")[0]] = entry["real_time"]
    print(f"{statistic} of the repetitions; load average {load[0]:.1f} at the start, "
          f"{os.getloadavg()[0]:.1f} at the end")
    print()
    print("| conversion | size | ours (us) | peer | peer (us) | ours / peer |")
    print("|---|---|---|---|---|---|")
    for conversion, peers in PEERS:
        for size in ("1280x720", "1920x1080"):
            ours = times.get(f"{conversion}/ours/{size}")
            if ours is None:
                continue
            for peer in peers:
                key = peer if "/" in peer else f"{conversion}/{peer}"
                theirs = times.get(f"{key}/{size}")
                if theirs:
                    print(f"| {conversion} | {size} | {ours:.0f} | {peer} | {theirs:.0f} | {ours / theirs:.2f} |")


if __name__ == "__main__":
    main()
