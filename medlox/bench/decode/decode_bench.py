#!/usr/bin/env python3
"""Decoding speed and memory of medlox-play beside the ffmpeg tool.

Makes a 1080p h264 file (with B-frames) and an AAC file, then runs each
case's two commands in alternating order, round after round, so that
machine noise falls on both alike. Prints the minimum wall time of each,
their ratio (medlox-play / ffmpeg; 1.0 or less is the target) and the peak
memory (maximum resident set) of each process.

usage: decode_bench.py MEDLOX-PLAY [--rounds N] [--video-seconds S] [--audio-seconds S]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time


def make_media(folder, video_seconds, audio_seconds):
    video = os.path.join(folder, "video-1080p.mp4")
    audio = os.path.join(folder, "audio.m4a")
    quiet = ["ffmpeg", "-nostdin", "-v", "error", "-y"]
    subprocess.run(quiet + ["-f", "lavfi", "-i", f"testsrc2=size=1920x1080:rate=25:duration={video_seconds}",
                            "-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", video], check=True)
    subprocess.run(quiet + ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=48000:duration={audio_seconds}",
                            "-ac", "2", "-c:a", "aac", "-b:a", "128k", audio], check=True)
    return video, audio


def run_measured(command, env):
    """Wall seconds, peak memory in KiB and standard output of one run."""
    with tempfile.TemporaryFile() as err:
        started = time.perf_counter()
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=err, env=env)
        out = process.stdout.read()
        process.stdout.close()
        # Reaped here, not by subprocess, so that the figures are this child's own.
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - started
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            err.seek(0)
            sys.exit(f"{command[0]} failed ({process.returncode}): {err.read().decode(errors='replace').strip()}")
    return wall, usage.ru_maxrss, out.decode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("medlox_play")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--video-seconds", type=int, default=10)
    parser.add_argument("--audio-seconds", type=int, default=600)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        # A fresh per-user state: no log folder, so Medlox writes no log.
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(folder, "state"),
                   XDG_RUNTIME_DIR=os.path.join(folder, "runtime"))
        os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
        print(f"making a {args.video_seconds} s 1080p h264 file and a {args.audio_seconds} s AAC file ...",
              flush=True)
        video, audio = make_media(folder, args.video_seconds, args.audio_seconds)

        ffmpeg = ["ffmpeg", "-nostdin", "-v", "error"]
        cases = [
            ("1080p h264 to RGB32", [args.medlox_play, "--bench", "--output-type", "rgb32", video],
             ffmpeg + ["-threads", "1", "-i", video, "-pix_fmt", "bgra", "-f", "null", "-"]),
            ("1080p h264 to YV12", [args.medlox_play, "--bench", "--output-type", "yv12", video],
             ffmpeg + ["-threads", "1", "-i", video, "-pix_fmt", "yuv420p", "-f", "null", "-"]),
            ("AAC stereo to S16", [args.medlox_play, "--bench", audio],
             ffmpeg + ["-i", audio, "-f", "s16le", "-y", "/dev/null"]),
        ]

        rows = []
        for name, ours, theirs in cases:
            best = {"medlox-play": None, "ffmpeg": None}
            peak = {"medlox-play": 0, "ffmpeg": 0}
            report = ""
            for round_number in range(args.rounds):
                order = [("medlox-play", ours), ("ffmpeg", theirs)]
                if round_number % 2:
                    order.reverse()
                for tool, command in order:
                    wall, max_rss, out = run_measured(command, env)
                    if best[tool] is None or wall < best[tool]:
                        best[tool] = wall
                        if tool == "medlox-play":
                            report = out
                    peak[tool] = max(peak[tool], max_rss)
            samples = re.findall(r"^(video|audio) samples: (\d+)", report, re.M)
            own = re.findall(r"^bench (?:video|audio): .*$", report, re.M)
            rows.append((name, best, peak, ", ".join(f"{count} {kind}" for kind, count in samples if count != "0"),
                         own))

        print()
        print(f"| case | medlox-play (s) | ffmpeg (s) | medlox-play / ffmpeg | medlox-play peak (MiB) "
              f"| ffmpeg peak (MiB) | samples |")
        print("|---|---|---|---|---|---|---|")
        for name, best, peak, samples, _ in rows:
            ratio = best["medlox-play"] / best["ffmpeg"]
            print(f"| {name} | {best['medlox-play']:.3f} | {best['ffmpeg']:.3f} | {ratio:.2f} "
                  f"| {peak['medlox-play'] / 1024:.1f} | {peak['ffmpeg'] / 1024:.1f} | {samples} |")
        print(f"\nminimum wall time of {args.rounds} interleaved round(s); peak = largest maximum resident set")
        print("medlox-play's own figures in its fastest run (time inside GetNextFrame):")
        for name, _, _, _, own in rows:
            for line in own:
                print(f"  {name}: {line}")


if __name__ == "__main__":
    main()
