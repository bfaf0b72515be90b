#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Memory and descriptors of Medlox over a long run, with a plot.

Makes a short clip with audio and video and a tiny one with the ffmpeg
tool, then runs medlox-soak twice: a looped decode of the clip for
--samples samples, and --decoders decoders each created, opened on the tiny
clip and deleted. Both runs sample their resident memory and open
descriptors; this prints the figures of each curve (start, after warm-up,
end, maximum, slope after warm-up), writes loop.csv, decoders.csv and
soak.svg to --out, and exits with 1 when a curve still rises after warm-up
(unless --no-check).

The runs log as a host with logging on does, into a per-user state folder
of their own (the log rotates at 32 MiB, so a long loop also reopens it).

usage: soak.py MEDLOX-SOAK [--samples N] [--decoders N] [--out DIR]
               [--warm-up SHARE] [--tolerance-kib K] [--no-log] [--no-check]
"""
import argparse
import csv
import os
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape


def make_media(folder):
    """A 4 s 320x240 h264 + AAC clip for the loop and a 0.4 s 64x48 one for the decoders."""
    quiet = ["ffmpeg", "-nostdin", "-v", "error", "-y"]
    clips = []
    for name, size, seconds in (("clip.mp4", "320x240", 4), ("tiny.mp4", "64x48", 0.4)):
        path = os.path.join(folder, name)
        subprocess.run(quiet + ["-f", "lavfi", "-i", f"testsrc=size={size}:rate=25:duration={seconds}",
                                "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={seconds}",
                                "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                                "-c:a", "aac", "-b:a", "96k", "-shortest", path], check=True)
        clips.append(path)
    return clips


def read_curve(path):
    with open(path, newline="") as f:
        return [(int(r["count"]), int(r["rss_kib"]), int(r["fds"]), float(r["seconds"])) for r in csv.DictReader(f)]


def slope(points):
    """Least-squares slope of (x, y) points."""
    n = len(points)
    if n < 2:
        return 0.0
    mean_x = sum(x for x, _ in points) / n
    mean_y = sum(y for _, y in points) / n
    var = sum((x - mean_x) ** 2 for x, _ in points)
    return 0.0 if var == 0 else sum((x - mean_x) * (y - mean_y) for x, y in points) / var


def figures(curve, warm_up_share):
    """The figures of one run; warm-up ends at the first row past the share of the count."""
    last = curve[-1][0]
    warm = next(row for row in curve if row[0] >= last * warm_up_share)
    after = [row for row in curve if row[0] >= warm[0]]
    rss_slope = slope([(c, r) for c, r, _, _ in after])
    return {
        "count": last,
        "seconds": curve[-1][3],
        "rss": (curve[0][1], warm[1], curve[-1][1], max(r for _, r, _, _ in curve)),
        "fds": (curve[0][2], warm[2], curve[-1][2], max(f for _, _, f, _ in curve)),
        "warm_count": warm[0],
        # KiB per 1000 samples (decoders), and what that adds up to after warm-up.
        "rss_slope": rss_slope * 1000,
        "rss_growth": rss_slope * (last - warm[0]),
        "rss_after_max": max(r for _, r, _, _ in after) - warm[1],
        "fds_after": (min(f for _, _, f, _ in after), max(f for _, _, f, _ in after)),
    }


def flat(fig, tolerance_kib):
    return fig["rss_growth"] <= tolerance_kib and fig["rss_after_max"] <= tolerance_kib and \
        fig["fds_after"][0] == fig["fds_after"][1] == fig["fds"][1]


def svg_chart(curve, title, unit, x, y, width, height):
    """One panel: resident KiB (solid) and descriptors (dashed, right axis) against the count."""
    left, right, top, bottom = 70, 50, 28, 36
    plot_w, plot_h = width - left - right, height - top - bottom
    max_x = max(c for c, _, _, _ in curve) or 1
    rss = [r for _, r, _, _ in curve]
    fds = [f for _, _, f, _ in curve]
    lo_r, hi_r = min(rss), max(rss)
    pad = max(256, (hi_r - lo_r) // 10)
    lo_r, hi_r = max(0, lo_r - pad), hi_r + pad
    lo_f, hi_f = 0, max(fds) + 2

    def px(count):
        return x + left + plot_w * count / max_x

    def py(value, lo, hi):
        return y + top + plot_h * (1 - (value - lo) / (hi - lo))

    parts = [f'<rect x="{x + left}" y="{y + top}" width="{plot_w}" height="{plot_h}" fill="none" stroke="#888"/>',
             f'<text x="{x + left}" y="{y + 18}" font-size="13" font-weight="bold">{escape(title)}</text>']
    for i in range(5):
        value = lo_r + (hi_r - lo_r) * i / 4
        parts.append(f'<text x="{x + left - 6}" y="{py(value, lo_r, hi_r) + 4:.1f}" font-size="10" '
                     f'text-anchor="end">{value / 1024:.1f}</text>')
        fd_value = lo_f + (hi_f - lo_f) * i / 4
        parts.append(f'<text x="{x + left + plot_w + 6}" y="{py(fd_value, lo_f, hi_f) + 4:.1f}" font-size="10" '
                     f'fill="#c04000">{fd_value:.0f}</text>')
        count = max_x * i / 4
        parts.append(f'<text x="{px(count):.1f}" y="{y + top + plot_h + 14}" font-size="10" '
                     f'text-anchor="middle">{count:.0f}</text>')
    parts.append(f'<text x="{x + left + plot_w / 2}" y="{y + height - 4}" font-size="11" '
                 f'text-anchor="middle">{escape(unit)}</text>')
    parts.append(f'<text x="{x + 14}" y="{y + top + plot_h / 2}" font-size="11" text-anchor="middle" '
                 f'transform="rotate(-90 {x + 14} {y + top + plot_h / 2})">resident MiB</text>')
    parts.append(f'<text x="{x + width - 8}" y="{y + top + plot_h / 2}" font-size="11" text-anchor="middle" '
                 f'fill="#c04000" transform="rotate(90 {x + width - 8} {y + top + plot_h / 2})">open fds</text>')
    rss_points = " ".join(f"{px(c):.1f},{py(r, lo_r, hi_r):.1f}" for c, r, _, _ in curve)
    fd_points = " ".join(f"{px(c):.1f},{py(f, lo_f, hi_f):.1f}" for c, _, f, _ in curve)
    parts.append(f'<polyline points="{rss_points}" fill="none" stroke="#1f4e9c" stroke-width="1.5"/>')
    parts.append(f'<polyline points="{fd_points}" fill="none" stroke="#c04000" stroke-width="1.5" '
                 f'stroke-dasharray="4 3"/>')
    return parts


def write_svg(path, panels):
    width, height = 720, 260
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height * len(panels)}" '
             f'font-family="sans-serif">',
             f'<rect width="{width}" height="{height * len(panels)}" fill="white"/>']
    for i, (curve, title, unit) in enumerate(panels):
        parts += svg_chart(curve, title, unit, 0, i * height, width, height)
    parts.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(parts) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("medlox_soak")
    parser.add_argument("--samples", type=int, default=200000)
    parser.add_argument("--decoders", type=int, default=10000)
    parser.add_argument("--out", default=".")
    parser.add_argument("--warm-up", type=float, default=0.1, help="share of the run taken as warm-up")
    parser.add_argument("--tolerance-kib", type=int, default=1024,
                        help="largest rise of the resident memory after warm-up that counts as flat")
    parser.add_argument("--no-log", action="store_true", help="run with no log folder, so nothing is logged")
    parser.add_argument("--no-check", action="store_true", help="print the figures, never fail")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(folder, "state"),
                   XDG_RUNTIME_DIR=os.path.join(folder, "runtime"))
        os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
        if not args.no_log:
            # With the log folder there and a new switch, logging is on.
            os.makedirs(os.path.join(env["XDG_STATE_HOME"], "Vantrel", "Strova", "Log"))
        clip, tiny = make_media(folder)
        runs = [("loop", ["loop", "--samples", str(args.samples), "--every", str(max(1, args.samples // 400)), clip],
                 "samples decoded"),
                ("decoders", ["decoders", "--count", str(args.decoders), "--every", str(max(1, args.decoders // 400)),
                              tiny], "decoders created, opened and deleted")]
        results = []
        for name, run_args, unit in runs:
            csv_path = os.path.join(args.out, f"{name}.csv")
            done = subprocess.run([args.medlox_soak] + run_args + ["--csv", csv_path], env=env,
                                  stdout=subprocess.PIPE, text=True)
            sys.stdout.write(done.stdout)
            if done.returncode != 0:
                sys.exit(f"medlox-soak {name} failed ({done.returncode})")
            curve = read_curve(csv_path)
            results.append((name, unit, curve, figures(curve, args.warm_up)))
        if not args.no_log:
            logs = os.path.join(env["XDG_STATE_HOME"], "Vantrel", "Strova", "Log")
            sizes = ", ".join(f"{n} {os.path.getsize(os.path.join(logs, n)) / 2**20:.1f} MiB"
                              for n in sorted(os.listdir(logs)))
            print(f"log files: {sizes}")

    svg_path = os.path.join(args.out, "soak.svg")
    write_svg(svg_path, [(curve, f"{name}: {fig['count']} {unit}", unit) for name, unit, curve, fig in results])

    print()
    print("| run | count | seconds | RSS KiB start / after warm-up / end / max | slope KiB per 1000 "
          "| fds start / after warm-up / end / max | flat |")
    print("|---|---|---|---|---|---|---|")
    all_flat = True
    for name, _, _, fig in results:
        is_flat = flat(fig, args.tolerance_kib)
        all_flat = all_flat and is_flat
        print(f"| {name} | {fig['count']} | {fig['seconds']:.1f} | {' / '.join(map(str, fig['rss']))} "
              f"| {fig['rss_slope']:+.3f} | {' / '.join(map(str, fig['fds']))} | {'yes' if is_flat else 'NO'} |")
    print(f"\nwarm-up: the first {args.warm_up:.0%} of each run; flat: the resident memory rises by at most "
          f"{args.tolerance_kib} KiB after it and the descriptors do not change")
    print(f"curves: {os.path.join(args.out, 'loop.csv')}, {os.path.join(args.out, 'decoders.csv')}; plot: {svg_path}")
    if not all_flat and not args.no_check:
        sys.exit(1)


if __name__ == "__main__":
    main()
