#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# medlox-play end to end, on media made here with the ffmpeg tool:
#   medlox_play_test.sh MEDLOX-PLAY info|wav|y4m|png|subtitles|errors|failures|network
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

# The pictures of a file as ffmpeg decodes them, one for each packet.
source_pictures() {
  ffmpeg -nostdin -v error -i "$1" -map 0:v -vsync passthrough -f rawvideo -pix_fmt yuv420p -
}

# A WAV's RIFF and data sizes against its length; prints the data size.
check_wav_sizes() {
  local size
  size=$(stat -c %s "$1")
  [ "$(u32_at "$1" 4)" -eq $((size - 8)) ] || fail "$1: RIFF size $(u32_at "$1" 4), file $size"
  [ "$(u32_at "$1" 40)" -eq $((size - 44)) ] || fail "$1: data size $(u32_at "$1" 40), file $size"
  u32_at "$1" 40
}

case $group in
info)
  run --info "$clip"
  [ "$status" -eq 0 ] || fail "exit $status: $(cat "$work/err")"
  expect_line "stream 0: video 64x48"
  expect_line "stream 1: audio 1 channel, 8000 Hz, 16 bits"
  expect_line "duration: $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$clip" | xargs printf '%.3f') s"
  expect_line "audio tracks: 1"
  expect_line "  rawvideo, shown as 64x48 (pixel aspect 1:1, turned 0 degrees), BT.601 limited range, 10.000 pictures/s"
  expect_line "  pcm_s16le, source 1 channel (mono)"
  expect_line "  audio 0: \"\": pcm_s16le, source 1 channel (mono)"
  expect_line "live: no"
  [ ! -s "$work/err" ] || fail "stderr is not a terminal, yet: $(cat "$work/err")"
  ;;

wav)
  run --wav "$work/a.wav" "$clip"
  [ "$status" -eq 0 ] || fail "exit $status: $(cat "$work/err")"
  wav="$work/a.wav"
  [ "$(head -c 4 "$wav")" = RIFF ] || fail "no RIFF tag"
  [ "$(dd if="$wav" bs=1 skip=8 count=8 status=none)" = "WAVEfmt " ] || fail "no WAVE fmt"
  [ "$(u16_at "$wav" 22)" -eq 1 ] || fail "channels $(u16_at "$wav" 22)"
  [ "$(u32_at "$wav" 24)" -eq 8000 ] || fail "rate $(u32_at "$wav" 24)"
  [ "$(u16_at "$wav" 34)" -eq 16 ] || fail "bits $(u16_at "$wav" 34)"
  [ "$(dd if="$wav" bs=1 skip=36 count=4 status=none)" = data ] || fail "no data chunk"
  data=$(check_wav_sizes "$wav")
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

  # An odd size: chroma planes of ceil(W/2) x ceil(H/2), as the source has them.
  odd="$work/odd.nut"
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=63x47:rate=10:duration=0.5" -c:v rawvideo -pix_fmt yuv420p "$odd"
  run --y4m "$work/odd.y4m" "$odd"
  [ "$status" -eq 0 ] || fail "odd size: exit $status: $(cat "$work/err")"
  head -n 1 "$work/odd.y4m" | grep -q '^YUV4MPEG2 W63 H47 ' || fail "odd size header: $(head -n 1 "$work/odd.y4m")"
  [ "$(ffmpeg -nostdin -v error -i "$work/odd.y4m" -f rawvideo - | md5)" = "$(source_pictures "$odd" | md5)" ] ||
    fail "odd size: pictures differ from the source"

  # The pixel aspect of the stream goes into the header, as ffmpeg writes it.
  grep -q ' A1:1 ' <<<"$(head -n 1 "$work/v.y4m")" || fail "square pixels: header $(head -n 1 "$work/v.y4m")"
  wide="$work/wide.mkv"
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=64x48:rate=10:duration=0.5" -vf setsar=64/45 -c:v ffv1 "$wide"
  run --y4m "$work/wide.y4m" "$wide"
  [ "$status" -eq 0 ] || fail "64:45: exit $status: $(cat "$work/err")"
  head -n 1 "$work/wide.y4m" | grep -q ' A64:45 ' || fail "64:45: header $(head -n 1 "$work/wide.y4m")"

  # The header's rate is the stream's, whatever the first picture's
  # duration says: 0 in FLV and ASF, whole milliseconds in Matroska, 100-ns
  # units cut short in mp4; h264 with B-frames decodes out of order. Each
  # clip has more pictures than are held back to measure the rate.
  for entry in "flv|flv1|10|10:1" "asf|wmv2|25/2|25:2" "mkv|libx264 -bf 2|30|30:1" "mp4|libx264 -bf 2|30|30:1" \
    "ts|libx264|30000/1001|30000:1001"; do
    IFS='|' read -r container codec rate want <<<"$entry"
    clip2="$work/rate.$container"
    # shellcheck disable=SC2086
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=64x48:rate=$rate:duration=2" -c:v $codec "$clip2"
    run --y4m "$work/rate.y4m" "$clip2"
    [ "$status" -eq 0 ] || fail "$container: exit $status: $(cat "$work/err")"
    header=$(head -n 1 "$work/rate.y4m")
    grep -q " F$want " <<<"$header" || fail "$container at $rate: header $header, not F$want"
    [ "$(ffmpeg -nostdin -v error -i "$work/rate.y4m" -f rawvideo - | md5)" = "$(source_pictures "$clip2" | md5)" ] ||
      fail "$container: pictures differ from the source"
  done

  # 23.976 per second in m2ts with two tracks: the pictures before the first
  # sound are timed from another origin than those after it.
  m2ts="$work/tracks.m2ts"
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=64x48:rate=24000/1001:duration=2" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" \
    -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=2" \
    -map 0 -map 1 -map 2 -c:v libx264 -c:a ac3 -f mpegts -mpegts_m2ts_mode 1 "$m2ts"
  for track in 0 1; do
    run --y4m "$work/tracks.y4m" --audio-track "$track" "$m2ts"
    [ "$status" -eq 0 ] || fail "m2ts, track $track: exit $status: $(cat "$work/err")"
    header=$(head -n 1 "$work/tracks.y4m")
    grep -q " F24000:1001 " <<<"$header" || fail "m2ts, track $track: header $header, not F24000:1001"
  done
  # Decoded on three threads, the same file (pictures and rate).
  run --threads 3 --y4m "$work/threads.y4m" "$clip2"
  [ "$status" -eq 0 ] || fail "--threads 3: exit $status: $(cat "$work/err")"
  cmp -s "$work/threads.y4m" "$work/rate.y4m" || fail "--threads 3 wrote another file than one thread"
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
  # Text cues come whole; MP4 timed text drops its 16-bit length first, and
  # ASS keeps the event's fields before the text.
  for entry in "mkv|srt|-c:v copy -c:a copy|" "mp4|mov_text|-c:v mpeg4 -c:a aac|" "mkv|ass|-c:v copy -c:a copy|[01],0,Default,,0,0,0,,"; do
    IFS='|' read -r container codec copy fields <<<"$entry"
    # shellcheck disable=SC2086
    ffmpeg -nostdin -v error -y -i "$clip" -i "$work/s.srt" -map 0 -map 1 $copy -c:s "$codec" "$work/sub.$container"
    run --subtitles "$work/sub.$container"
    [ "$status" -eq 0 ] || fail "$codec: exit $status: $(cat "$work/err")"
    for line in "200 --> 700 ms: ${fields}first line" "800 --> 950 ms: ${fields}second"; do
      grep -qx "subtitle 0: $line" "$work/out" || fail "$codec: no line '$line' in: $(cat "$work/out")"
    done
    expect_line "subtitle messages: 2"
  done
  ;;

errors)
  # Each bad call: its exit status, one line on stderr (with the given text,
  # if any), nothing on stdout and no output file.
  touch "$work/not-media.nut"
  out="$work/outputs"
  mkdir "$out"
  ffmpeg -nostdin -v error -i "$clip" -map 0:v -c copy "$work/video.nut"
  # Matroska codec names FFmpeg does not know, on the audio and the video.
  ffmpeg -nostdin -v error -i "$clip" -c:v mpeg4 -c:a copy "$work/known.mkv"
  sed 's|A_PCM/INT/LIT|A_XYZ/INT/LIT|' "$work/known.mkv" >"$work/audio-codec.mkv"
  sed 's|V_MPEG4/ISO/ASP|V_XYZ44/ISO/ASP|' "$work/known.mkv" >"$work/video-codec.mkv"
  no_decoder="FFmpeg has no decoder for the codec of one of the streams (-9267)"
  cases=(
    "2|--output-type bgr32 $clip"
    "2|--size 64 $clip"
    "2|--size 0x48 $clip"
    "2|--frames 0 $clip"
    "2|--adjust hue=101 $clip"
    "2|--adjust sharpness=3 $clip"
    "2|--png $out/p --output-type yv12 $clip"
    "2|--y4m $out/v.y4m --output-type rgb32 $clip"
    "2|--y4m $out/v.y4m --wav $out/a.wav $work/video.nut|--wav: the source has no audio"
    "2|--png $out/p --wav $out/a.wav $work/video.nut|--wav: the source has no audio"
    "2|--every 2 $clip"
    "2|--threads 17 $clip"
    "2|--threads -1 $clip"
    "2|--bogus $clip"
    "2|--wav"
    "2|"
    "2|$clip $clip"
    "2|--seek 5 $clip"
    "2|--audio-track 1 $clip"
    "3|$work/missing.nut"
    "3|$work/not-media.nut"
    "3|$work/audio-codec.mkv|cannot open the streams of $work/audio-codec.mkv: $no_decoder: stream 1 (audio): a codec FFmpeg does not know\$"
    "3|$work/video-codec.mkv|$no_decoder: stream 0 (video): a codec FFmpeg does not know\$"
  )
  for entry in "${cases[@]}"; do
    IFS='|' read -r want args text <<<"$entry"
    # shellcheck disable=SC2086
    run $args
    [ "$status" -eq "$want" ] || fail "'$args': exit $status, not $want: $(cat "$work/err")"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "'$args': stderr is not one line: $(cat "$work/err")"
    grep -q "^medlox-play: .*${text}" "$work/err" || fail "'$args': $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "'$args': wrote to stdout: $(cat "$work/out")"
    [ -z "$(ls -A "$out")" ] || fail "'$args': left $(ls -A "$out")"
  done
  ;;

failures)
  # A source that fails part-way: a list whose second part is missing, so
  # reading fails once the first is done, and a seek into it fails.
  printf 'ffconcat version 1.0\nfile clip.nut\nduration 1\nfile missing.nut\nduration 1\n' >"$work/list.ffconcat"
  list="$work/list.ffconcat"
  read_failed="^medlox-play: decoding failed after 10 video and [0-9]* audio samples: .*(-2)"
  cases=(
    "--wav $work/a.wav --y4m $work/v.y4m $list|$read_failed; wrote $work/a.wav (16000 bytes of sound), $work/v.y4m (10 pictures)\$"
    "--png $work/p $list|$read_failed; wrote $work/p (10 PNG files)\$"
    "--seek 1.5 --wav $work/s.wav $list|^medlox-play: seek to 1.5 s failed (-9287); wrote $work/s.wav (0 bytes of sound)\$"
  )
  for entry in "${cases[@]}"; do
    IFS='|' read -r args line <<<"$entry"
    # shellcheck disable=SC2086
    run $args
    [ "$status" -eq 4 ] || fail "'$args': exit $status, not 4: $(cat "$work/err")"
    grep -q -- "$line" "$work/err" || fail "'$args': $(cat "$work/err")"
  done
  # What the files hold is whole: the WAV sizes are in its header, the
  # pictures held back to measure the rate are in the Y4M file.
  [ "$(check_wav_sizes "$work/a.wav")" -eq 16000 ] || fail "a.wav holds $(u32_at "$work/a.wav" 40) bytes of PCM"
  [ "$(tail -c +45 "$work/a.wav" | md5)" = "$(ffmpeg -nostdin -v error -i "$clip" -map 0:a -f s16le - | md5)" ] ||
    fail "a.wav differs from the source"
  [ "$(check_wav_sizes "$work/s.wav")" -eq 0 ] || fail "s.wav is not empty"
  head -n 1 "$work/v.y4m" | grep -q ' F10:1 ' || fail "header: $(head -n 1 "$work/v.y4m")"
  [ "$(ffmpeg -nostdin -v error -i "$work/v.y4m" -f rawvideo - | md5)" = "$(source_pictures "$clip" | md5)" ] ||
    fail "v.y4m differs from the source"
  [ "$(find "$work/p" -name "*.png" | wc -l)" -eq 10 ] || fail "PNG files: $(ls "$work/p")"
  ;;

network)
  # A server of our own on 127.0.0.1 that stalls: one line, exit code 4, and
  # the files written so far finished.
  ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=25:duration=2 \
    -f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 \
    -c:v libx264 -g 25 -c:a aac -movflags +faststart "$work/net.mp4"
  coproc server { exec python3 "$(dirname "$0")/../network/misbehaving_server.py" "$work"; }
  read -r _ port silent <&"${server[0]}"
  silent_url="http://127.0.0.1:$silent/net.mp4"
  cases=(
    "--network-timeout 2 $silent_url|^medlox-play: no data from the network for 2 s\$"
    "--network-timeout 2 --wav $work/n.wav http://127.0.0.1:$port/stall-body/net.mp4|^medlox-play: no data from the network for 2 s; wrote $work/n.wav ([0-9]* bytes of sound)\$"
  )
  for entry in "${cases[@]}"; do
    IFS='|' read -r args line <<<"$entry"
    began=$(date +%s%N)
    # shellcheck disable=SC2086
    run $args
    took_ms=$((($(date +%s%N) - began) / 1000000))
    [ "$status" -eq 4 ] || fail "'$args': exit $status, not 4: $(cat "$work/err")"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "'$args': more than one line: $(cat "$work/err")"
    grep -q -- "$line" "$work/err" || fail "'$args': $(cat "$work/err")"
    [ "$took_ms" -lt 6000 ] || fail "'$args': took $took_ms ms"
  done
  check_wav_sizes "$work/n.wav" >/dev/null
  run --network-timeout 0 "$silent_url"
  [ "$status" -eq 2 ] || fail "--network-timeout 0: exit $status"
  exec {server[1]}>&-
  wait
  ;;

*)
  fail "unknown group"
  ;;
esac
echo "PASS ($group)"
