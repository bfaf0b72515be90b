// SPDX-License-Identifier: LGPL-2.1-or-later
/* A host player's smallest use of an installed Medlox, through the
 * installed headers only: the entry points, the system strings, and a
 * decoder driven from C through its table of operations. */
#include <stdio.h>
#include <string.h>

#include <medlox/decoder.h>
#include <medlox/host_string.h>
#include <medlox/rgb_to_yuv.h>
#include <medlox/stream_details.h>

/* Opens the file, prints its components and deletes the decoder. */
static int DescribeMedia(const char* path) {
    IStrovaDecoder* decoder = NULL;
    int32_t status = CreateDecoder(&decoder);
    if (status != MEDLOX_OK) {
        fprintf(stderr, "CreateDecoder failed: %d\n", status);
        return 1;
    }
    const IStrovaDecoderVtbl* vtbl = MEDLOX_VTBL(decoder);
    int32_t count = 0;
    status = vtbl->OpenUrl(decoder, path, false);
    if (status == MEDLOX_OK) {
        status = vtbl->GetStreamCount(decoder, &count);
    }
    if (status != MEDLOX_OK) {
        fprintf(stderr, "cannot open %s: %d\n", path, status);
        vtbl->Delete(decoder);
        return 1;
    }
    printf("streams %d\n", count);
    for (int32_t number = 0; number < count; ++number) {
        StreamInfo info;
        memset(&info, 0, sizeof info);
        status = vtbl->GetStreamInfo(decoder, number, &info);
        if (status != MEDLOX_OK) {
            fprintf(stderr, "GetStreamInfo(%d) failed: %d\n", number, status);
            vtbl->Delete(decoder);
            return 1;
        }
        /* The details agree with the info, in a record sized by the caller. */
        StreamDetails details;
        memset(&details, 0, sizeof details);
        details.cbSize = sizeof details;
        status = GetStreamDetails(decoder, number, &details);
        if (status != MEDLOX_OK || details.nType != info.nType || details.szCodec[0] == '\0') {
            fprintf(stderr, "GetStreamDetails(%d) failed: %d\n", number, status);
            vtbl->Delete(decoder);
            return 1;
        }
        if (info.nType == 0) {
            printf("stream %d: video %dx%d\n", number, info.nWidth, info.nHeight);
        } else {
            printf("stream %d: audio %d ch %d Hz %d bit\n", number, info.nChannels,
                   info.nSampleRate, info.nBitsPerSample);
        }
    }
    vtbl->Delete(decoder);
    return 0;
}

/* Returns 2 for a wrong argument count and 1 when a step fails, so a script can tell the two
   apart. */
int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: host MEDIA-FILE\n");
        return 2;
    }
    if (InitFFMPEG() != 0) {
        fprintf(stderr, "InitFFMPEG failed\n");
        return 1;
    }
    /* Two pixels of four bytes make a source row of 8. YUY2 packs the pair into four bytes as Y U
       Y V, so the two luma values printed below are bytes 0 and 2. */
    const uint8_t white[2 * 4] = {255, 255, 255, 0, 255, 255, 255, 0};
    uint8_t yuy2[4] = {0};
    if (!RGB2YUY2(2, 1, yuy2, 4, white, 8, 32)) {
        fprintf(stderr, "RGB2YUY2 failed\n");
        return 1;
    }
    StrovaString text = StrovaStringAllocLen(NULL, 3);
    /* The length has to be read before the string is freed. */
    unsigned length = StrovaStringLen(text);
    StrovaStringFree(text);
    printf("Y %u %u, string %u\n", yuy2[0], yuy2[2], length);
    return DescribeMedia(argv[1]);
}
