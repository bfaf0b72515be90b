// SPDX-License-Identifier: LGPL-2.1-or-later
// Creating and deleting decoders: what the host gets back and what the log
// shows. Everything a decoder owns must be gone after the delete; the
// sanitizer build reports anything left behind.

#include <unistd.h>

#include <string>
#include <vector>

#include "decoder_test_support.h"

namespace {

using namespace decoder_test;
using access_test::LogCapture;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Adds nothing to DecoderTest; it gives these tests a suite name of their own.
class DecoderLifecycle : public DecoderTest {};

TEST_F(DecoderLifecycle, CreateDecoderWithoutOutPointerFailsAndCreatesNothing) {
    // The capture starts before the call. The constructor logs its own name, as the next test
    // shows, so a log without "CMedlox" means that no object was built.
    LogCapture log;
    EXPECT_EQ(CreateDecoder(nullptr), MEDLOX_E_INVALID_ARGUMENT);
    EXPECT_THAT(log.Texts(), Not(Contains(HasSubstr("CMedlox"))));
}

TEST_F(DecoderLifecycle, ConstructionLogsTheObjectAndTheProcessorCount) {
    LogCapture log;
    IStrovaDecoder* decoder = nullptr;
    ASSERT_EQ(CreateDecoder(&decoder), MEDLOX_OK);
    ASSERT_NE(decoder, nullptr);
    // ElementsAre wants exactly these two lines in this order. The processor count is asked of the
    // system at run time, so the test holds on any machine.
    EXPECT_THAT(
        Logged(log),
        ElementsAre(
            Trace("CMedlox::CMedlox()...\r\n"),
            Trace("Cpu Core Number = " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + "\r\n")));
    // Deleted only after the check, since the destructor logs lines of its own.
    delete decoder;
}

TEST_F(DecoderLifecycle, ANewDecoderHasNothingOpen) {
    DecoderPtr decoder = NewDecoder();
    // The 7 is a marker: a call that fails must leave the out value as it was. The bit rate below
    // is checked the same way.
    int32_t count = 7;
    EXPECT_EQ(decoder->GetStreamCount(&count), MEDLOX_E_INVALID_ARGUMENT);
    EXPECT_EQ(count, 7);
    StreamInfo info{};
    // The error differs from GetStreamCount's: with no streams, even index 0 is out of range.
    EXPECT_EQ(decoder->GetStreamInfo(0, &info), MEDLOX_E_STREAM_OUT_OF_RANGE);
    EXPECT_FALSE(decoder->IsLive());
    EXPECT_EQ(decoder->CanRandomSeek(), 0);
    int32_t bit_rate = 7;
    EXPECT_EQ(decoder->GetBitRate(&bit_rate), -1);
    EXPECT_EQ(bit_rate, 7);
    EXPECT_EQ(decoder->StreamReserved(1, 2), 0);
}

// The last message ends in a blank line: "%s() OK.\r\n\n".
const char kDestroyedEnd[] = "CMedlox::~CMedlox() OK.\r\n\n";

// The closing line has one newline here. The blank line after it is checked only against the raw
// log, through kDestroyedEnd.
const std::vector<std::string> kDestroyedWithoutSource = {
    Trace("CMedlox::~CMedlox()...\r\n"),
    Trace("CMedlox::~CMedlox() OK.\r\n"),
};

// A failed open must leave the decoder as if OpenUrl had never been called, so both cases expect
// the same two lines.
TEST_F(DecoderLifecycle, DeletingWithoutASourceLogsNoCloseLines) {
    struct Case {
        const char* name;
        const char* url;  // null: OpenUrl is not called
    };
    const Case cases[] = {
        {"never opened", nullptr},
        {"open failed", "/nonexistent/medlox/clip.mkv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = NewDecoder();
        if (c.url != nullptr) {
            EXPECT_LT(decoder->OpenUrl(c.url, false), 0);
        }
        // Starts after the open, so what OpenUrl logs stays out of the exact comparison.
        LogCapture log;
        decoder.reset();
        EXPECT_THAT(Logged(log), testing::ElementsAreArray(kDestroyedWithoutSource));
        EXPECT_TRUE(EndsWith(RawLog(), kDestroyedEnd));
    }
}

// The list is compared whole, so a missing, extra or swapped line fails the test.
TEST_F(DecoderLifecycle, DeletingWithASourceClosesStreamsThenInput) {
    const std::vector<std::string> close_lines = {
        Trace("CMedlox::~CMedlox()...\r\n"),
        Trace("CMedlox::~CMedlox(): Close Stream Component...\r\n"),
        Trace("CMedlox::~CMedlox(): Close Stream Component OK.\r\n"),
        Trace("CMedlox::~CMedlox(): Close Input File...\r\n"),
        Trace("CMedlox::~CMedlox(): Close Input File OK.\r\n"),
        Trace("CMedlox::~CMedlox() OK.\r\n"),
    };
    struct Case {
        const char* name;
        // Both cases expect the same lines: the stream lines appear for an opened source even if
        // its streams were never probed.
        bool probe;  // GetStreamCount as well as OpenUrl
    };
    const Case cases[] = {
        {"opened only", false},
        {"opened and probed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = NewDecoder();
        ASSERT_EQ(decoder->OpenUrl(AudioVideoAudioMedia().c_str(), false), MEDLOX_OK);
        if (c.probe) {
            int32_t count = 0;
            ASSERT_EQ(decoder->GetStreamCount(&count), MEDLOX_OK);
        }
        LogCapture log;
        decoder.reset();
        EXPECT_THAT(Logged(log), testing::ElementsAreArray(close_lines));
        EXPECT_TRUE(EndsWith(RawLog(), kDestroyedEnd));
    }
}

// A probe that fails half-way leaves codecs open; the delete still closes
// and frees them (the sanitizer build checks the "frees").
TEST_F(DecoderLifecycle, DeletingAfterAFailedProbeClosesTheSource) {
    Prepared prepared = Prepare(ChannelsMedia(10));
    ASSERT_EQ(prepared.nOpenResult, MEDLOX_OK);
    // Together with the check above, this makes sure it was the probe that failed and not the
    // open; otherwise there would be no source to close.
    ASSERT_EQ(prepared.nCountResult, MEDLOX_E_AUDIO_CHANNELS);
    // Prepare has already logged the open and the failed probe, so the capture begins here and
    // sees the delete alone.
    LogCapture log;
    prepared.decoder.reset();
    EXPECT_THAT(Logged(log), Contains(Trace("CMedlox::~CMedlox(): Close Input File OK.\r\n")));
}

// Two decoders on different sources, one of them deleted while the other is in use. State shared
// between them would show in the survivor's answers.
TEST_F(DecoderLifecycle, DecodersAreIndependent) {
    DecoderPtr first = Ready(AudioVideoAudioMedia());
    DecoderPtr second = Ready(TwoAudioMedia(), true);
    first.reset();
    // The survivor still answers from its own source.
    int32_t count = 0;
    // The count of 2, the live flag and the 8000 Hz below all describe the second decoder's
    // source, so they also show that its streams are still readable.
    EXPECT_EQ(second->GetAudioCount(&count), MEDLOX_OK);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(second->IsLive());
    StreamInfo info{};
    EXPECT_EQ(second->GetStreamInfo(0, &info), MEDLOX_OK);
    EXPECT_EQ(info.nSampleRate, 8000);
}

}  // namespace
