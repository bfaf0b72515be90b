#pragma once

// Status codes of the media-access calls; the same numbers run through the
// whole decoder.
constexpr int kInvalidArgument = -10000;

// The strv protocol could not open its source.
constexpr int kStrvInvalidUrl = -9272;
constexpr int kStrvNoManager = -9271;
constexpr int kStrvNoStream = -9270;

// Results returned by a guarded call that faulted.
constexpr int kFaultOpenInputResult = -9189;
constexpr int kFaultFindStreamInfoResult = -9190;
constexpr int kFaultReadFrameResult = -9191;
constexpr int kFaultSeekFrameResult = -9185;

// Fault codes a guarded call stores in its caller's fault slot.
constexpr int kFaultGeneric = -9192;
constexpr int kFaultFindDecoder = -9186;
constexpr int kFaultCodecOpen = -9187;
constexpr int kFaultDecodeAudio = -9188;
constexpr int kFaultDecodeVideo = -9198;
constexpr int kFaultCodecClose = -9200;
constexpr int kFaultFlushBuffers = -9183;
