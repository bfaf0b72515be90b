// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// Ownership of what the decoder hands out.

#include <memory>

#include <medlox/decoder.h>

// Deleting through the interface destroys the decoder and frees it.
using DecoderPtr = std::unique_ptr<IStrovaDecoder>;

// Every record from GetNextFrame, the one that comes with a failed read
// included, goes back through ReleaseFrame of the decoder that made it.
class SampleReleaser {
public:
    explicit SampleReleaser(IStrovaDecoder* decoder = nullptr) : decoder_(decoder) {}
    void operator()(MediaSample* sample) const { decoder_->ReleaseFrame(sample); }

private:
    IStrovaDecoder* decoder_;
};

using SamplePtr = std::unique_ptr<MediaSample, SampleReleaser>;
