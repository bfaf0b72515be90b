#!/usr/bin/env python3
"""Runs the conversion benchmarks, interleaved so that machine noise falls
on all of them alike, and prints the minimum time of each with its ratio to
the peers named in PEERS. A peer is an implementation of the same
conversion ("libyuv"), or another conversion's ("RGB2YV12/ours")."""
import json
import subprocess
import sys

PEERS = [
    ("I420ToRGB32", ["libyuv", "memcpy"]),
    ("I420ToRGB24", ["libyuv", "memcpy"]),
    ("I420ToYUY2", ["libyuv", "memcpy"]),
    ("I420ToRGB565", ["libswscale", "libyuv"]),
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
    command = [sys.argv[1], "--benchmark_format=json", "--benchmark_enable_random_interleaving=true",
               "--benchmark_repetitions=9", "--benchmark_min_time=0.1"]
    command += sys.argv[2:]
    result = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)
    times = {}
    for entry in result["benchmarks"]:
        if entry.get("aggregate_name") == "min":
            times[entry["run_name"].split("/repeats:")[0]] = entry["real_time"]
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
