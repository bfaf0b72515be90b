#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Memory of a long live HTTP stream whose connection drops now and then.

Makes a live MPEG-TS stream of MINUTES minutes with the ffmpeg tool, serves
it at its own bit rate from the network tests' server on 127.0.0.1, closing
the connection every DROP seconds, and plays it with medlox-play --live.
Samples medlox-play's resident memory every 5 s into OUT/live_drop.csv and
prints the start, after warm-up (1 minute), end and maximum, the reconnects
in the log and how the play ended. Fails when memory still rises after the
warm-up by more than 2 MiB.

  live_drop_soak.py MEDLOX-PLAY [--minutes 10] [--drop-every 60] [--out DIR]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "..", "tests", "network", "misbehaving_server.py")


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("player")
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--drop-every", type=float, default=60)
    parser.add_argument("--out", default="build/soak")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    seconds = int(args.minutes * 60)
    with tempfile.TemporaryDirectory() as work:
        clip = os.path.join(work, "clip.ts")
        live = os.path.join(work, "live.ts")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        "testsrc=size=320x240:rate=25:duration=10", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100:duration=10", "-c:v", "libx264",
                        "-g", "25", "-b:v", "500k", "-c:a", "aac", clip], check=True)
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-stream_loop", "-1", "-i", clip,
                        "-t", str(seconds), "-c", "copy", live], check=True)
        rate = os.path.getsize(live) // seconds
        every = int(rate * args.drop_every)
        server = subprocess.Popen([sys.executable, SERVER, work], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        port = int(server.stdout.readline().split()[1])
        url = "http://127.0.0.1:%d/live/live.ts?drop=between&every=%d&rate=%d" % (port, every, rate)
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"))
        log_dir = os.path.join(work, "state", "Vantrel", "Strova", "Log")
        os.makedirs(log_dir)
        subprocess.run([os.path.join(os.path.dirname(args.player), "..", "medlox-log"), "on"],
                       env=env, check=False, stdout=subprocess.DEVNULL)
        began = time.monotonic()
        player = subprocess.Popen([args.player, "--live", url], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        rows = []
        while player.poll() is None:
            rows.append((time.monotonic() - began, rss_kib(player.pid)))
            time.sleep(5)
        out, err = player.communicate()
        server.stdin.close()
        server.wait()
        log = ""
        for name in os.listdir(log_dir):
            with open(os.path.join(log_dir, name), errors="replace") as f:
                log += f.read()
    reconnects = len(re.findall(r"Network: Reconnect \d+", log))
    rows = [r for r in rows if r[1] > 0]
    with open(os.path.join(args.out, "live_drop.csv"), "w") as f:
        f.write("seconds,rss_kib\n")
        for t, rss in rows:
            f.write("%.1f,%d\n" % (t, rss))
    warm = [r for r in rows if r[0] >= 60] or rows
    print("live stream: %d s, a drop every %g s, %d reconnects logged" %
          (seconds, args.drop_every, reconnects))
    print("played for %.0f s; exit %d: %s" % (time.monotonic() - began, player.returncode,
                                              (err.strip() or out.strip().splitlines()[-1])))
    print("resident memory (KiB): start %d, after warm-up %d, end %d, max %d" %
          (rows[0][1], warm[0][1], rows[-1][1], max(r[1] for r in rows)))
    rise = rows[-1][1] - warm[0][1]
    if rise > 2048:
        print("memory rose by %d KiB after the warm-up" % rise)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
