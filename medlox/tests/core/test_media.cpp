// SPDX-License-Identifier: LGPL-2.1-or-later
#include "test_media.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

#include "access_test_support.h"
#include "child_process.h"
#include "temp_dir.h"

namespace core_test {

namespace {

// Each sample follows from column, row and picture number alone, cut to eight bits, so a shifted
// row, a swapped plane or a wrong picture gives other bytes. At x = 63, y = 47, k = 0 the sum is
// 189 + 235 = 424, which wraps to 168.
uint8_t KnownY(int x, int y, int k) { return static_cast<uint8_t>(x * 3 + y * 5 + k * 17); }
// For U and V, x and y count chroma samples, not pixels. The added 64 and 128 keep the planes
// apart where the rest is zero: at x = y = k = 0 the three planes start with 0, 64 and 128.
uint8_t KnownU(int x, int y, int k) { return static_cast<uint8_t>(x * 7 + y * 11 + k * 29 + 64); }
uint8_t KnownV(int x, int y, int k) { return static_cast<uint8_t>(x * 13 + y * 3 + k * 41 + 128); }

// Writes the sample low byte first, as ffmpeg's s16le and yuv420p10le inputs expect. The detour
// over uint16_t makes the shift work on the plain bit pattern: -7 is 0xFFF9 and becomes F9 FF.
void AppendSample(std::vector<uint8_t>* bytes, int16_t sample) {
    auto value = static_cast<uint16_t>(sample);
    bytes->push_back(static_cast<uint8_t>(value & 0xFF));
    bytes->push_back(static_cast<uint8_t>(value >> 8));
}

// Builds SubRip text with cues numbered from 1. Hours, minutes and seconds are fixed at zero, so
// start and end must stay below 1000 ms: 250 prints as 00:00:00,250, while 1000 would print four
// digits after the comma.
std::vector<uint8_t> SubRip(const std::vector<SubtitleEntry>& entries) {
    std::string text;
    int number = 1;
    for (const SubtitleEntry& entry : entries) {
        // Holds just the cue number and the time line. The cue's text is joined on as a string
        // below, so its length is not bound by this buffer.
        char line[128];
        snprintf(line, sizeof(line), "%d\n00:00:00,%03u --> 00:00:00,%03u\n", number++,
                 entry.start_ms, entry.end_ms);
        // The blank line after the text ends the cue; without it the next number and time line
        // would read as part of this cue.
        text += line + entry.text + "\n\n";
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The chroma of the 4:2:2 source depends on the column only.
uint8_t Column422U(int x, int k) { return static_cast<uint8_t>(x * 7 + k * 29 + 64); }
uint8_t Column422V(int x, int k) { return static_cast<uint8_t>(x * 13 + k * 41 + 128); }

// Files go below the test's binary directory, or below /tmp when the variable is not set. They
// stay there between runs, which is what lets MakeMedia and InputFile skip work already done.
std::string MediaFolder() {
    const char* binary_dir = getenv("MEDLOX_TEST_BINARY_DIR");
    std::string folder = std::string(binary_dir != nullptr ? binary_dir : "/tmp") + "/core/media";
    test_support::MakeDirs(folder);
    return folder;
}

// A file that cannot be opened gives an empty vector and no error, so a caller sees a missing file
// as a mismatch in size or content.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
}

}  // namespace

// ---- Making a file ----------------------------------------------------------------

const std::string& MakeMedia(const std::string& name, const std::vector<std::string>& args) {
    // The lock is held while ffmpeg runs, so a second thread asking for the same file waits for it
    // instead of starting another run. The mutex is not recursive: callers that need one file to
    // make another get the first one's path while building the arguments, before this function is
    // entered.
    static std::mutex mutex;
    // Callers keep references to the paths stored here. A std::map does not move its elements when
    // others are added, so those references stay valid; a container that reallocates would break
    // them.
    static std::map<std::string, std::string> made;
    std::lock_guard<std::mutex> guard(mutex);
    // The name alone is the key, and the arguments are not compared. Each name must therefore
    // stand for one set of arguments, or the second caller gets the first one's file.
    auto found = made.find(name);
    if (found != made.end()) {
        return found->second;
    }
    std::string path = MediaFolder() + "/" + name;
    // A file left by an earlier run is taken as it is. After changing a recipe, give the file a
    // new name or delete the old one, or the tests go on with the old content.
    if (!test_support::FileExists(path)) {
        // Made under a name of its own and renamed, so that programs running
        // at the same time never see half a file.
        std::string extension = name.substr(name.rfind('.'));
        // ffmpeg picks the container by the extension of its output, so the extension is repeated
        // at the end: a.mkv made by process 42 is first written as a.mkv.42.mkv. The name must
        // contain a dot, since substr throws when rfind finds none.
        std::string partial = path + "." + std::to_string(getpid()) + extension;
        // With -nostdin ffmpeg does not read the test's own input, and -y lets it overwrite a
        // partial file left by a process that had the same id.
        std::vector<std::string> full = {"-nostdin", "-loglevel", "error", "-y"};
        full.insert(full.end(), args.begin(), args.end());
        // The output goes last because ffmpeg applies options to the file that follows them: what
        // stands after the last input in args becomes an output option.
        full.push_back(partial);
        std::string output;
        int status = test_support::RunProgram("/usr/bin/ffmpeg", full, {}, &output);
        // The partial file lies in the same folder as the final one, so the rename replaces the
        // name in one step. ffmpeg's messages were collected in output and go into the exception,
        // as the exit status alone would not tell what failed.
        if (status != 0 || rename(partial.c_str(), path.c_str()) != 0) {
            throw std::runtime_error("ffmpeg could not make " + path + ": " + output);
        }
    }
    // Recorded after success alone, so a recipe that threw is tried again at the next call. The
    // same holds for callers with a static path: a static whose initialiser throws stays
    // uninitialised.
    return made.emplace(name, path).first->second;
}

namespace {

// Writes an input file for ffmpeg once, in the media folder, and returns its
// path. Written under a name of its own and renamed, so that test programs
// running at the same time never read half a file; the content is the same
// whoever writes it.
std::string InputFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = MediaFolder() + "/" + name;
    // An existing file is kept without comparing its content, so bytes that change need a new
    // name. Where a name contains a count, as in delivery_pictures12.yuv, it should change
    // together with the constant behind it.
    if (!test_support::FileExists(path)) {
        // No extension is added here as MakeMedia does, because these bytes are written directly
        // and no muxer has to be chosen from the name.
        std::string partial = path + "." + std::to_string(getpid());
        test_support::WriteFile(partial, std::string(bytes.begin(), bytes.end()));
        if (rename(partial.c_str(), path.c_str()) != 0) {
            throw std::runtime_error("could not write " + path);
        }
    }
    return path;
}

}  // namespace

// Gives what the ffmpeg program itself decodes from a file, as a reference to compare with. The
// result is kept on disk under the given name, so the name must tell apart both the source and the
// options.
std::vector<uint8_t> ToolDecoding(const std::string& name, const std::string& path,
                                  const std::vector<std::string>& options) {
    std::vector<std::string> args = {"-i", path};
    args.insert(args.end(), options.begin(), options.end());
    // Names the format outright, so the extension of the name does not matter. The raw format has
    // no headers: the bytes read back are the pictures one after another.
    args.insert(args.end(), {"-f", "rawvideo"});
    return ReadBytes(MakeMedia(name, args));
}

// ---- Known content ----------------------------------------------------------------

namespace {

// Pictures 0 .. count-1 of the known sequence, one after another, as I420.
std::vector<uint8_t> KnownPictures(int count) {
    std::vector<uint8_t> bytes;
    for (int k = 0; k < count; ++k) {
        std::vector<uint8_t> picture = KnownI420(k);
        bytes.insert(bytes.end(), picture.begin(), picture.end());
    }
    return bytes;
}

}  // namespace

// Planes follow each other without padding, the chroma at half width and half height. ffmpeg gets
// these pictures as 64x48 raw video and cuts the stream by size, 3072 + 768 + 768 = 4608 bytes a
// picture, so kWidth and kHeight must agree with that size or the pictures run into each other.
std::vector<uint8_t> KnownI420(int k) {
    std::vector<uint8_t> picture;
    picture.reserve(kLumaSize + 2 * kChromaSize);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) picture.push_back(KnownY(x, y, k));
    for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x) picture.push_back(KnownU(x, y, k));
    for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x) picture.push_back(KnownV(x, y, k));
    return picture;
}

namespace {

// A tightly packed picture reordered from I420 (Y, U, V) to YV12 (Y, V, U).
std::vector<uint8_t> I420ToYV12Layout(const std::vector<uint8_t>& i420) {
    // The input must be exactly one picture, since everything from kLumaSize + kChromaSize to the
    // end is taken as V.
    std::vector<uint8_t> yv12(i420.begin(), i420.begin() + kLumaSize);
    yv12.insert(yv12.end(), i420.begin() + kLumaSize + kChromaSize, i420.end());
    yv12.insert(yv12.end(), i420.begin() + kLumaSize, i420.begin() + kLumaSize + kChromaSize);
    return yv12;
}

}  // namespace

std::vector<uint8_t> KnownYV12(int k) { return I420ToYV12Layout(KnownI420(k)); }

// Left climbs by 37 a frame from -15000 and right falls by 53 from 15000, each wrapping after a
// span of 30000, so a lost frame or swapped channels show. Left at frame 811 is 30007 % 30000 -
// 15000 = -14993. Both stay within -15000 to 15000 and fit a 16-bit sample.
std::vector<uint8_t> KnownStereoPcm(int frames) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < frames; ++i) {
        AppendSample(&bytes, static_cast<int16_t>((i * 37) % 30000 - 15000));
        AppendSample(&bytes, static_cast<int16_t>(15000 - (i * 53) % 30000));
    }
    return bytes;
}

// One constant frame, unlike the moving values of KnownStereoPcm, so that sound taken from the
// wrong track differs from the first frame on: 7 against -15000 on the left.
std::vector<uint8_t> OtherStereoPcm(int frames) { return RepeatFrames({{7, -7}}, frames); }

// The pattern is a list of frames, each with one sample per channel, and the output is
// interleaved. Frame i takes entry i modulo the pattern's length, so with four entries frame 5
// repeats entry 1. The pattern must not be empty when frames is above zero, as the modulo would
// divide by zero.
std::vector<uint8_t> RepeatFrames(const std::vector<std::vector<int16_t>>& pattern, int frames) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < frames; ++i) {
        for (int16_t sample : pattern[i % pattern.size()]) AppendSample(&bytes, sample);
    }
    return bytes;
}

// The first two cues overlap from 250 to 300 ms, while the third starts after a gap. All times lie
// below one second, as SubRip() needs.
const std::vector<SubtitleEntry> kSubtitlesA = {
    {100, 300, "Hello"}, {250, 450, "Hi"}, {500, 900, "abc"}};
// It starts at 600 ms, after the last start of kSubtitlesA, so its packet comes last among the
// subtitles. SubtitlePacketsArePostedOnlyWhenEnabled relies on that order.
const std::vector<SubtitleEntry> kSubtitlesB = {{600, 700, "Second"}};

// The second frame has small negative values, where the direction of rounding shows: half of -1 is
// 0 towards zero and -1 downwards. The last two hold all channels at the limits of 16 bits, where
// a plain sum of four, 131068 or -131072, needs a wider type.
const std::vector<std::vector<int16_t>> kQuadPattern = {{100, 200, 300, 400},
                                                        {-1, -3, 0, 0},
                                                        {32767, 32767, 32767, 32767},
                                                        {-32768, -32768, -32768, -32768}};
// FL, FR, FC, LFE, BL, BR.
const std::vector<std::vector<int16_t>> kSixPattern = {{1000, -1000, 700, 5000, 2001, -2001},
                                                       {32767, 0, 32767, 0, 32767, 0},
                                                       {-32768, -32768, -32768, 0, -32768, -32768},
                                                       {1, -3, -1, 7, -1, -1}};

// Gives each channel a level of its own with alternating sign, so a channel in the wrong place can
// be told by its value: 1111, -2221, 3335, -4441 and so on. Up to 29 channels fit in 16 bits; the
// thirtieth would be -33301.
std::vector<int16_t> DistinctLevels(int channels) {
    std::vector<int16_t> levels;
    for (int k = 0; k < channels; ++k)
        levels.push_back(static_cast<int16_t>((k % 2 ? -1 : 1) * (k + 1) * 1111 + k));
    return levels;
}

// ---- Files of known bytes -----------------------------------------------------------

namespace {

// The known pictures and stereo PCM as the tool's two inputs, then `rest`.
std::vector<std::string> WithKnownAvInputs(const std::vector<std::string>& rest) {
    // Raw files carry no header, so format, size and rate must stand before each -i to describe
    // the input after it. Pictures become input 0 and sound input 1, and whatever is in rest
    // follows both and so applies to the output.
    std::vector<std::string> args = {
        "-f",       "rawvideo",
        "-pix_fmt", "yuv420p",
        "-s",       "64x48",
        "-r",       "10",
        "-i",       InputFile("delivery_pictures12.yuv", KnownPictures(kAvPictures)),
        "-f",       "s16le",
        "-ar",      "8000",
        "-ac",      "2",
        "-i",       InputFile("delivery_stereo9600.raw", KnownStereoPcm(kAvAudioFrames))};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

}  // namespace

// asetnsamples cuts the sound into packets of 800 frames, 0.1 s at 8000 Hz and so as long as one
// picture at 10 a second. With p=0 a shorter last packet is not filled up with silence, which
// keeps the PCM equal to the known samples.
const std::string& AvAvi() {
    static const std::string path =
        MakeMedia("delivery_av.avi", WithKnownAvInputs({"-c:v", "rawvideo", "-c:a", "pcm_s16le",
                                                        "-af", "asetnsamples=n=800:p=0"}));
    return path;
}

// The -map options fix the stream numbers: 0 is the video, 1 the cues of kSubtitlesA, 2 the known
// PCM, 3 the other PCM and 4 the cues of kSubtitlesB. Tests pick streams by these numbers, so a
// new track belongs at the end. The raw format options are repeated because each set applies to
// the next input alone.
const std::string& TracksMkv() {
    static const std::string path = MakeMedia(
        "delivery_tracks.mkv",
        {"-f",       "rawvideo",
         "-pix_fmt", "yuv420p",
         "-s",       "64x48",
         "-r",       "10",
         "-i",       InputFile("delivery_pictures10.yuv", KnownPictures(kTracksPictures)),
         "-i",       InputFile("delivery_a.srt", SubRip(kSubtitlesA)),
         "-f",       "s16le",
         "-ar",      "8000",
         "-ac",      "2",
         "-i",       InputFile("delivery_stereo8000.raw", KnownStereoPcm(kTracksAudioFrames)),
         "-f",       "s16le",
         "-ar",      "8000",
         "-ac",      "2",
         "-i",       InputFile("delivery_other8000.raw", OtherStereoPcm(kTracksAudioFrames)),
         "-i",       InputFile("delivery_b.srt", SubRip(kSubtitlesB)),
         "-map",     "0:v",
         "-map",     "1:s",
         "-map",     "2:a",
         "-map",     "3:a",
         "-map",     "4:s",
         "-c:v",     "rawvideo",
         "-c:a",     "pcm_s16le",
         "-c:s",     "srt"});
    return path;
}

// The layout is named instead of giving a channel count, because four channels can be arranged in
// more than one way and a bare count would leave the choice to ffmpeg.
const std::string& QuadWav() {
    static const std::string path =
        MakeMedia("delivery_quad.wav",
                  {"-f", "s16le", "-ar", "8000", "-ch_layout", "quad", "-i",
                   InputFile("delivery_quad.raw", RepeatFrames(kQuadPattern, kQuadFrames)), "-c:a",
                   "pcm_s16le"});
    return path;
}

// Packets hold up to 20000 frames, which for six channels of two bytes is 240000 bytes each. With
// p=0 the last one keeps its true length.
const std::string& SixNut() {
    static const std::string path = MakeMedia(
        "delivery_six.nut", {"-f", "s16le", "-ar", "8000", "-ac", "6", "-i",
                             InputFile("delivery_six.raw", RepeatFrames(kSixPattern, kSixFrames)),
                             "-c:a", "pcm_s16le", "-af", "asetnsamples=n=20000:p=0"});
    return path;
}

// In 4:2:2 the chroma has half the width but the full height, hence the loops over all kHeight
// rows. The luma is that of KnownI420, so a picture takes twice kLumaSize in all.
const std::string& Yuv422Nut() {
    static const std::string path = [] {
        std::vector<uint8_t> bytes;
        for (int k = 0; k < 3; ++k) {
            std::vector<uint8_t> picture = KnownI420(k);
            bytes.insert(bytes.end(), picture.begin(), picture.begin() + kLumaSize);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth / 2; ++x) bytes.push_back(Column422U(x, k));
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth / 2; ++x) bytes.push_back(Column422V(x, k));
        }
        return MakeMedia("delivery_422.nut",
                         {"-f", "rawvideo", "-pix_fmt", "yuv422p", "-s", "64x48", "-r", "10", "-i",
                          InputFile("delivery_422.yuv", bytes), "-c:v", "rawvideo"});
    }();
    return path;
}

// The expected picture once the 4:2:2 source is brought to 4:2:0. Because its chroma is the same
// in all rows of a column, averaging rows or dropping every second one gives the same value, and
// the test does not depend on how the rows are reduced. Column 1 of picture 0 has U = 71 and V =
// 141 in each row.
std::vector<uint8_t> Yuv422AsYV12(int k) {
    std::vector<uint8_t> i420 = KnownI420(k);
    for (int y = 0; y < kHeight / 2; ++y) {
        for (int x = 0; x < kWidth / 2; ++x) {
            // Chroma rows are kWidth / 2 bytes apart and V starts kChromaSize after U. For a width
            // of 64, row 1 and column 2 lie 34 bytes into each plane.
            i420[kLumaSize + y * (kWidth / 2) + x] = Column422U(x, k);
            i420[kLumaSize + kChromaSize + y * (kWidth / 2) + x] = Column422V(x, k);
        }
    }
    return I420ToYV12Layout(i420);
}

// Each 8-bit value times four becomes a 10-bit one, so 255 turns into 1020, still within 1023. The
// two low bits are zero, which means that going back to 8 bits gives the known value exactly,
// whether it is rounded or cut.
const std::string& Yuv420P10Nut() {
    static const std::string path = [] {
        std::vector<uint8_t> bytes;
        for (uint8_t value : KnownPictures(3))
            AppendSample(&bytes, static_cast<int16_t>(value * 4));
        return MakeMedia("delivery_420p10.nut",
                         {"-f", "rawvideo", "-pix_fmt", "yuv420p10le", "-s", "64x48", "-r", "10",
                          "-i", InputFile("delivery_420p10.yuv", bytes), "-c:v", "rawvideo"});
    }();
    return path;
}

// yuvj420p is FFmpeg's full-range form of 4:2:0, a pixel format of its own beside the yuv420p of
// the other files.
const std::string& MjpegAvi() {
    static const std::string path = MakeMedia(
        "delivery_mjpeg.avi", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-frames:v", "3",
                               "-c:v", "mjpeg", "-pix_fmt", "yuvj420p"});
    return path;
}

// Up to two B-frames in a row make the order of packets differ from the order of display. Key
// pictures are at most 10 pictures apart, so the 25 pictures hold several.
const std::string& BFramesMp4() {
    static const std::string path =
        MakeMedia("delivery_bframes.mp4",
                  {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "25", "-c:v",
                   "libx264", "-bf", "2", "-g", "10", "-pix_fmt", "yuv420p"});
    return path;
}

// A bare H.264 stream without a container: it stores no packet times and no index.
const std::string& RawH264() {
    static const std::string path = MakeMedia(
        "delivery_raw.h264",
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "10", "-c:v", "libx264"});
    return path;
}

// Fills an MPEG-TS file with zeros to a fixed size, so the length does not depend on what the
// encoder produced. The zeros contain no 0x47, the byte each transport packet starts with, so
// there is nothing to read in the tail.
const std::string& PaddedTs() {
    static const std::string path = [] {
        const std::string& plain =
            MakeMedia("delivery_plain.ts", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25",
                                            "-frames:v", "10", "-c:v", "mpeg2video"});
        std::string content = test_support::ReadFile(plain);
        // resize() would cut a longer file and drop real packets without a word, so this case
        // stops the test.
        if (content.size() > static_cast<size_t>(kPaddedTsSize)) {
            throw std::runtime_error("the MPEG-TS file is larger than its padded size");
        }
        content.resize(kPaddedTsSize, '\0');
        return InputFile("delivery_padded.ts",
                         std::vector<uint8_t>(content.begin(), content.end()));
    }();
    return path;
}

// setpts counts in ticks of the time base, so 0.1/TB is 0.1 s: the first picture comes one picture
// length after the sound, which starts at 0.
const std::string& LateVideoMkv() {
    static const std::string path = MakeMedia(
        "seek_late_video.mkv",
        WithKnownAvInputs({"-vf", "setpts=PTS+0.1/TB", "-c:v", "rawvideo", "-c:a", "pcm_s16le"}));
    return path;
}

// ---- Stream layouts for opening ----------------------------------------------------

std::string WriteSubtitleFile(const test_support::TempDir& dir) {
    std::string path = dir / "cues.srt";
    // Both cues end by 450 ms, within the half second of sound that TwoAudioMedia puts beside
    // them.
    test_support::WriteFile(path,
                            "1\n00:00:00,000 --> 00:00:00,200\nOne\n\n"
                            "2\n00:00:00,250 --> 00:00:00,450\nTwo\n\n");
    return path;
}

// Streams come in the order audio, audio, subtitle, subtitle, attachment. The sample rates 8000
// and 11025 tell the sounds apart, and the title is set on the first alone. The cue file is needed
// just while ffmpeg runs, so its folder may go when the lambda returns. Matroska wants a mimetype
// for an attachment.
const std::string& TwoAudioMedia() {
    static const std::string& path = []() -> const std::string& {
        test_support::TempDir dir;
        std::string cues = WriteSubtitleFile(dir);
        return MakeMedia("dec_two_audio.mkv", {"-f",
                                               "lavfi",
                                               "-i",
                                               "sine=frequency=440:sample_rate=8000:duration=0.5",
                                               "-f",
                                               "lavfi",
                                               "-i",
                                               "sine=frequency=660:sample_rate=11025:duration=0.5",
                                               "-i",
                                               cues,
                                               "-i",
                                               cues,
                                               "-map",
                                               "0:a",
                                               "-map",
                                               "1:a",
                                               "-map",
                                               "2:s",
                                               "-map",
                                               "3:s",
                                               "-c:a",
                                               "pcm_s16le",
                                               "-c:s",
                                               "srt",
                                               "-metadata:s:a:0",
                                               "title=Eng",
                                               "-attach",
                                               cues,
                                               "-metadata:s:t",
                                               "mimetype=text/plain"});
    }();
    return path;
}

// The video lies between the two sounds, so stream numbers and positions among the audio streams
// differ: the second sound is stream 2. The option -ac:0 applies to output stream 0, which makes
// the first sound stereo while the other stays mono as the sine source gives it.
const std::string& AudioVideoAudioMedia() {
    return MakeMedia("dec_audio_video_audio.mp4",
                     {"-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=440:sample_rate=8000:duration=1",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc=size=64x48:rate=25:duration=1",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=660:sample_rate=11025:duration=1",
                      "-map",
                      "0:a",
                      "-map",
                      "1:v",
                      "-map",
                      "2:a",
                      "-ac:0",
                      "2",
                      "-c:a",
                      "aac",
                      "-b:a",
                      "16k",
                      "-c:v",
                      "mpeg4",
                      "-metadata:s:a:0",
                      "language=fre"});
}

// Copies one mono sine to all channels with ffmpeg's pan filter. For three channels the text is
// 3C|c0=c0|c1=c0|c2=c0, where 3C is a count without speaker positions.
const std::string& ChannelsMedia(int channels) {
    std::string layout = std::to_string(channels) + "C";
    for (int c = 0; c < channels; ++c) layout += "|c" + std::to_string(c) + "=c0";
    // Five and six channels replace the whole text with a named layout, so these two files declare
    // speaker positions. The names must be those of the layout, as pan assigns each output channel
    // by name here.
    if (channels == 5) layout = "5.0|FL=c0|FR=c0|FC=c0|BL=c0|BR=c0";
    if (channels == 6) layout = "5.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0";
    return MakeMedia("dec_" + std::to_string(channels) + "ch.mkv",
                     {"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=0.25", "-af",
                      "pan=" + layout, "-c:a", "pcm_s16le"});
}

const std::string& AsfMedia() {
    return MakeMedia("dec_wmv.asf", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.5",
                                     "-f", "lavfi", "-i", "sine=sample_rate=8000:duration=0.5",
                                     "-c:v", "wmv2", "-c:a", "wmav2", "-b:a", "32k"});
}

// Video without any sound, for cases where no audio stream may be assumed.
const std::string& FlvMedia() {
    return MakeMedia("dec_video.flv", {"-f", "lavfi", "-i",
                                       "testsrc=size=64x48:rate=10:duration=0.5", "-c:v", "flv1"});
}

const std::string& MpegTsMedia() { return access_test::MediaFile(access_test::Media::MpegTs); }

// One cue and neither sound nor pictures, so there is no audio or video stream to take a position
// from.
const std::string& SubtitlesOnlyMkv() {
    const std::string cue = "1\n00:00:00,000 --> 00:00:01,000\nA\n\n";
    return MakeMedia(
        "seek_subtitles_only.mkv",
        {"-i", InputFile("seek_one_cue.srt", std::vector<uint8_t>(cue.begin(), cue.end())), "-c:s",
         "srt"});
}

// ---- Clocks, key frames and indexes for seeking ----------------------------------------

namespace {

// All times are moved by 3600 s, so the file starts an hour into its clock and a position counted
// from the start differs from the stored time: 2 s in is about 3602. With -g 1 and no B-frames
// each of the 100 pictures is a key picture in display order. The extension chooses the container.
const std::string& LateClock(const std::string& extension) {
    return MakeMedia(
        "seek_late_clock." + extension,
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=10", "-c:v", "libx264", "-g",
         "1", "-bf", "0", "-pix_fmt", "yuv420p", "-output_ts_offset", "3600"});
}

}  // namespace

const std::string& LateClockTs() { return LateClock("ts"); }
const std::string& LateClockMpg() { return LateClock("mpg"); }

// Two seconds at 25 pictures a second make 50 pictures, so the key-picture distance of 1000 is not
// reached and seeking has to decode from far back.
const std::string& OneKeyFrame(const std::string& extension) {
    return MakeMedia("seek_one_key." + extension,
                     {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-c:v",
                      "libx264", "-g", "1000", "-pix_fmt", "yuv420p"});
}

// Both arguments are ffmpeg encoder names and part of the file name, which gives each pair its own
// file. Key pictures are at most 4 pictures, 0.16 s, apart.
const std::string& WebM(const std::string& video, const std::string& audio) {
    return MakeMedia("seek_" + video + "_" + audio + ".webm",
                     {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-f", "lavfi",
                      "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", video, "-g",
                      "4", "-c:a", audio, "-ac", "1"});
}

// Copies the packets into another container without encoding again, so decoded content stays that
// of the source. The source is not part of the key, so name must be unique to it, and it must end
// in .nut to get that container.
const std::string& AsNut(const std::string& source, const std::string& name) {
    return MakeMedia(name, {"-i", source, "-c", "copy"});
}

// ---- Sound --------------------------------------------------------------------------

namespace {

// Works on its own copy of the name. 5.1(side) becomes 5_1_side_, which leaves the extension's dot
// as the sole one in the file name.
std::string FileNameOf(std::string layout) {
    for (char& c : layout) {
        if (c == '(' || c == ')' || c == '.') c = '_';
    }
    return layout;
}

}  // namespace

// channels must be the count that layout stands for: ffmpeg cuts the raw bytes into frames by the
// layout, and a wrong count would shift samples between channels. All frames are alike, for stereo
// 1111 and -2221, so one frame is enough to check the order.
const std::string& LayoutWav(const std::string& layout, int channels) {
    return MakeMedia("real_" + FileNameOf(layout) + ".wav",
                     {"-f", "s16le", "-ar", std::to_string(kLayoutRate), "-ch_layout", layout, "-i",
                      InputFile("real_" + FileNameOf(layout) + ".raw",
                                RepeatFrames({DistinctLevels(channels)}, kLayoutFrames)),
                      "-c:a", "pcm_s16le"});
}

// Uses the raw file of the same name as LayoutWav. Both build it from the same levels and frame
// count, so it does not matter which of them writes it first; a change to one must be made in the
// other.
const std::string& LayoutMovWithVideo(const std::string& layout, int channels) {
    return MakeMedia("real_video_" + FileNameOf(layout) + ".mov",
                     {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.5", "-f", "s16le",
                      "-ar", std::to_string(kLayoutRate), "-ch_layout", layout, "-i",
                      InputFile("real_" + FileNameOf(layout) + ".raw",
                                RepeatFrames({DistinctLevels(channels)}, kLayoutFrames)),
                      "-c:v", "mpeg4", "-c:a", "pcm_s16le"});
}

// The packets are copied: stream 0 is the video of the stereo file, 1 the stereo sound and 2 the
// eight-channel sound. The video of the second input is not mapped and so is left out.
const std::string& StereoThenSevenOneMov() {
    const std::string& seven_one = LayoutMovWithVideo("7.1", 8);
    return MakeMedia("real_stereo_then_71.mov",
                     {"-i", LayoutMovWithVideo("stereo", 2), "-i", seven_one, "-map", "0:v", "-map",
                      "0:a", "-map", "1:a", "-c", "copy"});
}

// The sine is spread over ten channels by the filter and mapped through its label, ahead of the
// stereo file, so the ten channels are stream 0 and the stereo sound stream 1.
const std::string& TenChannelsThenStereoMkv() {
    return MakeMedia(
        "real_10ch_then_stereo.mkv",
        {"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=0.5", "-i", LayoutWav("stereo", 2),
         "-filter_complex",
         "[0:a]pan=10C|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0|c6=c0|c7=c0|c8=c0|c9=c0[ten]", "-map",
         "[ten]", "-map", "1:a", "-c:a", "pcm_s16le"});
}

// The map order makes the six channels stream 0 and the stereo sound stream 1, each with the
// levels of DistinctLevels.
const std::string& SixThenStereoMkv() {
    return MakeMedia("real_six_then_stereo.mkv",
                     {"-i", LayoutWav("5.1", 6), "-i", LayoutWav("stereo", 2), "-map", "0:a",
                      "-map", "1:a", "-c:a", "pcm_s16le"});
}

// Makes one stream whose format changes midway. Each pair is a channel count and a sample rate:
// {2, 48000}, {6, 44100} gives a stereo second followed by a second with six channels. The pairs
// are not in the file names, so each name must belong to one list.
const std::string& ChangingTs(const std::string& name,
                              const std::vector<std::pair<int, int>>& parts) {
    std::string concat = "concat:";
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = MakeMedia(
            name + "_part" + std::to_string(i) + ".ts",
            {"-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=" + std::to_string(parts[i].second) + ":duration=1",
             "-ac", std::to_string(parts[i].first), "-c:a", "ac3", "-output_ts_offset",
             std::to_string(i)});
        // ffmpeg's concat protocol joins the files byte by byte, with | between the paths. Each
        // part was made one second later than the one before, so the times run on across the
        // joins, and the final copy leaves the AC-3 frames as they were encoded.
        concat += (i ? "|" : "") + part;
    }
    return MakeMedia(name + ".ts", {"-i", concat, "-c", "copy"});
}

// ---- Pictures -------------------------------------------------------------------------

const std::string& OddSizeMedia(int width, int height, const std::string& codec,
                                const std::string& extension) {
    // 0.6 s at 5 pictures a second are three pictures. With an odd size the 4:2:0 chroma is
    // rounded up: 33 pixels across have 17 chroma samples.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    return MakeMedia("odd_" + size + "_" + codec + "." + extension,
                     {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=5:duration=0.6",
                      "-pix_fmt", "yuv420p", "-c:v", codec});
}

// codec holds encoder options, not just a name, and comes after the pixel format and before the
// output. Size and codec are not added to the file name, so the stem must tell them apart.
const std::string& TenBitMedia(const std::string& stem, int width, int height,
                               const std::vector<std::string>& codec,
                               const std::string& extension) {
    std::vector<std::string> args = {"-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=" + std::to_string(width) + "x" +
                                         std::to_string(height) + ":rate=5:duration=0.6",
                                     "-pix_fmt",
                                     "yuv420p10le"};
    args.insert(args.end(), codec.begin(), codec.end());
    return MakeMedia(stem + "." + extension, args);
}

// filters is a filter chain put behind the test source with a comma, and encode holds the output
// options. The source has no end of its own, so the picture count is what stops ffmpeg. Of the
// arguments just the file name is the key.
const std::string& ColourMedia(const std::string& file, int width, int height, int pictures,
                               const std::string& filters, const std::vector<std::string>& encode) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::string> args = {"-f",        "lavfi",
                                     "-i",        "testsrc2=size=" + size + ":rate=10," + filters,
                                     "-frames:v", std::to_string(pictures)};
    args.insert(args.end(), encode.begin(), encode.end());
    return MakeMedia(file, args);
}

// Three pictures stored uncompressed in the given pixel format, so the decoder hands out that
// format with no loss from an encoder.
const std::string& PitchSource(const std::string& size, const std::string& format) {
    const std::string input = "testsrc2=size=" + size + ":rate=10:duration=0.3";
    return MakeMedia("pitch_" + format + "_" + size + ".nut",
                     {"-f", "lavfi", "-i", input, "-pix_fmt", format, "-c:v", "rawvideo"});
}

// The same pictures brought to yuv420p by the ffmpeg program, to compare with a conversion done
// elsewhere. The bicubic flag fixes the scaling method, since another one would give other chroma
// values.
const std::string& PitchPlain(const std::string& size, const std::string& format) {
    return MakeMedia("pitch_" + format + "_" + size + "_plain.nut",
                     {"-i", PitchSource(size, format), "-pix_fmt", "yuv420p", "-sws_flags",
                      "bicubic", "-c:v", "rawvideo"});
}

// ---- Variable frame rates ----------------------------------------------------------------

const std::string& SlideShow(const std::string& extension) {
    // Ten pictures: the first six are 0.04 s apart, from 0 to 0.2 s, and then one comes each
    // second, at 1.2, 2.2, 3.2 and 4.2 s. The inner quotes keep the commas from ending the filter,
    // and passthrough keeps ffmpeg from filling the gaps with repeated pictures.
    return MakeMedia("timing_slides." + extension,
                     {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=0.4", "-vf",
                      "setpts='if(lt(N,6),N*0.04,0.2+(N-5))/TB'", "-fps_mode", "passthrough",
                      "-c:v", "libx264", "-pix_fmt", "yuv420p"});
}

// Ten pictures 40 ms apart, then twenty 20 ms apart, then ten at 40 ms again, 1.2 s in all.
// Without passthrough ffmpeg could even the times out to one rate by repeating or dropping
// pictures.
const std::string& RateChanges(const std::string& extension) {
    return MakeMedia("timing_25_50_25." + extension, {"-f",
                                                      "lavfi",
                                                      "-i",
                                                      "testsrc=size=64x48:rate=25:duration=0.4",
                                                      "-f",
                                                      "lavfi",
                                                      "-i",
                                                      "testsrc=size=64x48:rate=50:duration=0.4",
                                                      "-f",
                                                      "lavfi",
                                                      "-i",
                                                      "testsrc=size=64x48:rate=25:duration=0.4",
                                                      "-filter_complex",
                                                      "[0:v][1:v][2:v]concat=n=3:v=1[v]",
                                                      "-map",
                                                      "[v]",
                                                      "-fps_mode",
                                                      "passthrough",
                                                      "-c:v",
                                                      "libx264",
                                                      "-pix_fmt",
                                                      "yuv420p"});
}

// ---- Covers ----------------------------------------------------------------------------

namespace {

// An MP4 box starts with its whole size, header included, as four bytes with the highest first: 00
// 00 01 08 is 264. The bytes are widened to unsigned before the shift, so a first byte of 128 or
// more does not reach a sign bit. Four bytes must be there from at on.
uint32_t BoxSize(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The type is the four characters after the size, compared without a terminator. The caller makes
// sure that eight bytes remain.
bool BoxIs(const std::vector<uint8_t>& bytes, size_t at, const char* type) {
    return memcmp(bytes.data() + at + 4, type, 4) == 0;
}

// ffmpeg writes an mp4's cover in the moov's udta box after the tracks, so
// that it reads back as the last stream. Downloaded files often have it
// first: the udta box moved in front of the tracks (the moov keeps its size
// and lies after the media data, so no offset changes).
std::vector<uint8_t> CoverMovedFirst(std::vector<uint8_t> mp4) {
    // Top-level boxes lie end to end, so adding a box's size leads to the next. The walk stops at
    // the moov or when fewer than eight bytes, the size of a box header, are left.
    size_t at = 0;
    while (at + 8 <= mp4.size() && !BoxIs(mp4, at, "moov")) at += BoxSize(mp4, at);
    if (at + 8 > mp4.size()) return {};
    // The moov's children start after its own eight header bytes and end with the box.
    const size_t begin = at + 8, end = at + BoxSize(mp4, at);
    std::vector<uint8_t> head, udta, rest;
    for (size_t child = begin; child + 8 <= end; child += BoxSize(mp4, child)) {
        // Sorts the children into three runs: the mvhd stays in front, the udta follows, and the
        // rest, tracks included, keep their order among themselves.
        std::vector<uint8_t>& part = BoxIs(mp4, child, "mvhd")   ? head
                                     : BoxIs(mp4, child, "udta") ? udta
                                                                 : rest;
        part.insert(part.end(), mp4.begin() + child, mp4.begin() + child + BoxSize(mp4, child));
    }
    // Without a udta box there is no cover to move, and the result is empty.
    if (udta.empty()) return {};
    head.insert(head.end(), udta.begin(), udta.end());
    head.insert(head.end(), rest.begin(), rest.end());
    // The same children in another order take up the same space, so they can be written over the
    // old ones. Sizes of 108, 500, 400 and 900 become 108, 900, 500 and 400, still 1908 bytes.
    std::copy(head.begin(), head.end(), mp4.begin() + begin);
    return mp4;
}

const std::string& CoverPng() {
    return MakeMedia("cover_30x30.png",
                     {"-f", "lavfi", "-i", "color=red:size=30x30", "-frames:v", "1"});
}

// The same red picture as CoverPng; the extension alone makes ffmpeg write it as JPEG.
const std::string& CoverJpeg() {
    return MakeMedia("cover_30x30.jpg",
                     {"-f", "lavfi", "-i", "color=red:size=30x30", "-frames:v", "1"});
}

}  // namespace

// The cover is mapped first and so is v:0, encoded as PNG and marked as an attached picture, while
// the film itself is v:1. ffmpeg's result is kept as cover_last_film.mp4 and the rearranged bytes
// go to a file of another name, so neither replaces the other.
const std::string& FilmMp4CoverFirst() {
    static const std::string path = InputFile(
        "cover_first_film.mp4", CoverMovedFirst(ReadBytes(MakeMedia(
                                    "cover_last_film.mp4", {"-i",
                                                            CoverPng(),
                                                            "-f",
                                                            "lavfi",
                                                            "-i",
                                                            "testsrc=size=64x48:rate=10:duration=1",
                                                            "-f",
                                                            "lavfi",
                                                            "-i",
                                                            "sine=sample_rate=8000:duration=1",
                                                            "-map",
                                                            "0",
                                                            "-map",
                                                            "1",
                                                            "-map",
                                                            "2",
                                                            "-c:v:0",
                                                            "png",
                                                            "-c:v:1",
                                                            "libx264",
                                                            "-c:a",
                                                            "aac",
                                                            "-disposition:v:0",
                                                            "attached_pic"}))));
    return path;
}

// Here the cover is a Matroska attachment and not a mapped video stream. Its image mimetype is
// what lets FFmpeg's demuxer present it as a picture when reading.
const std::string& FilmMkvWithCover() {
    return MakeMedia("cover_film.mkv", {"-f",
                                        "lavfi",
                                        "-i",
                                        "testsrc=size=64x48:rate=10:duration=1",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        "sine=sample_rate=8000:duration=1",
                                        "-map",
                                        "0",
                                        "-map",
                                        "1",
                                        "-c:v",
                                        "libx264",
                                        "-c:a",
                                        "aac",
                                        "-attach",
                                        CoverJpeg(),
                                        "-metadata:s:t",
                                        "mimetype=image/jpeg"});
}

// Sound is stream 0 and the cover stream 1. Just the extension is in the file name, so use one
// codec for each extension: a second one would get the file made with the first.
const std::string& Song(const std::string& extension, const std::string& codec) {
    return MakeMedia(
        "cover_song." + extension,
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=8", "-i", CoverPng(),
         "-map", "0", "-map", "1", "-c:a", codec, "-c:v", "png", "-disposition:v", "attached_pic"});
}

const std::string& SongWithDamagedCover() {
    static const std::string path = [] {
        // Version 0 turns off ffmpeg's own ID3v2 tag, so the one built below is the sole tag at
        // the front of the file.
        const std::string& mp3 = MakeMedia(
            "cover_untagged.mp3", {"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=2", "-c:a",
                                   "libmp3lame", "-id3v2_version", "0"});
        // Latin-1 text, then the type with its NUL.
        const char text_and_mime[] = "\0image/jpeg";
        // Copied by size because the first byte is zero and a string copy would stop there. sizeof
        // counts the literal's closing NUL too, which ends the type: 1 + 10 + 1 = 12 bytes.
        std::vector<uint8_t> body(text_and_mime, text_and_mime + sizeof text_and_mime);
        body.push_back(3);  // front cover
        body.push_back(0);  // empty description
        // A JPEG starts with FF D8, but these bytes start with 11, 48, 85, so the tag promises an
        // image that cannot be decoded.
        for (int i = 0; i < 200; ++i) body.push_back(static_cast<uint8_t>(i * 37 + 11));
        // The frame header is ten bytes: the id, the size without the header, and two flag bytes.
        // The body is 12 + 2 + 200 = 214 bytes, which fits in the lowest size byte; a body above
        // 255 would need the others as well.
        std::vector<uint8_t> frame = {
            'A', 'P', 'I', 'C', 0, 0, 0, static_cast<uint8_t>(body.size()), 0, 0};
        frame.insert(frame.end(), body.begin(), body.end());
        // The tag's size leaves out this ten-byte header and uses seven bits of each byte, unlike
        // the frame size above. The frame has 224 bytes, stored as 1 and 96, for 128 + 96 = 224.
        std::vector<uint8_t> tag = {'I',
                                    'D',
                                    '3',
                                    3,
                                    0,
                                    0,
                                    0,
                                    0,
                                    static_cast<uint8_t>(frame.size() >> 7),
                                    static_cast<uint8_t>(frame.size() & 127)};
        tag.insert(tag.end(), frame.begin(), frame.end());
        const std::vector<uint8_t> audio = ReadBytes(mp3);
        // The untouched MP3 follows directly, so the sound itself still plays.
        tag.insert(tag.end(), audio.begin(), audio.end());
        return InputFile("cover_damaged.mp3", tag);
    }();
    return path;
}

// ---- Text subtitles ------------------------------------------------------------------------

const std::string kHello = "你好，世界";

namespace {

// Two cues: kHello from 0.1 to 0.4 s, "OK" from 0.5 to 0.7 s.
const std::string& CuesSrt() {
    // TextSubtitlesArriveWhole expects these starts, 100 and 500 ms, and the two texts in this
    // order. The gap between the cues is what makes MP4 timed text contain an empty packet.
    static const std::string path = InputFile("real_cues.srt", [] {
        std::string text = "1\n00:00:00,100 --> 00:00:00,400\n" + kHello +
                           "\n\n2\n00:00:00,500 --> 00:00:00,700\nOK\n\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    }());
    return path;
}

}  // namespace

const std::string& SubtitledMedia(const std::string& name, const std::string& codec) {
    // The length is checked first because size() - 4 would wrap round for a shorter name and
    // compare() would throw. MP4 files get AAC sound and all others PCM.
    const bool mp4 = name.size() > 4 && name.compare(name.size() - 4, 4, ".mp4") == 0;
    return MakeMedia(
        name, {"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=1", "-i", CuesSrt(), "-map",
               "0:a", "-map", "1:s", "-c:a", mp4 ? "aac" : "pcm_s16le", "-c:s", codec});
}

// ---- Whole decoder runs --------------------------------------------------------------------

const std::string& AvMp4() {
    return MakeMedia("fault_av.mp4",
                     {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-f", "lavfi",
                      "-i", "sine=frequency=440:sample_rate=8000:duration=2", "-c:v", "mpeg4",
                      "-c:a", "aac", "-b:a", "16k", "-ac", "1"});
}

// Key pictures come at least every 5 pictures, 0.2 s, so a seek lands near its target. extra is
// added last, so an option repeated there takes the place of the one given here.
const std::string& ConcurrencyMedia(const std::string& name, const std::string& video_codec,
                                    const std::string& audio_codec, int sample_rate,
                                    const std::vector<std::string>& extra) {
    std::vector<std::string> args = {
        "-f",   "lavfi",
        "-i",   "testsrc=size=64x48:rate=25:duration=2",
        "-f",   "lavfi",
        "-i",   "sine=frequency=330:sample_rate=" + std::to_string(sample_rate) + ":duration=2",
        "-c:v", video_codec,
        "-c:a", audio_codec,
        "-g",   "5"};
    args.insert(args.end(), extra.begin(), extra.end());
    return MakeMedia(name, args);
}

// The list must name the video codec, as nothing here does; thread and slice options can come with
// it. Two seconds make 50 pictures with key pictures at most 12 apart.
const std::string& ThreadsMedia(const std::string& name, const std::vector<std::string>& encoder) {
    std::vector<std::string> args = {
        "-f",   "lavfi", "-i",       "testsrc=size=96x64:rate=25:duration=2",
        "-f",   "lavfi", "-i",       "sine=frequency=440:sample_rate=8000:duration=2",
        "-g",   "12",    "-pix_fmt", "yuv420p",
        "-c:a", "aac",   "-ac",      "1",
        "-b:a", "32k"};
    args.insert(args.end(), encoder.begin(), encoder.end());
    return MakeMedia(name, args);
}

// ---- What a host asks ----------------------------------------------------------------------

namespace {

const char kPictures[] = "testsrc=size=64x48:rate=10:duration=2";
const char kSound[] = "sine=frequency=440:sample_rate=48000:duration=2";

// The flags are ffmpeg disposition values: "0" clears them and "default" sets that one. Both
// tracks always get a value, so ffmpeg does not choose a default itself. Titles stay with their
// positions, so the three files made from this differ just in which track is marked.
std::vector<std::string> TwoTracks(const std::string& first_flags,
                                   const std::string& second_flags) {
    return {"-f",
            "lavfi",
            "-i",
            kPictures,
            "-f",
            "lavfi",
            "-i",
            kSound,
            "-f",
            "lavfi",
            "-i",
            "sine=frequency=660:sample_rate=48000:duration=2",
            "-map",
            "0",
            "-map",
            "1",
            "-map",
            "2",
            "-c:v",
            "mpeg4",
            "-c:a",
            "pcm_s16le",
            "-metadata:s:a:0",
            "title=Commentary",
            "-metadata:s:a:1",
            "title=Main",
            "-disposition:a:0",
            first_flags,
            "-disposition:a:1",
            second_flags};
}

// The ffmpeg arguments of each file, by its name without the prefix.
std::vector<std::string> QuestionsArgs(const std::string& name) {
    if (name == "seek.ts")
        return {"-f", "lavfi", "-i",   kPictures,    "-f",   "lavfi",
                "-i", kSound,  "-c:v", "mpeg2video", "-c:a", "mp2"};
    // The m2ts mode puts four bytes in front of each 188-byte transport packet, so packets are 192
    // bytes apart.
    if (name == "seek.m2ts")
        return {"-f",    "lavfi", "-i",   kPictures, "-f",
                "lavfi", "-i",    kSound, "-c:v",    "libx264",
                "-c:a",  "ac3",   "-f",   "mpegts",  "-mpegts_m2ts_mode",
                "1"};
    if (name == "seek.mp3") return {"-f", "lavfi", "-i", kSound, "-c:a", "libmp3lame"};
    if (name == "seek.flac") return {"-f", "lavfi", "-i", kSound, "-c:a", "flac"};
    if (name == "seek.ogg") return {"-f", "lavfi", "-i", kSound, "-c:a", "libvorbis"};
    if (name == "seek.wav") return {"-f", "lavfi", "-i", kSound, "-c:a", "pcm_s16le"};
    if (name == "seek.wmv")
        return {"-f", "lavfi", "-i",   kPictures, "-f",   "lavfi",
                "-i", kSound,  "-c:v", "wmv2",    "-c:a", "wmav2"};
    // The 20 pictures stay below the key-picture distance of 1000, unlike the sound, where each
    // PCM packet can be decoded by itself.
    if (name == "seek_cues.mkv")
        return {"-f",   "lavfi", "-i",      kPictures, "-f",   "lavfi", "-i",
                kSound, "-c:v",  "libx264", "-g",      "1000", "-c:a",  "pcm_s16le"};
    // In this file the default track is not the first one, which tells a choice by flag from a
    // choice by position.
    if (name == "tracks_second_default.mkv") return TwoTracks("0", "default");
    if (name == "tracks_first_default.mkv") return TwoTracks("default", "0");
    if (name == "tracks_none_default.mkv") return TwoTracks("0", "0");
    if (name == "upright.mp4")
        return {"-f",   "lavfi",   "-i",       "testsrc=size=64x48:rate=10:duration=0.3",
                "-c:v", "libx264", "-pix_fmt", "yuv420p"};
    // Pixels are wider than high: 720 * 64 / 45 = 1024, so the picture is shown as 1024x576, which
    // is 16:9. 0.12 s at 25 pictures a second are three pictures.
    if (name == "anamorphic.mpg")
        return {"-f",  "lavfi",        "-i",   "testsrc=size=720x576:rate=25:duration=0.12",
                "-vf", "setsar=64/45", "-c:v", "mpeg2video"};
    if (name == "bt709.mp4")
        return {"-f",
                "lavfi",
                "-i",
                "testsrc=size=64x48:rate=10:duration=0.3",
                "-c:v",
                "libx264",
                "-pix_fmt",
                "yuv420p",
                "-colorspace",
                "bt709",
                "-color_primaries",
                "bt709",
                "-color_trc",
                "bt709"};
    // A bare MPEG-2 stream has no container fields, so the colour codes can be read from the
    // video's own headers alone.
    if (name == "codes.m2v")
        return {"-f",
                "lavfi",
                "-i",
                "testsrc=size=64x48:rate=10:duration=1",
                "-c:v",
                "mpeg2video",
                "-color_primaries",
                "205",
                "-colorspace",
                "200"};
    // The first sound has six channels in AC-3 and is marked forced, the second is mono PCM and
    // marked default. Codec, language and flags are set per audio stream, by position among the
    // audio streams and not by stream number.
    if (name == "tracks.mkv")
        return {"-f",
                "lavfi",
                "-i",
                kPictures,
                "-f",
                "lavfi",
                "-i",
                "aevalsrc=sin(440*2*PI*t):c=5.1:s=48000:d=1",
                "-f",
                "lavfi",
                "-i",
                kSound,
                "-map",
                "0",
                "-map",
                "1",
                "-map",
                "2",
                "-c:v",
                "mpeg4",
                "-c:a:0",
                "ac3",
                "-c:a:1",
                "pcm_s16le",
                "-metadata:s:a:0",
                "language=deu",
                "-metadata:s:a:1",
                "language=eng",
                "-disposition:a:0",
                "forced",
                "-disposition:a:1",
                "default"};
    // A misspelt name ends here with an exception, before ffmpeg is started. A new file needs its
    // branch above.
    throw std::runtime_error("no recipe for questions_" + name);
}

}  // namespace

const std::string& QuestionsMedia(const std::string& name) {
    return MakeMedia("questions_" + name, QuestionsArgs(name));
}

// Overwrites the display matrix in a copy of upright.mp4, so the coded pictures stay the same and
// just the declared orientation changes. The nine values are given in the order in which the file
// stores them.
std::string Mp4WithMatrix(const char* name, const uint32_t (&matrix)[9]) {
    std::vector<uint8_t> mp4 = ReadBytes(QuestionsMedia("upright.mp4"));
    const uint8_t tkhd[] = {'t', 'k', 'h', 'd'};
    // Finds the first track header by its type. The source has a single video track, so this is
    // the header of the pictures.
    auto at = std::search(mp4.begin(), mp4.end(), std::begin(tkhd), std::end(tkhd));
    // Version 1 has 64-bit times, which would move the matrix. An unfit file gives an empty path
    // instead of an exception.
    if (at == mp4.end() || at[4] != 0) return std::string();  // a version 0 header
    // Counted from the type: 4 for the type, 4 for version and flags, 8 for two times, 4 for the
    // id, 4 reserved, 4 for the duration, 8 reserved, and 8 for layer, group, volume and padding,
    // 44 in all.
    uint8_t* field = &*at + 44;  // after the type: flags, times, id, duration, layer...
    for (uint32_t value : matrix) {
        // MP4 numbers have the highest byte first, so 0xFFFF0000 is written as FF FF 00 00. The
        // nine values fill 36 bytes in place and the file keeps its length.
        for (int shift = 24; shift >= 0; shift -= 8)
            *field++ = static_cast<uint8_t>(value >> shift);
    }
    return InputFile(name, mp4);
}

// The first values are 16.16 fixed point, so 0x10000 is 1 and 0xFFFF0000 is -1; the last is 2.30,
// where 0x40000000 is 1. A point (x, y) goes to (-y, x), and with y pointing down that is a
// quarter turn clockwise: what was on the right ends up at the bottom.
const std::string& RotatedMp4() {
    static const std::string path = Mp4WithMatrix(
        "questions_rotated.mp4", {0, 0x10000, 0, 0xFFFF0000u, 0, 0, 0, 0, 0x40000000});
    return path;
}
}  // namespace core_test
