// SPDX-License-Identifier: LGPL-2.1-or-later
#include "next_frame.h"

extern "C" {
#include <libavutil/error.h>
}

#include <utility>

namespace {

// Judges one read by its status first and its record second, so a record that comes with a failed
// read is never taken for a good sample. The null check has to come before the fields are read.
// CheckNextFrame then packs the outcome with the record, which it takes over.
NextFrame::Outcome OutcomeOf(int32_t status, const MediaSample* record, const Source& source,
                             size_t picture_bytes) {
    if (status == AVERROR_EOF) return NextFrame::kEnd;
    if (status == MEDLOX_E_SEEK_FAILED) return NextFrame::kSeekFailed;
    if (status == MEDLOX_E_NETWORK_TIMEOUT) return NextFrame::kNetworkTimeout;
    if (status != MEDLOX_OK) return NextFrame::kFailed;
    if (record == nullptr) return NextFrame::kNoSample;
    if (record->dwLength > 0 && record->pData == nullptr) return NextFrame::kNoData;
    if (record->wStreamNum == source.video_number) {
        return record->dwLength == picture_bytes ? NextFrame::kSample
                                                 : NextFrame::kWrongPictureSize;
    }
    if (record->wStreamNum != source.audio_number) return NextFrame::kUnknownStream;
    return NextFrame::kSample;
}

}  // namespace

NextFrame CheckNextFrame(int32_t status, SamplePtr sample, const Source& source,
                         size_t picture_bytes) {
    const NextFrame::Outcome outcome = OutcomeOf(status, sample.get(), source, picture_bytes);
    // Worked out before the move below: afterwards `sample` is empty and this would be false for
    // every record.
    const bool video = sample && sample->wStreamNum == source.video_number;
    return NextFrame{outcome, status, std::move(sample), video};
}
