#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Decode + conversion of 4K HEVC Main 10 by medlox-play beside FFmpeg's
decode loop alone (medlox-bare-decode).

Makes a short 3840x2160 60 fps yuv420p10le HEVC clip with the ffmpeg tool
(libx265) in the media folder, once, then runs alternating pairs of
`medlox-bare-decode CLIP` and `medlox-play --bench --output-type TYPE CLIP`,
each pinned to one processor with taskset, the order swapped every pair.
Prints the median and minimum wall time of each (the whole process), their
ratios, and the load average before and after, per output type.
`--baseline PLAY` times another medlox-play (an older build) in the same
pairs, so that before and after are measured side by side.

usage: ten_bit_bench.py MEDLOX-PLAY --bare MEDLOX-BARE-DECODE --media DIR
                        [--baseline MEDLOX-PLAY] [--pairs N] [--cpu N]
                        [--seconds S] [--output-types yv12,nv12,rgb32]
"""
import argparse
import os
import statistics
import subprocess
import tempfile

from bench_process import fresh_state_env, rotated, run_measured


def make_clip(folder, seconds):
    os.makedirs(folder, exist_ok=True)
    clip = os.path.join(folder, f"hevc10-2160p60-{seconds}s.mp4")
    if not os.path.exists(clip):
        partial = clip + ".partial.mp4"
        print(f"making {clip} ...", flush=True)
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        f"testsrc2=size=3840x2160:rate=60:duration={seconds}", "-c:v", "libx265",
                        "-preset", "ultrafast", "-x265-params", "log-level=error",
                        "-pix_fmt", "yuv420p10le", partial], check=True)
        os.rename(partial, clip)
    return clip


def wall_time(command, cpu, env):
    return run_measured(["taskset", "-c", str(cpu)] + command, env=env, keep_output=False)[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("medlox_play")
    parser.add_argument("--bare", required=True)
    parser.add_argument("--media", required=True, help="folder for the clip (kept between runs)")
    parser.add_argument("--baseline", help="another medlox-play to time in the same pairs")
    parser.add_argument("--pairs", type=int, default=11)
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--seconds", type=int, default=2)
    parser.add_argument("--output-types", default="yv12,nv12,rgb32")
    args = parser.parse_args()

    clip = make_clip(args.media, args.seconds)
    # A state of its own, as the other decode benchmarks have: the user's
    # log folder, when there is one, never adds logging to the figures.
    state = tempfile.TemporaryDirectory(prefix="ten-bit-bench-")
    env = fresh_state_env(state.name)
    print(f"\n{clip}: pinned to processor {args.cpu}, {args.pairs} alternating runs of each\n")
    print("| output | bare loop median (s) | medlox-play median (s) | median / bare | min / bare "
          + ("| baseline median (s) | baseline median / bare " if args.baseline else "")
          + "| load average before, after |")
    print("|---|---|---|---|---|" + ("---|---|" if args.baseline else "") + "---|")
    for output_type in args.output_types.split(","):
        commands = [("bare", [args.bare, clip]),
                    ("ours", [args.medlox_play, "--bench", "--output-type", output_type, clip])]
        if args.baseline:
            commands.append(("baseline", [args.baseline, "--bench", "--output-type", output_type, clip]))
        times = {name: [] for name, _ in commands}
        load_before = os.getloadavg()[0]
        wall_time(commands[1][1], args.cpu, env)  # warms the file and the libraries
        for pair in range(args.pairs):
            for name, command in rotated(commands, pair):
                times[name].append(wall_time(command, args.cpu, env))
        load_after = os.getloadavg()[0]
        bare = statistics.median(times["bare"])
        ours = statistics.median(times["ours"])
        cells = [output_type, f"{bare:.3f}", f"{ours:.3f}", f"{ours / bare:.3f}",
                 f"{min(times['ours']) / min(times['bare']):.3f}"]
        if args.baseline:
            baseline = statistics.median(times["baseline"])
            cells += [f"{baseline:.3f}", f"{baseline / bare:.3f}"]
        cells.append(f"{load_before:.1f}, {load_after:.1f}")
        print("| " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
