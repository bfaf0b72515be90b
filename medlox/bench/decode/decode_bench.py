#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Decoding speed and memory of medlox-play beside FFmpeg's decoder alone
and beside the ffmpeg tool; then many decoders at once and the time to the
first picture.

Makes a 1080p h264 file (with B-frames), an AAC file and a short 720p
transport stream, then runs each case's commands in rotating order, round
after round, so that machine noise falls on all alike. Prints the minimum
wall time of each, the ratios medlox-play / bare loop (the floor: FFmpeg's
decode loop with one thread, nothing converted or written) and
medlox-play / ffmpeg, the peak memory (maximum resident set) and the page
faults per decoded frame of each process.

usage: decode_bench.py MEDLOX-PLAY [--bare MEDLOX-BARE-DECODE] [--decoders MEDLOX-DECODERS]
                       [--first-picture MEDLOX-FIRST-PICTURE] [--rounds N] [--video-seconds S]
                       [--audio-seconds S] [--decoder-rounds N] [--first-picture-rounds N]
                       [--threads-4k MEDIA-FOLDER]
                       [--rgb32-peer-rounds N] [--cpu N] [--only-rgb32-peers] [--also-play LABEL=PATH]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

from bench_process import fresh_state_env, rotated, run_measured

QUIET_FFMPEG = ["ffmpeg", "-nostdin", "-v", "error", "-y"]


def make_media(folder, video_seconds, audio_seconds):
    video = os.path.join(folder, "video-1080p.mp4")
    audio = os.path.join(folder, "audio.m4a")
    live = os.path.join(folder, "live-720p.ts")
    subprocess.run(QUIET_FFMPEG + ["-f", "lavfi", "-i", f"testsrc2=size=1920x1080:rate=25:duration={video_seconds}",
                                   "-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", video], check=True)
    subprocess.run(QUIET_FFMPEG + ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=48000:duration={audio_seconds}",
                                   "-ac", "2", "-c:a", "aac", "-b:a", "128k", audio], check=True)
    # A broadcast as a live channel sends it: h264 and AAC in a transport stream.
    subprocess.run(QUIET_FFMPEG + ["-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=4",
                                   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4",
                                   "-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", "-g", "25",
                                   "-c:a", "aac", "-ac", "2", "-b:a", "128k", "-f", "mpegts", live], check=True)
    return video, audio, live


def samples_delivered(medlox_play_output):
    """The samples medlox-play says it got, or None."""
    counts = re.findall(r"^(?:video|audio) samples: (\d+)", medlox_play_output, re.M)
    return sum(int(count) for count in counts) or None


def run_cases(cases, rounds, env):
    rows = []
    for name, commands in cases:
        tools = [tool for tool, _ in commands]
        best = {tool: None for tool in tools}
        peak = {tool: 0 for tool in tools}
        faults = {tool: None for tool in tools}
        output = {tool: "" for tool in tools}
        for round_number in range(rounds):
            for tool, command in rotated(commands, round_number):
                wall, usage, out = run_measured(command, env)
                if best[tool] is None or wall < best[tool]:
                    best[tool] = wall
                    output[tool] = out
                peak[tool] = max(peak[tool], usage.ru_maxrss)
                if faults[tool] is None or usage.ru_minflt < faults[tool]:
                    faults[tool] = usage.ru_minflt
        rows.append((name, tools, best, peak, faults, output))
    return rows


def print_cases(rows, rounds):
    print()
    print("| case | medlox-play (s) | bare loop (s) | ffmpeg (s) | medlox-play / bare loop | medlox-play / ffmpeg "
          "| peak MiB: medlox-play, bare, ffmpeg | page faults: medlox-play, bare | extra page faults per sample "
          "| samples |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name, tools, best, peak, faults, output in rows:
        ours = best["medlox-play"]
        bare = best.get("bare loop")
        ffmpeg = best["ffmpeg"]
        frames = samples_delivered(output["medlox-play"])
        fault_counts = ", ".join(str(faults[tool]) for tool in ("medlox-play", "bare loop") if tool in faults)
        extra = f"{(faults['medlox-play'] - faults['bare loop']) / frames:.1f}" if bare and frames else "-"
        cells = [name, f"{ours:.3f}", f"{bare:.3f}" if bare else "-", f"{ffmpeg:.3f}",
                 f"{ours / bare:.3f}" if bare else "-", f"{ours / ffmpeg:.2f}",
                 ", ".join(f"{peak[tool] / 1024:.1f}" for tool in tools), fault_counts, extra, str(frames)]
        print("| " + " | ".join(cells) + " |")
    print(f"\nminimum wall time of {rounds} interleaved round(s) (the whole process: start, probing, decoding, exit); "
          "peak = largest maximum resident set; page faults = fewest minor faults of a run (start-up included), "
          "the extra ones divided by the samples medlox-play delivered")
    print("medlox-play's own figures in its fastest run (time inside GetNextFrame):")
    for name, _, _, _, _, output in rows:
        for line in re.findall(r"^bench (?:video|audio): .*$", output["medlox-play"], re.M):
            print(f"  {name}: {line}")


def rgb32_peers(video, args, env):
    """medlox-play RGB32 beside three bare loops: one that converts with
    libyuv's I420ToARGB, one that only writes the output, one that decodes
    alone (and beside other medlox-play builds given with --also-play, to
    compare builds in one run). Each round runs all once, in rotating
    order; a round's ratios compare its own runs, and the table keeps the
    median of the rounds' ratios (and of their times)."""
    pin = ["taskset", "-c", str(args.cpu)] if args.cpu is not None else []
    plays = [("medlox-play", args.medlox_play)]
    for also in args.also_play or []:
        label, path = also.split("=", 1)
        plays.append((f"medlox-play {label}", path))
    peers = [
        ("bare loop + libyuv I420ToARGB", [args.bare, "--libyuv-argb", video]),
        ("bare loop + write only", [args.bare, "--write-argb", video]),
        ("bare loop", [args.bare, video]),
    ]
    commands = [(name, pin + [path, "--bench", "--output-type", "rgb32", video]) for name, path in plays]
    commands += [(name, pin + command) for name, command in peers]
    load_before = os.getloadavg()
    walls = {name: [] for name, _ in commands}
    cpus = {name: [] for name, _ in commands}
    for round_number in range(args.rgb32_peer_rounds):
        for name, command in rotated(commands, round_number):
            wall, usage, _ = run_measured(command, env, keep_output=False)
            walls[name].append(wall)
            cpus[name].append(usage.ru_utime + usage.ru_stime)
    load_after = os.getloadavg()
    print(f"\n1080p h264 to RGB32 beside bare loops with an RGB32 step of their own, "
          f"{args.rgb32_peer_rounds} rounds" + (f", pinned to CPU {args.cpu}" if pin else "") +
          f"; load average {load_before[0]:.1f} before, {load_after[0]:.1f} after\n")
    print("| program | wall (s) | processor (s) |")
    print("|---|---|---|")
    for name, _ in commands:
        print(f"| {name} | {statistics.median(walls[name]):.3f} | {statistics.median(cpus[name]):.3f} |")
    print()
    print("| ratio | wall | processor |")
    print("|---|---|---|")
    for play, _ in plays:
        for peer, _ in peers:
            wall_ratio = statistics.median([a / b for a, b in zip(walls[play], walls[peer])])
            cpu_ratio = statistics.median([a / b for a, b in zip(cpus[play], cpus[peer])])
            print(f"| {play} / {peer} | {wall_ratio:.3f} | {cpu_ratio:.3f} |")
    print("\nmedians of the rounds (each ratio from the runs of one round); processor = user + system time")


def run_and_print(title, command, env):
    print(f"\n{title}\n", flush=True)
    result = subprocess.run(command, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed ({result.returncode}): {result.stderr.strip()}")
    print(result.stdout.rstrip(), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("medlox_play")
    parser.add_argument("--bare", help="medlox-bare-decode: FFmpeg's decode loop alone")
    parser.add_argument("--decoders", help="medlox-decoders: N decoders on N threads")
    parser.add_argument("--first-picture", help="medlox-first-picture: open to first picture")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--video-seconds", type=int, default=10)
    parser.add_argument("--audio-seconds", type=int, default=600)
    parser.add_argument("--decoder-rounds", type=int, default=3)
    parser.add_argument("--first-picture-rounds", type=int, default=15)
    parser.add_argument("--threads-4k", metavar="MEDIA-FOLDER",
                        help="4K60 on 1, 2 and 4 threads (threads_4k.py), its clips made once in MEDIA-FOLDER")
    parser.add_argument("--rgb32-peer-rounds", type=int, default=11,
                        help="rounds of medlox-play RGB32 beside the bare loops with libyuv and a write (needs --bare)")
    parser.add_argument("--cpu", type=int, help="pin those runs to this processor (taskset)")
    parser.add_argument("--only-rgb32-peers", action="store_true", help="run only those")
    parser.add_argument("--also-play", action="append", metavar="LABEL=PATH",
                        help="another medlox-play build to run beside the bare loops in the same rounds")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        env = fresh_state_env(folder)
        if args.only_rgb32_peers:
            if not args.bare:
                sys.exit("--only-rgb32-peers needs --bare")
            print(f"making a {args.video_seconds} s 1080p h264 file ...", flush=True)
            video, _, _ = make_media(folder, args.video_seconds, 1)
            rgb32_peers(video, args, env)
            return
        print(f"making a {args.video_seconds} s 1080p h264 file, a {args.audio_seconds} s AAC file "
              "and a 4 s 720p transport stream ...", flush=True)
        video, audio, live = make_media(folder, args.video_seconds, args.audio_seconds)

        ffmpeg = ["ffmpeg", "-nostdin", "-v", "error"]
        bare = [("bare loop", [args.bare, video])] if args.bare else []
        bare_audio = [("bare loop", [args.bare, audio])] if args.bare else []
        cases = [
            ("1080p h264 to RGB32", [("medlox-play", [args.medlox_play, "--bench", "--output-type", "rgb32", video])]
             + bare + [("ffmpeg", ffmpeg + ["-threads", "1", "-i", video, "-pix_fmt", "bgra", "-f", "null", "-"])]),
            ("1080p h264 to YV12", [("medlox-play", [args.medlox_play, "--bench", "--output-type", "yv12", video])]
             + bare + [("ffmpeg", ffmpeg + ["-threads", "1", "-i", video, "-pix_fmt", "yuv420p", "-f", "null", "-"])]),
            ("AAC stereo to S16", [("medlox-play", [args.medlox_play, "--bench", audio])]
             + bare_audio + [("ffmpeg", ffmpeg + ["-i", audio, "-f", "s16le", "-y", "/dev/null"])]),
        ]
        print_cases(run_cases(cases, args.rounds, env), args.rounds)
        if args.bare and args.rgb32_peer_rounds > 0:
            rgb32_peers(video, args, env)

        if args.decoders:
            # Logging on (a Log folder exists), so that the writer's lock is
            # shared by the decoders as in a host.
            log_env = dict(env, XDG_STATE_HOME=os.path.join(folder, "log-state"))
            os.makedirs(os.path.join(log_env["XDG_STATE_HOME"], "Vantrel", "Strova", "Log"))
            run_and_print("N decoders on N threads in one process, 1080p h264 to RGB32, logging on:",
                          [args.decoders, video, "--rounds", str(args.decoder_rounds)], log_env)
        if args.first_picture:
            run_and_print("Time from opening a source to its first picture:",
                          [args.first_picture, "--rounds", str(args.first_picture_rounds), "--file", video,
                           "--file", live, "--live", live], env)
        if args.threads_4k:
            run_and_print("4K60 decoding on 1, 2 and 4 threads, medlox-play --threads N beside ffmpeg -threads N:",
                          [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "threads_4k.py"),
                           args.medlox_play, "--media", args.threads_4k], env)


if __name__ == "__main__":
    main()
