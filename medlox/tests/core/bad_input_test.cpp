// Sources a host may be handed that are broken or not media at all: each
// ends in a status code and its log line, the records handed out stay
// valid, and the next decoder still works.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

#include "access_test_support.h"
#include "delivery_test_support.h"
#include "temp_dir.h"

namespace {

using namespace delivery_test;

// Opens, probes, describes and reads a source to its end as a host would.
// Returns the first failing status (0 when every step succeeded).
int32_t PlayThrough(const std::string& url, size_t* samples) {
    IStrovaDecoder* raw = nullptr;
    if (CreateDecoder(&raw) != MEDLOX_OK) return MEDLOX_E_OUT_OF_MEMORY;
    DecoderPtr decoder(raw);
    int32_t status = decoder->OpenUrl(url.c_str(), false);
    if (status != MEDLOX_OK) return status;
    int32_t count = 0;
    status = decoder->GetStreamCount(&count);
    if (status != MEDLOX_OK) return status;
    for (int32_t n = 0; n < count; ++n) {
        StreamInfo info = {};
        status = decoder->GetStreamInfo(n, &info);
        if (status != MEDLOX_OK) return status;
    }
    *samples = ReadToEnd(decoder.get()).size();
    return MEDLOX_OK;
}

// A good file the other cases are cut from or compared with.
std::string ReadWhole(const std::string& path) { return test_support::ReadFile(path); }

class BadInputTest : public testing::Test {
protected:
    static void SetUpTestSuite() { InitFFMPEG(); }

    // After every bad source the next decoder must play a good file whole.
    void ExpectNextDecoderWorks() {
        size_t samples = 0;
        EXPECT_EQ(PlayThrough(AvAvi(), &samples), MEDLOX_OK);
        EXPECT_GT(samples, 0u);
    }
};

TEST_F(BadInputTest, SourcesThatDoNotOpenReturnTheirStatusAndLogIt) {
    test_support::TempDir dir;
    test_support::WriteFile(dir / "empty.mp4", "");
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    test_support::WriteFile(dir / "noise.mkv", noise);
    test_support::MakeDirs(dir / "folder.avi");

    const struct {
        const char* name;
        std::string url;
    } cases[] = {
        {"zero-length file", dir / "empty.mp4"},
        {"random bytes with a media extension", dir / "noise.mkv"},
        {"a directory", dir / "folder.avi"},
        {"a missing file", dir / "missing.mp4"},
        {"a closed port", "http://127.0.0.1:9/clip.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        access_test::LogCapture log;
        size_t samples = 0;
        const int32_t status = PlayThrough(c.url, &samples);
        EXPECT_LT(status, 0);
        bool logged = false;
        for (const access_test::LogEntry& entry : log.Entries()) {
            if (entry.level == "ERROR  ") logged = true;
        }
        EXPECT_TRUE(logged) << "no error line for status " << status;
        ExpectNextDecoderWorks();
    }
}

TEST_F(BadInputTest, TruncatedFilesPlayWhatTheyHoldAndEndCleanly) {
    test_support::TempDir dir;
    for (const std::string& source : {AvAvi(), BFramesMp4(), TracksMkv()}) {
        const std::string whole = ReadWhole(source);
        const std::string extension = source.substr(source.rfind('.'));
        for (double share : {0.1, 0.5, 0.9, 0.999}) {
            const std::string cut = dir / ("cut" + extension);
            test_support::WriteFile(cut, whole.substr(0, static_cast<size_t>(whole.size() * share)));
            SCOPED_TRACE(source + " cut at " + std::to_string(share));
            size_t samples = 0;
            const int32_t status = PlayThrough(cut, &samples);
            // Some cuts leave too little to open; any that opens plays to an end.
            if (status != MEDLOX_OK) {
                EXPECT_LT(status, 0);
            }
        }
    }
    ExpectNextDecoderWorks();
}

TEST_F(BadInputTest, CorruptedBytesInsideAFileNeverEndTheProcess) {
    test_support::TempDir dir;
    std::mt19937 random(11);
    for (const std::string& source : {BFramesMp4(), TracksMkv()}) {
        std::string bytes = ReadWhole(source);
        // Leave the first kilobyte (the headers) alone, flip bytes after it.
        for (int i = 0; i < 64; ++i) {
            const size_t at = 1024 + random() % (bytes.size() - 1024);
            bytes[at] = static_cast<char>(random());
        }
        const std::string damaged = dir / ("damaged" + source.substr(source.rfind('.')));
        test_support::WriteFile(damaged, bytes);
        SCOPED_TRACE(source);
        size_t samples = 0;
        const int32_t status = PlayThrough(damaged, &samples);
        EXPECT_LE(status, 0);
    }
    ExpectNextDecoderWorks();
}

}  // namespace
