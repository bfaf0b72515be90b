#!/usr/bin/env bash
# medlox-play end to end, on media made here with the ffmpeg tool:
#   medlox_play_test.sh MEDLOX-PLAY info|wav|y4m|png|subtitles|errors
# The clip is lossless (raw yuv420p pictures, 16-bit PCM), so what the tool
# writes can be compared byte for byte with what ffmpeg reads from it.
set -euo pipefail
play=$1
group=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL ($group): $*" >&2
  exit 1
}

# 10 pictures of 64x48 at 10 per second, 1 s of a 440 Hz tone at 8000 Hz.
clip="$work/clip.nut"
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=10:duration=1 \
  -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 \
  -c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le "$clip"

# Runs medlox-play; leaves $status, $work/out and $work/err.
run() {
  set +e
  "$play" "$@" >"$work/out" 2>"$work/err"
  status=$?
  set -e
}

expect_line() {
  grep -qxF -- "$1" "$work/out" || fail "no line '$1' in: $(cat "$work/out")"
}

u32_at() {  # little-endian 32-bit number at a byte offset
  od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '
}

u16_at() {
  od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '
}

md5() {
  md5sum | cut -d' ' -f1
}

case $group in
info)
  run --info "$clip"
  [ "$status" -eq 0 ] || fail "exit $status: $(cat "$work/err")"
  expect_line "stream 0: video 64x48"
  expect_line "stream 1: audio 1 channel, 8000 Hz, 16 bits"
  expect_line "duration: $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$clip" | xargs printf '%.3f') s"
  expect_line "audio tracks: 1"
  expect_line "live: no"
  [ ! -s "$work/err" ] || fail "stderr is not a terminal, yet: $(cat "$work/err")"
  ;;

wav)
  run --wav "$work/a.wav" "$clip"
  [ "$status" -eq 0 ] || fail "exit $status: $(cat "$work/err")"
  wav="$work/a.wav"
  size=$(stat -c %s "$wav")
  [ "$(head -c 4 "$wav")" = RIFF ] || fail "no RIFF tag"
  [ "$(dd if="$wav" bs=1 skip=8 count=8 status=none)" = "WAVEfmt " ] || fail "no WAVE fmt"
  [ "$(u32_at "$wav" 4)" -eq $((size - 8)) ] || fail "RIFF size $(u32_at "$wav" 4), file $size"
  [ "$(u16_at "$wav" 22)" -eq 1 ] || fail "channels $(u16_at "$wav" 22)"
  [ "$(u32_at "$wav" 24)" -eq 8000 ] || fail "rate $(u32_at "$wav" 24)"
  [ "$(u16_at "$wav" 34)" -eq 16 ] || fail "bits $(u16_at "$wav" 34)"
  [ "$(dd if="$wav" bs=1 skip=36 count=4 status=none)" = data ] || fail "no data chunk"
  data=$(u32_at "$wav" 40)
  [ "$data" -eq $((size - 44)) ] || fail "data size $data, file $size"
  # The data size is the sum of the audio samples, and all of the tone.
  grep -qx "audio samples: [0-9]* ($data bytes)" "$work/out" || fail "sample sum: $(cat "$work/out")"
  [ "$data" -eq 16000 ] || fail "$data bytes of PCM, 1 s at 8000 Hz is 16000"
  [ "$(tail -c +45 "$wav" | md5)" = "$(ffmpeg -nostdin -v error -i "$clip" -map 0:a -f s16le - | md5)" ] ||
    fail "PCM differs from the source"
  # --seek 0 is the start. An Ogg/Opus source has its first key point
  # after it, so a seek there would lose the first second of sound.
  ogg="$work/tone.ogg"
  ffmpeg -nostdin -v error -f lavfi -i sine=duration=2 -c:a libopus "$ogg"
  run --wav "$work/whole.wav" "$ogg"
  [ "$status" -eq 0 ] || fail "exit $status: $(cat "$work/err")"
  run --seek 0 --wav "$work/from0.wav" "$ogg"
  [ "$status" -eq 0 ] || fail "exit $status: $(cat "$work/err")"
  cmp -s "$work/whole.wav" "$work/from0.wav" || fail "--seek 0 gave other sound than no seek"
  ;;

y4m)
  # The planes go out as Y, U, V; YV12 samples hold Y, V, U.
  run --y4m "$work/v.y4m" "$clip"
  [ "$status" -eq 0 ] || fail "exit $status: $(cat "$work/err")"
  head -n 1 "$work/v.y4m" | grep -q '^YUV4MPEG2 W64 H48 F10:1 ' || fail "header: $(head -n 1 "$work/v.y4m")"
  ours=$(ffmpeg -nostdin -v error -i "$work/v.y4m" -f rawvideo - | md5)
  source=$(ffmpeg -nostdin -v error -i "$clip" -map 0:v -f rawvideo -pix_fmt yuv420p - | md5)
  [ "$ours" = "$source" ] || fail "pictures differ from the source"

  run --y4m "$work/short.y4m" --frames 3 "$clip"
  [ "$status" -eq 0 ] || fail "exit $status: $(cat "$work/err")"
  bytes=$(ffmpeg -nostdin -v error -i "$work/short.y4m" -f rawvideo - | wc -c)
  [ "$bytes" -eq $((3 * 64 * 48 * 3 / 2)) ] || fail "--frames 3 wrote $bytes bytes of pictures"
  ;;

png)
  # Every RGB type, at the stream's size and at others.
  for entry in "rgb32|" "rgb24|32x16" "rgb565|" "rgb555|80x60"; do
    type=${entry%|*}
    size=${entry#*|}
    dir="$work/png-$type"
    run --output-type "$type" ${size:+--size "$size"} --png "$dir" --every 3 "$clip"
    [ "$status" -eq 0 ] || fail "$type: exit $status: $(cat "$work/err")"
    # Samples 1, 4, 7 and 10 of the 10.
    [ "$(ls "$dir")" = "$(printf 'frame-%06d.png\n' 1 2 3 4)" ] || fail "$type: files $(ls "$dir")"
    want=$(tr x , <<<"${size:-64x48}")
    for file in "$dir"/*.png; do
      got=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$file")
      [ "$got" = "$want" ] || fail "$type: $file is $got, not $want"
    done
    if [ -z "$size" ]; then
      # Close to ffmpeg's own RGB of the first picture: colours in place.
      psnr=$(ffmpeg -nostdin -i "$dir/frame-000001.png" -i "$clip" \
        -lavfi "[1:v]trim=end_frame=1,format=rgb24[b];[0:v]format=rgb24[a];[a][b]psnr" -f null - 2>&1 |
        sed -n 's/.*PSNR.* average:\([0-9.]*\).*/\1/p')
      [ "${psnr%.*}" -ge 30 ] || fail "$type: PSNR ${psnr:-none} against ffmpeg's RGB"
    fi
  done
  ;;

subtitles)
  printf '1\n00:00:00,200 --> 00:00:00,700\nfirst line\n\n2\n00:00:00,800 --> 00:00:00,950\nsecond\n' >"$work/s.srt"
  ffmpeg -nostdin -v error -i "$clip" -i "$work/s.srt" -map 0 -map 1 -c:v copy -c:a copy -c:s srt "$work/sub.mkv"
  run --subtitles "$work/sub.mkv"
  [ "$status" -eq 0 ] || fail "exit $status: $(cat "$work/err")"
  # The payload carries the packet from its third byte on.
  expect_line "subtitle 0: 200 --> 700 ms: rst line"
  expect_line "subtitle 0: 800 --> 950 ms: cond"
  expect_line "subtitle messages: 2"
  ;;

errors)
  # Each bad call: its exit status, one line on stderr, nothing on stdout.
  touch "$work/not-media.nut"
  cases=(
    "2|--output-type bgr32 $clip"
    "2|--size 64 $clip"
    "2|--size 0x48 $clip"
    "2|--frames 0 $clip"
    "2|--adjust hue=101 $clip"
    "2|--adjust sharpness=3 $clip"
    "2|--png $work/p --output-type yv12 $clip"
    "2|--y4m $work/v.y4m --output-type rgb32 $clip"
    "2|--every 2 $clip"
    "2|--bogus $clip"
    "2|--wav"
    "2|"
    "2|$clip $clip"
    "2|--seek 5 $clip"
    "2|--audio-track 1 $clip"
    "3|$work/missing.nut"
    "3|$work/not-media.nut"
  )
  for entry in "${cases[@]}"; do
    want=${entry%%|*}
    args=${entry#*|}
    # shellcheck disable=SC2086
    run $args
    [ "$status" -eq "$want" ] || fail "'$args': exit $status, not $want: $(cat "$work/err")"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "'$args': stderr is not one line: $(cat "$work/err")"
    grep -q '^medlox-play: ' "$work/err" || fail "'$args': $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "'$args': wrote to stdout: $(cat "$work/out")"
  done
  ;;

*)
  fail "unknown group"
  ;;
esac
echo "PASS ($group)"
