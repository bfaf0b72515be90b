#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# medlox-play --window end to end, on media made here with the ffmpeg tool:
#   medlox_play_window_test.sh MEDLOX-PLAY picture|pause|seek|sound|subtitles|threads|errors|fullscreen-wm|network
# Run under Xvfb (DISPLAY set) with SDL's dummy or disk sound driver. The
# window is driven by --window-script; its shots are compared with the
# --png pictures of the same source.
set -euo pipefail
play=$1
group=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy

fail() {
  echo "FAIL ($group): $*" >&2
  exit 1
}

# 64x48 raw pictures, 10 a second, and a tone at 8000 Hz: lossless, and a
# key frame at every picture, so a seek lands on the picture asked for.
make_clip() { # FILE SECONDS [WxH]
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=${3:-64x48}:rate=10:duration=$2" \
    -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=$2" \
    -c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le "$1"
}

# Runs medlox-play; leaves $status, $work/out and $work/err.
run() {
  set +e
  "$play" "$@" >"$work/out" 2>"$work/err"
  status=$?
  set -e
}

run_window() { # SCRIPT FILE [OPTIONS...]: plays with a script that must succeed
  local script=$1 file=$2
  shift 2
  run --window "$@" --window-script "$script" "$file"
  [ "$status" -eq 0 ] || fail "'$script': exit $status: $(cat "$work/err")"
}

# A field of the N-th status line: status_field N position
status_field() {
  grep '^status: ' "$work/out" | sed -n "$1p" | sed -n "s/.* $2=\\([^ ]*\\).*/\\1/p"
}

subtitle_of() { # N: the subtitle text of the N-th status line
  grep '^status: ' "$work/out" | sed -n "$1p" | sed -n 's/.* subtitle="\(.*\)" title=.*/\1/p'
}

rgb_md5() { # IMAGE [CROP]: the picture's RGB bytes
  ffmpeg -nostdin -v error -i "$1" ${2:+-vf "crop=$2"} -f rawvideo -pix_fmt rgb24 - | md5sum | cut -d' ' -f1
}

psnr() { # A B FORMAT: PSNR of the two pictures in gray or rgb24
  ffmpeg -nostdin -i "$1" -i "$2" -lavfi "[0:v]format=$3[a];[1:v]format=$3[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p'
}

at_least() { # VALUE MIN: a PSNR (inf included) at least MIN
  [ "$1" = inf ] || awk -v v="$1" -v m="$2" 'BEGIN { exit !(v >= m) }'
}

near() { # A B LIMIT: |A - B| <= LIMIT
  awk -v a="$1" -v b="$2" -v l="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= l + 1e-9) }'
}

frame_at() { # DIR SECONDS: the PNG of the picture at that time (10 a second)
  printf '%s/frame-%06d.png' "$1" "$(awk -v s="$2" 'BEGIN { printf "%d", s * 10 + 1.5 }')"
}

case $group in
picture)
  # The shot of a paused window against the PNG of the picture it shows:
  # RGB32 goes up as it is, so byte for byte, also at an odd size; YV12 goes
  # through SDL's own colour conversion, so its brightness is close and its
  # colours in place (U and V swapped would score below 10 dB). Resized, the
  # window keeps the picture's shape: the picture unscaled in the middle,
  # black bars beside it or above and below; twice as large, it is scaled.
  make_clip "$work/clip.nut" 1
  make_clip "$work/odd.nut" 1 63x47
  resize="size 128x48; shot $work/wide.bmp; size 64x96; shot $work/tall.bmp;"
  for entry in "rgb32|clip|exact|$resize" "rgb32|odd|exact|" "yv12|clip|near|size 128x96; shot $work/twice.bmp;"; do
    IFS='|' read -r type name match more <<<"$entry"
    [ -d "$work/png-$name" ] || "$play" --output-type rgb32 --png "$work/png-$name" "$work/$name.nut" >/dev/null
    run_window "wait-position 0.5; key space; shot $work/shot.bmp; print; $more key q" "$work/$name.nut" --output-type "$type"
    position=$(status_field 1 position)
    reference=$(frame_at "$work/png-$name" "$position")
    [ "$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$work/shot.bmp")" = \
      "$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$reference")" ] ||
      fail "$type $name: the window is not the picture's size"
    if [ "$match" = exact ]; then
      [ "$(rgb_md5 "$work/shot.bmp")" = "$(rgb_md5 "$reference")" ] ||
        fail "$type $name: the window at $position s differs from $(basename "$reference")"
    else
      gray=$(psnr "$work/shot.bmp" "$reference" gray)
      colour=$(psnr "$work/shot.bmp" "$reference" rgb24)
      if ! at_least "$gray" 35 || ! at_least "$colour" 15; then
        fail "$type: PSNR $gray dB (gray), $colour dB (colour) against $(basename "$reference")"
      fi
    fi
    if [ "$match" = near ]; then
      # Twice the size: scaled with filtering, the picture still there.
      ffmpeg -nostdin -v error -y -i "$reference" -vf scale=128:96 "$work/twice.png"
      gray=$(psnr "$work/twice.bmp" "$work/twice.png" gray)
      at_least "$gray" 25 || fail "$type: PSNR $gray dB (gray) at twice the size"
    elif [ -n "$more" ]; then
      black=$(head -c 4608 /dev/zero | md5sum | cut -d' ' -f1)
      for resized in "wide|64:48:32:0|32:48:0:0|32:48:96:0" "tall|64:48:0:24|64:24:0:0|64:24:0:72"; do
        IFS='|' read -r shot picture bar1 bar2 <<<"$resized"
        [ "$(rgb_md5 "$work/$shot.bmp" "$picture")" = "$(rgb_md5 "$reference")" ] ||
          fail "$shot window: the picture is not in the middle at its own size"
        for bar in "$bar1" "$bar2"; do
          [ "$(rgb_md5 "$work/$shot.bmp" "$bar")" = "$black" ] || fail "$shot window: the bar at $bar is not black"
        done
      done
    fi
  done

  # Shown in the stream's shape: a 2:1 pixel aspect makes the 64x48 picture
  # 128x48; a portrait phone clip (a track matrix that turns it clockwise)
  # stands 48x64, turned as ffmpeg's transpose=clock turns it.
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -vf setsar=2/1 \
    -c:v rawvideo -pix_fmt yuv420p "$work/wide.nut"
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v libx264 \
    -pix_fmt yuv420p -qp 0 "$work/upright.mp4"
  python3 - "$work/upright.mp4" "$work/portrait.mp4" <<'EOF' || fail "cannot turn the mp4"
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(b"tkhd") - 4
assert at > 0 and data[at + 8] == 0
data[at + 48:at + 84] = struct.pack(">9I", 0, 0x10000, 0, 0xFFFF0000, 0, 0, 0, 0, 0x40000000)
open(sys.argv[2], "wb").write(data)
EOF
  for entry in "wide.nut|128x48|scale=128:48" "portrait.mp4|48x64|transpose=clock"; do
    IFS='|' read -r name size filter <<<"$entry"
    "$play" --output-type rgb32 --png "$work/png-$name" "$work/$name" >/dev/null
    run_window "wait-position 0.5; key space; shot $work/$name.bmp; print; key q" "$work/$name" --output-type rgb32
    [ "$(ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x "$work/$name.bmp")" = "$size" ] ||
      fail "$name: the window is not $size"
    reference=$(frame_at "$work/png-$name" "$(status_field 1 position)")
    ffmpeg -nostdin -v error -y -i "$reference" -vf "$filter" "$work/$name-shown.png"
    colour=$(psnr "$work/$name.bmp" "$work/$name-shown.png" rgb24)
    at_least "$colour" 30 || fail "$name: PSNR $colour dB against $(basename "$reference") shown in shape"
  done
  ;;

pause)
  # Paused, the picture and the position stand still while time passes;
  # resumed, they move on.
  make_clip "$work/clip.nut" 3
  run_window "wait-position 0.5; key space; shot $work/a.bmp; print; sleep 0.6; shot $work/b.bmp; print;
    key space; wait-position 1.5; print; key q" "$work/clip.nut"
  [ "$(status_field 1 paused)" = yes ] || fail "not paused: $(cat "$work/out")"
  [ "$(status_field 1 position)" = "$(status_field 2 position)" ] || fail "the position moved: $(cat "$work/out")"
  [ "$(status_field 1 shown)" = "$(status_field 2 shown)" ] || fail "pictures went up while paused: $(cat "$work/out")"
  [ "$(rgb_md5 "$work/a.bmp")" = "$(rgb_md5 "$work/b.bmp")" ] || fail "the picture changed while paused"
  grep -q 'title="clip.nut - 0:00 / 0:0[23] (paused)"' "$work/out" || fail "title: $(cat "$work/out")"
  [ "$(status_field 3 paused)" = no ] || fail "not resumed: $(cat "$work/out")"
  near "$(status_field 3 position)" 1.5 0.1 || fail "resumed to $(status_field 3 position) s"
  ;;

seek)
  # Each key lands where it said, from the picture on screen: right +10 s,
  # left -10 s, down -60 s (held at the start), up +60 s (past the end:
  # refused). The picture after a seek is the one of the position shown.
  make_clip "$work/clip.nut" 30
  "$play" --output-type rgb32 --png "$work/png" "$work/clip.nut" >/dev/null
  run_window "wait-position 1; print; key right; settle; print; shot $work/right.bmp; key left; settle; print;
    key up; settle; print; key down; settle; print; shot $work/down.bmp; key q" "$work/clip.nut" --output-type rgb32
  for entry in "2|10|right" "3|-10|left" "4|0|up" "5|-60|down"; do
    IFS='|' read -r line delta key <<<"$entry"
    previous=$(status_field $((line - 1)) position)
    want=$(awk -v p="$previous" -v d="$delta" 'BEGIN { w = p + d; print (w < 0 ? 0 : w) }')
    got=$(status_field "$line" position)
    near "$got" "$want" 0.1 || fail "$key from $previous s landed at $got s, not $want s: $(cat "$work/out")"
  done
  # A song whose only picture is its cover: the position follows the sound,
  # and a seek goes from there.
  ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=20" \
    -i "$(frame_at "$work/png" 0)" -map 0 -map 1 -c:a aac -c:v png -disposition:v attached_pic "$work/song.m4a"
  cp "$work/out" "$work/clip-out"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/song.raw" run_window "settle; sleep 4; print; key right; settle; print; key q" \
    "$work/song.m4a"
  near "$(status_field 1 position)" 4 1 || fail "song: 4 s in at $(status_field 1 position) s: $(cat "$work/out")"
  near "$(status_field 2 position)" "$(awk -v p="$(status_field 1 position)" 'BEGIN { print p + 10 }')" 1 ||
    fail "song: right from $(status_field 1 position) s landed at $(status_field 2 position) s"
  cp "$work/clip-out" "$work/out"
  grep -qx 'seek to [0-9.]* s: past the end of the source (29.[0-9]* s long)' "$work/out" ||
    fail "up near the end was not refused: $(cat "$work/out")"
  for entry in "right|2" "down|5"; do
    IFS='|' read -r key line <<<"$entry"
    [ "$(rgb_md5 "$work/$key.bmp")" = "$(rgb_md5 "$(frame_at "$work/png" "$(status_field "$line" position)")")" ] ||
      fail "after $key the window does not show the picture at $(status_field "$line" position) s"
  done
  ;;

sound)
  # The PCM the disk driver wrote holds the --wav output whole (silence
  # around it is the device's); the second audio track, picked with 'a',
  # plays to its end.
  make_clip "$work/clip.nut" 1.5
  "$play" --wav "$work/a.wav" "$work/clip.nut" >/dev/null
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/disk.raw" run_window "wait-position 0.5; print" "$work/clip.nut"
  python3 - "$work/disk.raw" "$work/a.wav" <<'EOF' || fail "the device's PCM does not hold the --wav output"
import sys
disk = open(sys.argv[1], "rb").read()
wav = open(sys.argv[2], "rb").read()[44:]
sys.exit(0 if len(wav) == 24000 and disk.find(wav) >= 0 else 1)
EOF
  # Sound alone: the clock is the sound's, and the window shows the title.
  ffmpeg -nostdin -v error -y -i "$work/clip.nut" -map 0:a -c copy "$work/tone.nut"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/disk1.raw" run_window "wait-position 0.5; print" "$work/tone.nut"
  grep -q 'title="tone.nut - 0:00 / 0:01"' "$work/out" || fail "sound alone: $(cat "$work/out")"
  python3 - "$work/disk1.raw" "$work/a.wav" <<'EOF' || fail "sound alone: the device's PCM does not hold the --wav output"
import sys
disk = open(sys.argv[1], "rb").read()
sys.exit(0 if disk.find(open(sys.argv[2], "rb").read()[44:]) >= 0 else 1)
EOF
  ffmpeg -nostdin -v error -y -i "$work/clip.nut" -f lavfi -i "sine=frequency=880:sample_rate=8000:duration=1.5" \
    -map 0 -map 1 -c:v copy -c:a pcm_s16le "$work/two.nut"
  "$play" --audio-track 1 --wav "$work/b.wav" "$work/two.nut" >/dev/null
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/disk2.raw" run_window "wait-position 0.3; key a; wait-position 0.5; print" \
    "$work/two.nut"
  grep -qx 'audio track 1 of 2' "$work/out" || fail "no track change: $(cat "$work/out")"
  [ "$(status_field 1 audio-track)" = 1 ] || fail "track $(status_field 1 audio-track) after 'a'"
  python3 - "$work/disk2.raw" "$work/a.wav" "$work/b.wav" <<'EOF' || fail "the track change is not in the device's PCM"
import sys
disk = open(sys.argv[1], "rb").read()
first = open(sys.argv[2], "rb").read()[44:]
second = open(sys.argv[3], "rb").read()[44:]
# The first track's start, then the second one's last 0.2 s, in that order.
start, end = disk.find(first[:3200]), disk.find(second[-3200:])
sys.exit(0 if 0 <= start < end else 1)
EOF
  # The second track flagged default plays from the start, and the window
  # says so; 'a' goes on to the first.
  ffmpeg -nostdin -v error -y -i "$work/two.nut" -map 0 -c copy -disposition:a:0 0 \
    -disposition:a:1 default "$work/default2.mkv"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/disk3.raw" run_window \
    "wait-position 0.3; print; key a; wait-position 0.5; print" "$work/default2.mkv"
  [ "$(status_field 1 audio-track)" = 1 ] || fail "default second track: track $(status_field 1 audio-track) at the start"
  grep -qx 'audio track 0 of 2' "$work/out" || fail "default second track: no change to the first: $(cat "$work/out")"
  [ "$(status_field 2 audio-track)" = 0 ] || fail "default second track: track $(status_field 2 audio-track) after 'a'"
  ;;

subtitles)
  # Cues show in their time window, Chinese with every glyph there, drawn
  # at the bottom of the picture; 's' takes them off.
  make_clip "$work/clip.nut" 3 160x120
  printf '1\n00:00:00,500 --> 00:00:01,000\nfirst line\n\n2\n00:00:01,500 --> 00:00:02,500\n你好，世界\n' >"$work/s.srt"
  ffmpeg -nostdin -v error -y -i "$work/clip.nut" -i "$work/s.srt" -c:v copy -c:a copy -c:s srt "$work/sub.mkv"
  run_window "wait-position 0.3; print; wait-position 0.6; print; wait-position 1.2; print; wait-position 1.8; key space;
    print; shot $work/on.bmp; key s; print; shot $work/off.bmp; key q" "$work/sub.mkv" --output-type rgb32
  for entry in "1|" "2|first line" "3|" "4|你好，世界" "5|"; do
    IFS='|' read -r line want <<<"$entry"
    [ "$(subtitle_of "$line")" = "$want" ] || fail "at $(status_field "$line" position) s: '$(subtitle_of "$line")', not '$want'"
  done
  [ "$(status_field 4 missing-glyphs)" = 0 ] || fail "the font lacks $(status_field 4 missing-glyphs) glyphs"
  [ "$(status_field 5 subtitles)" = off ] || fail "'s' did not switch subtitles off"
  # The text changes the bottom of the picture and nothing above it.
  [ "$(rgb_md5 "$work/on.bmp" 160:60:0:0)" = "$(rgb_md5 "$work/off.bmp" 160:60:0:0)" ] || fail "the top half changed"
  [ "$(rgb_md5 "$work/on.bmp" 160:30:0:90)" != "$(rgb_md5 "$work/off.bmp" 160:30:0:90)" ] || fail "no text drawn"
  ;;

threads)
  # Pictures of more pixels than 1920x1080 decode on 4 threads unless
  # --threads says otherwise; smaller ones on one. The log tells.
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=2048x1152:rate=10:duration=0.5" \
    -c:v libx264 -preset ultrafast "$work/large.mkv"
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=1920x1080:rate=10:duration=0.5" \
    -c:v libx264 -preset ultrafast "$work/full-hd.mkv"
  log_folder="$XDG_STATE_HOME/Vantrel/Strova/Log"
  mkdir -p "$log_folder"
  for entry in "large.mkv||Video Decode Threads = 4, Frame Threads" "large.mkv|--threads 1|" \
    "full-hd.mkv||" "full-hd.mkv|--threads 2|Video Decode Threads = 2, Frame Threads"; do
    IFS='|' read -r file option want <<<"$entry"
    rm -f "$log_folder"/*
    # shellcheck disable=SC2086
    run_window "wait-position 0.2; key q" "$work/$file" $option
    line=$(tr -d '\r' <"$log_folder/Medlox.log" | grep -o 'Video Decode Threads = .*' || true)
    [ "$line" = "$want" ] || fail "$file $option: '$line', not '$want'"
  done
  ;;

errors)
  # Each refusal: its exit status and one line on stderr.
  make_clip "$work/clip.nut" 1
  cases=(
    "2|env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER $play --window $work/clip.nut|no display to open a window on"
    "2|env DISPLAY=:9999 $play --window $work/clip.nut|cannot open a window on display :9999"
    "2|$play --window --wav $work/a.wav $work/clip.nut|does not go with --wav"
    "2|$play --window --frames 3 $work/clip.nut|does not go with --frames"
    "2|$play --window-log $work/log.csv $work/clip.nut|--window-log goes with --window"
    "2|$play --window --window-script jump $work/clip.nut|'jump': unknown step"
    "3|$play --window $work/missing.nut|cannot open $work/missing.nut"
  )
  for entry in "${cases[@]}"; do
    IFS='|' read -r want command text <<<"$entry"
    set +e
    # shellcheck disable=SC2086
    $command >"$work/out" 2>"$work/err"
    status=$?
    set -e
    [ "$status" -eq "$want" ] || fail "'$command': exit $status, not $want: $(cat "$work/err")"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "'$command': stderr is not one line: $(cat "$work/err")"
    grep -q "^medlox-play: .*$text" "$work/err" || fail "'$command': $(cat "$work/err")"
    for file in "$work/a.wav" "$work/log.csv"; do
      [ ! -e "$file" ] || fail "'$command' left $file"
    done
  done
  ;;

fullscreen-wm)
  # Under twm, which ignores the request for fullscreen, `f` still fills
  # the screen (1280x1024) and the second `f` gives the window back its
  # size. SDL reports the screen's size either way: the X server's own
  # answer (xwininfo) is read after each status line, while the player
  # sleeps. twm runs on this test's own display.
  make_clip "$work/clip.nut" 8
  printf 'UsePPosition "on"\nTitleFont "fixed"\nMenuFont "fixed"\nIconFont "fixed"\n' >"$work/twmrc"
  LC_ALL=C twm -display "$DISPLAY" -f "$work/twmrc" 2>/dev/null &
  wm=$!
  for _ in $(seq 100); do
    xwininfo -root -children 2>/dev/null | grep -q '^ *0x' && break
    sleep 0.05
  done
  "$play" --window --window-script "settle; print; sleep 1.5; key f; sleep 0.8; print; sleep 1.5;
    key f; sleep 0.8; print; sleep 1.5; key q" "$work/clip.nut" >"$work/out" 2>"$work/err" &
  player=$!
  real_size() { # the player's window as the X server has it, WxH
    xwininfo -root -tree | sed -n 's/.*"clip.nut[^"]*": (.* \([0-9]*x[0-9]*\)+[-0-9]*+[-0-9]* .*/\1/p' | head -n 1
  }
  sizes=()
  for line in 1 2 3; do
    for _ in $(seq 300); do
      [ "$(grep -c '^status: ' "$work/out")" -ge "$line" ] && break
      kill -0 "$player" 2>/dev/null || break
      sleep 0.05
    done
    sizes+=("$(real_size)")
  done
  set +e
  wait "$player"
  status=$?
  set -e
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
  [ "$status" -eq 0 ] || fail "exit $status: $(cat "$work/err")"
  [ "${sizes[0]}" = 64x48 ] || fail "started at ${sizes[0]}"
  [ "$(status_field 2 fullscreen)" = yes ] || fail "not fullscreen: $(cat "$work/out")"
  [ "${sizes[1]}" = 1280x1024 ] || fail "fullscreen at ${sizes[1]}, not the screen's 1280x1024"
  [ "$(status_field 3 fullscreen)" = no ] || fail "still fullscreen: $(cat "$work/out")"
  [ "${sizes[2]}" = 64x48 ] || fail "back at ${sizes[2]}, not 64x48"
  ;;

network)
  # A server of our own on 127.0.0.1 whose stream stops halfway: q quits at
  # once although the reader waits for the network, and without q the wait
  # ends with one line and exit code 4.
  # MPEG-TS: its probe needs only the start, so the window plays the first
  # half (2 s) before the reader waits.
  ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=25:duration=4 \
    -f lavfi -i sine=frequency=440:sample_rate=22050:duration=4 \
    -c:v libx264 -g 25 -c:a aac "$work/clip.ts"
  coproc server { exec python3 "$(dirname "$0")/../network/misbehaving_server.py" "$work"; }
  read -r _ port _ <&"${server[0]}"
  url="http://127.0.0.1:$port/live-stall/clip.ts"
  began=$(date +%s%N)
  run_window "wait-position 1; sleep 3; key q" "$url" --network-timeout 60
  took_ms=$((($(date +%s%N) - began) / 1000000))
  [ "$took_ms" -lt 8000 ] || fail "q during a stall: took $took_ms ms"
  # A file of its own: the server answers each live path once, so the same
  # path again would stall in the open, not after the first half.
  cp "$work/clip.ts" "$work/again.ts"
  run --window --network-timeout 2 --window-script "wait-position 1" \
    "http://127.0.0.1:$port/live-stall/again.ts"
  [ "$status" -eq 4 ] || fail "a stall: exit $status, not 4: $(cat "$work/err")"
  grep -q '^window: [1-9][0-9]* pictures shown' "$work/out" ||
    fail "a stall: the first half did not play: $(cat "$work/out")"
  [ "$(cat "$work/err")" = "medlox-play: no data from the network for 2 s" ] ||
    fail "a stall: $(cat "$work/err")"
  exec {server[1]}>&-
  wait
  ;;

*)
  fail "unknown group"
  ;;
esac
echo "PASS ($group)"
