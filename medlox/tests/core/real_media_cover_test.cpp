// SPDX-License-Identifier: LGPL-2.1-or-later
// Covers and thumbnails, stored as video streams of one attached picture:
// the film is chosen over them, a cover that cannot be decoded leaves the
// sound playing, and a song's cover keeps the sound's times after a seek.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "access_test_support.h"
#include "delivery_test_support.h"
#include "test_media.h"

namespace {

using namespace delivery_test;

// ---- Media ------------------------------------------------------------------------

constexpr int kCoverSize = 30;
// 30 * 30 * 3 / 2 = 1350 bytes, a full luma plane and two quarter-size chroma planes. The size
// alone tells a cover from a film picture.
constexpr size_t kCoverYV12 = kCoverSize * kCoverSize * 3 / 2;
constexpr size_t kFilmYV12 = kWidth * kHeight * 3 / 2;

// The color source has no end of its own, so -frames:v 1 is what stops ffmpeg after a single
// picture.
const std::string& CoverPng() {
    return core_test::MakeMedia("cover_30x30.png",
                                {"-f", "lavfi", "-i", "color=red:size=30x30", "-frames:v", "1"});
}

// The Matroska film attaches this one, and the mimetype given there has to agree with the format
// written here.
const std::string& CoverJpeg() {
    return core_test::MakeMedia("cover_30x30.jpg",
                                {"-f", "lavfi", "-i", "color=red:size=30x30", "-frames:v", "1"});
}

// A file that cannot be opened gives an empty vector, not an error; CoverMovedFirst hands that on
// as an empty result.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
}

// Box sizes are big-endian and count the 8-byte header, so at + BoxSize is where the next box
// starts: 00 00 01 2C gives 300. The bytes are widened to uint32_t before shifting, so that a high
// first byte does not run into the sign bit of an int. The caller must make sure that at + 4 bytes
// exist.
uint32_t BoxSize(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The type follows the four size bytes and has no terminator, hence memcmp over exactly four
// bytes. The caller must have checked that the 8-byte header lies within the data.
bool BoxIs(const std::vector<uint8_t>& bytes, size_t at, const char* type) {
    return memcmp(bytes.data() + at + 4, type, 4) == 0;
}

// ffmpeg writes an mp4's cover in the moov's udta box after the tracks, so
// that it reads back as the last stream. Downloaded files often have it
// first: the udta box moved in front of the tracks (the moov keeps its size
// and lies after the media data, so no offset changes).
std::vector<uint8_t> CoverMovedFirst(std::vector<uint8_t> mp4) {
    // Steps from one top-level box to the next. The length test has to come first in the
    // condition, as BoxIs reads the header without a check of its own.
    size_t at = 0;
    while (at + 8 <= mp4.size() && !BoxIs(mp4, at, "moov")) at += BoxSize(mp4, at);
    // The loop also ends when no whole header is left, which means that there is no moov; an empty
    // vector reports it.
    if (at + 8 > mp4.size()) return {};
    // The children lie between the moov's own header and its end: a moov at 5000 of size 1200 has
    // them from 5008 up to, not including, 6200.
    const size_t begin = at + 8, end = at + BoxSize(mp4, at);
    std::vector<uint8_t> head, udta, rest;
    for (size_t child = begin; child + 8 <= end; child += BoxSize(mp4, child)) {
        // The mvhd stays in front and the udta is set aside; other children, the tracks among
        // them, go to rest in the order they had. So mvhd, trak, trak, udta becomes mvhd, udta,
        // trak, trak.
        std::vector<uint8_t>& part = BoxIs(mp4, child, "mvhd")   ? head
                                     : BoxIs(mp4, child, "udta") ? udta
                                                                 : rest;
        // Copies the child with its header, so that it remains a complete box wherever it is put.
        part.insert(part.end(), mp4.begin() + child, mp4.begin() + child + BoxSize(mp4, child));
    }
    if (udta.empty()) return {};
    head.insert(head.end(), udta.begin(), udta.end());
    head.insert(head.end(), rest.begin(), rest.end());
    // The children are only reordered, so head now has as many bytes as were read from the moov
    // and overwrites them in place. Adding or dropping a byte here would make the moov's size
    // wrong.
    std::copy(head.begin(), head.end(), mp4.begin() + begin);
    return mp4;
}

// A film of 10 pictures (64x48) with sound and a 30x30 cover.
const std::string& FilmMp4CoverFirst() {
    // Built once, on the first call. The cover is input 0 and mapped first, which makes it v:0 for
    // the codec and disposition options and the film v:1. Once the udta box is moved, the cover
    // reads back as stream 0, before film and sound.
    static const std::string path = InputFile(
        "cover_first_film.mp4", CoverMovedFirst(ReadBytes(core_test::MakeMedia(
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

// Matroska keeps a cover as an attachment, which FFmpeg lists after the tracks.
const std::string& FilmMkvWithCover() {
    // An attachment is no mapped stream, so its mimetype is set through the s:t specifier; FFmpeg
    // needs it to recognise the attachment as a picture. The film is stream 0, the sound 1 and the
    // cover 2.
    return core_test::MakeMedia("cover_film.mkv", {"-f",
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

// Songs of 8 s with a cover.
const std::string& Song(const std::string& extension, const std::string& codec) {
    // The file name carries the extension but not the codec, so each extension should be used with
    // one codec. Eight seconds leave three to play after the seek to 5 s.
    return core_test::MakeMedia(
        "cover_song." + extension,
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=8", "-i", CoverPng(),
         "-map", "0", "-map", "1", "-c:a", codec, "-c:v", "png", "-disposition:v", "attached_pic"});
}

// An ID3v2.3 tag whose APIC frame says JPEG and holds no JPEG, in front of
// an MP3 without a tag of its own.
const std::string& SongWithDamagedCover() {
    static const std::string path = [] {
        const std::string& mp3 = core_test::MakeMedia(
            "cover_untagged.mp3", {"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=2", "-c:a",
                                   "libmp3lame", "-id3v2_version", "0"});
        std::vector<uint8_t> body = {0};  // Latin-1 text
        const char mime[] = "image/jpeg";
        // sizeof counts the terminating NUL, which the frame needs as the end of the mime text: 11
        // bytes in all.
        body.insert(body.end(), mime, mime + sizeof mime);  // with its NUL
        body.push_back(3);                                  // front cover
        body.push_back(0);                                  // empty description
        // The filler starts with 11, 48, 85 and wraps at 256. A JPEG would have to start with FF
        // D8, so no decoder can take this for one.
        for (int i = 0; i < 200; ++i) body.push_back(static_cast<uint8_t>(i * 37 + 11));
        // The body has 1 + 11 + 1 + 1 + 200 = 214 bytes, which fits the lowest byte of the frame's
        // size. A body of 256 bytes or more would need the next byte filled in as well.
        std::vector<uint8_t> frame = {
            'A', 'P', 'I', 'C', 0, 0, 0, static_cast<uint8_t>(body.size()), 0, 0};
        frame.insert(frame.end(), body.begin(), body.end());
        // Unlike the frame's size, the tag's size has seven bits to a byte and leaves out the
        // tag's own 10-byte header. The frame is 10 + 214 = 224 bytes, written as 1 and 96, since
        // 1 * 128 + 96 = 224.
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
        tag.insert(tag.end(), audio.begin(), audio.end());
        return InputFile("cover_damaged.mp3", tag);
    }();
    return path;
}

// Returns -1 if the call fails without setting the offset; the failure is recorded, but the test
// goes on.
int64_t SyncOffsetOf(IStrovaDecoder* decoder) {
    int64_t offset = -1;
    EXPECT_EQ(decoder->GetSyncOffset(&offset), 0);
    return offset;
}

// ---- The film, not its cover --------------------------------------------------------

TEST(RealMediaCoverTest, TheFilmIsChosenOverItsCover) {
    const struct {
        const char* name;
        std::string path;
        int cover_index;
    } cases[] = {
        {"mp4, cover at stream 0", FilmMp4CoverFirst(), 0},
        {"mkv, cover attached", FilmMkvWithCover(), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = OpenSource(c.path);
        ASSERT_TRUE(decoder);
        // Checks the media before the decoder: unless the cover really is at this index and marked
        // as an attached picture, the rest would prove nothing about the choice.
        const AVStream* cover = Internals(decoder)->Source().Stream(c.cover_index);
        ASSERT_NE(cover, nullptr);
        ASSERT_NE(cover->disposition & AV_DISPOSITION_ATTACHED_PIC, 0);
        StreamInfo info = {};
        // The decoder numbers its streams from 0 in the order of their source indexes, leaving the
        // cover out. In the mp4 the film at index 1 comes before the sound at 2, so it is number
        // 0.
        const int number =
            Internals(decoder)->Video().Index() < Internals(decoder)->Audio().Index() ? 0 : 1;
        ASSERT_EQ(decoder->GetStreamInfo(number, &info), 0);
        EXPECT_EQ(info.nType, 0);
        EXPECT_EQ(info.nWidth, kWidth);
        EXPECT_EQ(info.nHeight, kHeight);
        const std::vector<Record> video = OfStream(ReadToEnd(decoder.get()), number);
        // One second at 10 pictures per second. A cover delivered along with the film would show
        // as an eleventh picture or as one of another size.
        ASSERT_EQ(video.size(), 10u);
        for (const Record& picture : video) EXPECT_EQ(picture.dwLength, kFilmYV12);
    }
}

// A song whose cover cannot be decoded plays its sound; the cover is
// dropped with one log line.
TEST(RealMediaCoverTest, ADamagedCoverLeavesTheSoundPlaying) {
    // Must exist before the source is opened, because the line looked for is logged while the
    // streams are set up.
    access_test::LogCapture log;
    DecoderPtr decoder = OpenSource(SongWithDamagedCover());
    ASSERT_TRUE(decoder);
    int count = 0;
    for (const std::string& text : log.Texts()) {
        // rfind with position 0 tests for a prefix, so whatever follows the stream index in the
        // line does not matter.
        if (text.rfind("CMedlox::GetStreamCount(): Skip Attached Picture Stream Index[1]", 0) == 0)
            ++count;
    }
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Internals(decoder)->Video().Index(), -1);
    EXPECT_EQ(Internals(decoder)->Video().Stream(), nullptr);
    StreamInfo info = {};
    // The dropped cover takes no stream number: the sound is number 0, and 1 is already out of
    // range.
    ASSERT_EQ(decoder->GetStreamInfo(0, &info), 0);
    EXPECT_EQ(info.nType, 1);
    EXPECT_EQ(decoder->GetStreamInfo(1, &info), MEDLOX_E_STREAM_OUT_OF_RANGE);
    const std::vector<Record> sound = OfStream(ReadToEnd(decoder.get()), 0);
    size_t bytes = 0;
    for (const Record& record : sound) bytes += record.dwLength;
    // Two bytes per sample: 2 * 8000 * 1.8 = 28800 of 32000 bytes, which leaves room for what the
    // MP3 coding adds or cuts at the ends.
    EXPECT_GT(bytes, 2u * 8000 * 18 / 10);  // nearly all of the 2 s of mono PCM
}

// After a seek to 5 s the sound's times start near 0 and the sync offset
// says where: the cover, delivered again, does not pull the times back to
// its own time 0.
TEST(RealMediaCoverTest, ASongsCoverKeepsTheSoundsTimesAfterASeek) {
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"mp3", Song("mp3", "libmp3lame")},
        {"m4a", Song("m4a", "aac")},
        {"flac", Song("flac", "flac")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = OpenSource(c.path);
        ASSERT_TRUE(decoder);
        // The source has two streams, so a cover that is not at index 0 is number 1, and the sound
        // has the other number.
        const uint16_t video =
            static_cast<uint16_t>(Internals(decoder)->Video().Index() == 0 ? 0 : 1);
        const uint16_t audio = static_cast<uint16_t>(1 - video);
        std::vector<Record> before;
        for (int i = 0; i < 5; ++i) before.push_back(Next(decoder.get()));
        ASSERT_FALSE(OfStream(before, video).empty());
        EXPECT_EQ(OfStream(before, video).front().dwLength, kCoverYV12);
        EXPECT_EQ(OfStream(before, video).front().stime, 0);

        // Positions count 100 ns units: 50000000 is 5 s.
        ASSERT_EQ(decoder->StreamSeek(0, 50000000), 0);
        std::vector<Record> after;
        for (int i = 0; i < 8; ++i) after.push_back(Next(decoder.get()));
        const std::vector<Record> sound = OfStream(after, audio);
        ASSERT_GE(sound.size(), 5u);
        // 2000000 is 0.2 s. Times counted from the start of the song would be near 50000000 here.
        EXPECT_LT(sound.front().stime, 2000000);
        for (const Record& cover : OfStream(after, video)) EXPECT_LT(cover.stime, 2000000);
        const int64_t offset = SyncOffsetOf(decoder.get());
        // The offset is the distance from the position sought to where the samples start, so it
        // stays within 0.2 s either way. Had the cover's time 0 been taken as the start, it would
        // be about -50000000.
        EXPECT_GT(offset, -2000000);
        EXPECT_LT(offset, 2000000);
    }
}

}  // namespace
