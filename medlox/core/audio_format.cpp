// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/audio_format.h"

namespace {

// Works out, as channel bit masks, which layout a source's audio is delivered in and where the
// channels of a stereo mix sit in it. DeliveredLayout picks the mask, Layout turns a mask back
// into an FFmpeg layout, and StereoRolesOf turns it into sample positions for the downmix. The
// positions rest on native order, where a frame holds its channels in rising order of their mask
// bits.
bool Has(uint64_t mask, uint64_t channels) { return (mask & channels) == channels; }

// Where a channel sits in a native-order frame, or -1.
int PositionOf(uint64_t mask, uint64_t channel) {
    if ((mask & channel) == 0) return -1;
    int position = 0;
    // The set bits below the channel's own are the channels before it: in 5.1 with back channels,
    // mask 0x3F, back left is bit 0x10 and the four bits under it give position 4.
    for (uint64_t bit = 1; bit < channel; bit <<= 1) {
        if (mask & bit) ++position;
    }
    return position;
}

// Gives 0 when FFmpeg has no native default for the count, which DeliveredLayout turns into a
// failure.
uint64_t DefaultMask(int channels) {
    AVChannelLayout layout = {};
    av_channel_layout_default(&layout, channels);
    const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    av_channel_layout_uninit(&layout);
    return mask;
}

}  // namespace

AVChannelLayout AudioFormat::Layout() const {
    AVChannelLayout layout = {};
    av_channel_layout_from_mask(&layout, channel_mask);
    return layout;
}

bool DeliveredLayout(const AVChannelLayout& source, uint64_t* pMask) {
    const int channels = source.nb_channels;
    const bool native = source.order == AV_CHANNEL_ORDER_NATIVE && source.u.mask != 0;
    uint64_t mask = 0;
    switch (channels) {
        case 1:
        case 2:
        case 4:
        case 6:
            mask = native ? source.u.mask : DefaultMask(channels);
            break;
        case 3:
            mask = AV_CH_LAYOUT_STEREO;
            break;
        case 5:
        case 7:
        case 8: {
            // 5.0 with side channels stays on the sides; 7.1 has both pairs, so it goes to 5.1
            // with back channels.
            const bool side_only = native &&
                                   Has(source.u.mask, AV_CH_SIDE_LEFT | AV_CH_SIDE_RIGHT) &&
                                   !Has(source.u.mask, AV_CH_BACK_LEFT | AV_CH_BACK_RIGHT);
            mask = side_only ? AV_CH_LAYOUT_5POINT1 : AV_CH_LAYOUT_5POINT1_BACK;
            break;
        }
        default:
            return false;
    }
    // *pMask is written only on success.
    if (mask == 0) return false;
    *pMask = mask;
    return true;
}

StereoRoles StereoRolesOf(const AudioFormat& format) {
    uint64_t mask = format.channel_mask;
    // A layout without a front pair is mixed as the default one of its count.
    if (!Has(mask, AV_CH_FRONT_LEFT | AV_CH_FRONT_RIGHT)) mask = DefaultMask(format.Channels());
    StereoRoles roles;
    roles.channels = format.Channels();
    // An absent channel gets -1: mono has its centre at position 0 and -1 for both fronts.
    roles.front_left = PositionOf(mask, AV_CH_FRONT_LEFT);
    roles.front_right = PositionOf(mask, AV_CH_FRONT_RIGHT);
    roles.centre = PositionOf(mask, AV_CH_FRONT_CENTER);
    if (Has(mask, AV_CH_SIDE_LEFT | AV_CH_SIDE_RIGHT)) {
        roles.surround_left = PositionOf(mask, AV_CH_SIDE_LEFT);
        roles.surround_right = PositionOf(mask, AV_CH_SIDE_RIGHT);
    } else if (Has(mask, AV_CH_BACK_LEFT | AV_CH_BACK_RIGHT)) {
        roles.surround_left = PositionOf(mask, AV_CH_BACK_LEFT);
        roles.surround_right = PositionOf(mask, AV_CH_BACK_RIGHT);
    } else {
        roles.surround_left = roles.surround_right = PositionOf(mask, AV_CH_BACK_CENTER);
    }
    return roles;
}
