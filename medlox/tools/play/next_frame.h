// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// What one GetNextFrame call gave, judged in one place for the file
// outputs and the player window alike: the end of the source, a failed
// seek, a failed read, or a sample, which must carry its data, belong to
// the video or the audio component, and, for a picture, have the size of
// a picture of the output type at the output size. Each player words the
// outcome its own way.

#include <cstddef>
#include <cstdint>

#include "decoder_handles.h"
#include "source.h"

struct NextFrame {
    enum Outcome {
        kSample,            // a good sample of `video` or the audio
        kEnd,               // AVERROR_EOF
        kSeekFailed,        // the recorded seek failed; the next call reads on
        kNetworkTimeout,    // no data from the network within the timeout
        kFailed,            // another status: `status` says which
        kNoSample,          // MEDLOX_OK without a record
        kNoData,            // a record of some bytes without the bytes
        kUnknownStream,     // a stream number the source does not have
        kWrongPictureSize,  // a picture of another size than the output's
    };
    Outcome outcome = kFailed;
    int32_t status = 0;
    SamplePtr sample;  // the record, when there is one
    bool video = false;
};

// `status` and `sample` as GetNextFrame gave them; `picture_bytes` the size
// of one output picture.
NextFrame CheckNextFrame(int32_t status, SamplePtr sample, const Source& source,
                         size_t picture_bytes);
