#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""A/V drift of medlox-play --window.

Makes a clip with the ffmpeg tool (1080p h264 at 25 pictures a second,
48 kHz stereo AAC, 60 s by default), plays it in a window under Xvfb with
SDL's disk sound driver (which takes the sound at the true rate and writes
it to /dev/null), and reads the --window-log the player wrote: for each
picture its time and the sound clock at the moment it reached the screen.
Drift is picture time minus clock; goal: at most 20 ms either way and no
picture dropped.

    drift_bench.py MEDLOX-PLAY [--seconds S] [--size WxH] [--rounds N] [--logs DIR]
"""

import argparse
import csv
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GOAL_MS = 20.0


def make_clip(path, seconds, size):
    subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-y",
         "-f", "lavfi", "-i", f"testsrc2=size={size}:rate=25:duration={seconds}",
         "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=48000:duration={seconds}",
         "-ac", "2", "-c:v", "libx264", "-preset", "veryfast", "-g", "50",
         "-c:a", "aac", "-b:a", "128k", path],
        check=True)


def play(player, clip, log, size, work):
    width, height = size.split("x")
    env = dict(os.environ)
    # The disk driver paces the sound as a device would; nothing is kept.
    env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="/dev/null",
               XDG_STATE_HOME=os.path.join(work, "state"), HOME=work)
    env.pop("SDL_RENDER_DRIVER", None)
    began = time.monotonic()
    result = subprocess.run(
        ["xvfb-run", "-a", "-s", f"-screen 0 {width}x{height}x24",
         player, "--window", "--window-log", log, clip],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"drift_bench: medlox-play failed ({result.returncode}): {result.stderr.strip()}")
    return time.monotonic() - began


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def report(log, pictures):
    with open(log, newline="") as file:
        rows = list(csv.DictReader(file))
    drift = [float(row["drift_ms"]) for row in rows if row["picture"] == "shown"]
    dropped = sum(1 for row in rows if row["picture"] == "dropped")
    magnitude = [abs(value) for value in drift]
    figures = {
        "shown": len(drift),
        "dropped": dropped,
        "max_abs_ms": max(magnitude),
        "mean_ms": statistics.mean(drift),
        "stdev_ms": statistics.pstdev(drift),
        "p99_abs_ms": percentile(magnitude, 0.99),
        "over_goal": sum(1 for value in magnitude if value > GOAL_MS),
    }
    if len(drift) + dropped != pictures:
        print(f"  note: {len(drift) + dropped} pictures in the log, the clip has {pictures}")
    return figures


def load_average():
    return " ".join(f"{value:.2f}" for value in os.getloadavg())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("player")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--logs", help="keep each round's --window-log here")
    args = parser.parse_args()
    for tool in ("ffmpeg", "xvfb-run"):
        if shutil.which(tool) is None:
            sys.exit(f"drift_bench: {tool} is not installed")

    with tempfile.TemporaryDirectory(prefix="drift-bench-") as work:
        clip = os.path.join(work, "clip.mp4")
        print(f"making {args.seconds} s of {args.size} h264 at 25/s with 48 kHz AAC ...", flush=True)
        make_clip(clip, args.seconds, args.size)
        pictures = args.seconds * 25
        print(f"{'round':>5} {'wall s':>7} {'shown':>6} {'dropped':>7} {'max |drift| ms':>14} "
              f"{'p99 |drift| ms':>14} {'over 20 ms':>10} {'mean ms':>8} {'stdev ms':>8} {'load before/after':>24}")
        met = True
        for round_number in range(1, args.rounds + 1):
            log = os.path.join(work, f"log-{round_number}.csv")
            before = load_average()
            wall = play(args.player, clip, log, args.size, work)
            figures = report(log, pictures)
            print(f"{round_number:>5} {wall:>7.1f} {figures['shown']:>6} {figures['dropped']:>7} "
                  f"{figures['max_abs_ms']:>14.2f} {figures['p99_abs_ms']:>14.2f} {figures['over_goal']:>10} "
                  f"{figures['mean_ms']:>8.2f} "
                  f"{figures['stdev_ms']:>8.2f} {before + ' / ' + load_average():>24}", flush=True)
            met = met and figures["dropped"] == 0 and figures["max_abs_ms"] <= GOAL_MS
            if args.logs:
                os.makedirs(args.logs, exist_ok=True)
                shutil.copy(log, os.path.join(args.logs, f"drift-{args.size}-{round_number}.csv"))
        print(f"goal (max |drift| <= {GOAL_MS:g} ms, no picture dropped): {'met' if met else 'missed'}"
              f" on {os.cpu_count()} cores")


if __name__ == "__main__":
    main()
