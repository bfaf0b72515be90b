#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""4K60 decoding on 1, 2 and 4 threads: medlox-play --threads N beside the
ffmpeg tool with -threads N, H.264 and HEVC Main 10, to YV12 and RGB32.

The ffmpeg tool also runs without a pixel format ("decode only": the
decoder's pictures go to the null output unconverted), the ceiling that
the decoder itself sets at that thread count.

Makes two 3840x2160 clips of 60 pictures a second with the ffmpeg tool
(libx264; libx265 at 10 bits) into MEDIA-FOLDER, once: later runs reuse
them. Each run with N threads is pinned with taskset to N cores of its own
(--cores, from the highest core down by default), and every case runs
medlox-play, ffmpeg and ffmpeg decoding only in rotating order, ROUNDS
rounds. Prints, per case,
the median pictures per second of each, that as a multiple of real time
(60 pictures a second), the median of the pairs' ratios, the largest peak
memory (maximum resident set) of each, and the load average before and
after the case: the machine may be shared.

usage: threads_4k.py MEDLOX-PLAY --media MEDIA-FOLDER [--rounds N] [--seconds S]
                     [--threads 1,2,4] [--cores LIST] [--codecs h264,hevc10] [--outputs yv12,rgb32]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

from bench_process import fresh_state_env, rotated, run_measured

RATE = 60
# Encoder settings: the 1080p benchmark's preset for H.264; for HEVC the
# fastest preset that keeps its coding tools (ultrafast drops some), 10 bits.
CODECS = {
    "h264": ("4k60-h264.mp4", ["-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p"]),
    "hevc10": ("4k60-hevc10.mp4", ["-c:v", "libx265", "-preset", "veryfast", "-pix_fmt", "yuv420p10le",
                                   "-x265-params", "log-level=error"]),
}
OUTPUTS = {"yv12": "yuv420p", "rgb32": "bgra"}


def make_clip(folder, codec, seconds):
    name, encoder = CODECS[codec]
    path = os.path.join(folder, f"{seconds}s-{name}")
    if not os.path.exists(path):
        print(f"making {path} ...", flush=True)
        partial = path + ".partial.mp4"
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        f"testsrc2=size=3840x2160:rate={RATE}:duration={seconds}"] + encoder + [partial],
                       check=True)
        os.replace(partial, path)
    return path


def pictures_of(medlox_play_output):
    found = re.search(r"^video samples: (\d+)", medlox_play_output, re.M)
    return int(found.group(1)) if found else None


def load_average():
    return os.getloadavg()[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("medlox_play")
    parser.add_argument("--media", required=True, help="folder for the 4K clips, kept between runs")
    parser.add_argument("--rounds", type=int, default=9, help="rounds per case")
    parser.add_argument("--seconds", type=int, default=3)
    parser.add_argument("--threads", default="1,2,4")
    parser.add_argument("--cores", help="cores to pin to, e.g. 8-11 (default: the highest ones)")
    parser.add_argument("--codecs", default="h264,hevc10")
    parser.add_argument("--outputs", default="yv12,rgb32")
    args = parser.parse_args()

    thread_counts = [int(count) for count in args.threads.split(",")]
    cores = list(range(max(0, os.cpu_count() - max(thread_counts)), os.cpu_count()))
    if args.cores:
        first, _, last = args.cores.partition("-")
        cores = list(range(int(first), int(last or first) + 1))
    if len(cores) < max(thread_counts):
        left_out = [count for count in thread_counts if count > len(cores)]
        print(f"left out: {left_out} threads, more than the {len(cores)} cores to pin to")
        thread_counts = [count for count in thread_counts if count <= len(cores)]

    os.makedirs(args.media, exist_ok=True)
    clips = {codec: make_clip(args.media, codec, args.seconds) for codec in args.codecs.split(",")}
    expected = args.seconds * RATE

    with tempfile.TemporaryDirectory() as folder:
        env = fresh_state_env(folder)
        print(f"\n4K60 ({expected} pictures, 3840x2160), {args.rounds} rounds per case, the commands in rotating order; "
              f"N threads pinned to N of the cores {cores[0]}-{cores[-1]}\n")
        print("| clip | output | threads | medlox-play fps | × real time | ffmpeg fps | × real time "
              "| medlox-play / ffmpeg (median of rounds) | ffmpeg decode only fps | peak MiB: medlox-play, ffmpeg "
              "| load average before, after |")
        print("|---|---|---|---|---|---|---|---|---|---|---|", flush=True)
        for codec, clip in clips.items():
            for output in args.outputs.split(","):
                for threads in thread_counts:
                    pin = ["taskset", "-c", ",".join(str(core) for core in cores[:threads])]
                    ours_command = pin + [args.medlox_play, "--bench", "--output-type", output,
                                          "--threads", str(threads), clip]
                    ffmpeg_command = pin + ["ffmpeg", "-nostdin", "-v", "error", "-threads", str(threads),
                                            "-i", clip, "-pix_fmt", OUTPUTS[output], "-f", "null", "-"]
                    decode_only_command = pin + ["ffmpeg", "-nostdin", "-v", "error", "-threads", str(threads),
                                                 "-i", clip, "-f", "null", "-"]
                    load_before = load_average()
                    ours, theirs, decode_only, ratios = [], [], [], []
                    peak = {"ours": 0, "ffmpeg": 0, "decode only": 0}
                    for round_number in range(args.rounds):
                        commands = [("ours", ours_command), ("ffmpeg", ffmpeg_command),
                                    ("decode only", decode_only_command)]
                        walls = {}
                        for tool, command in rotated(commands, round_number):
                            wall, usage, out = run_measured(command, env)
                            if tool == "ours" and pictures_of(out) != expected:
                                sys.exit(f"medlox-play delivered {pictures_of(out)} pictures, not {expected}")
                            walls[tool] = wall
                            peak[tool] = max(peak[tool], usage.ru_maxrss)
                        ours.append(expected / walls["ours"])
                        theirs.append(expected / walls["ffmpeg"])
                        decode_only.append(expected / walls["decode only"])
                        ratios.append(walls["ffmpeg"] / walls["ours"])
                    ours_fps, their_fps = statistics.median(ours), statistics.median(theirs)
                    cells = [codec, output, str(threads), f"{ours_fps:.1f}", f"{ours_fps / RATE:.2f}",
                             f"{their_fps:.1f}", f"{their_fps / RATE:.2f}", f"{statistics.median(ratios):.3f}",
                             f"{statistics.median(decode_only):.1f}",
                             f"{peak['ours'] / 1024:.0f}, {peak['ffmpeg'] / 1024:.0f}",
                             f"{load_before:.1f}, {load_average():.1f}"]
                    print("| " + " | ".join(cells) + " |", flush=True)
        print("\nfps: pictures over the whole process's wall time (start, probing, decoding, exit), median of the "
              "rounds; medlox-play / ffmpeg is the speed ratio (above 1: medlox-play faster)")


if __name__ == "__main__":
    main()
