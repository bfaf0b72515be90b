/* A host player's smallest use of an installed Medlox: the entry points and
 * the system strings, through the installed headers only. */
#include <stdio.h>

#include <medlox/host_string.h>
#include <medlox/rgb_to_yuv.h>

int InitFFMPEG(void);

int main(void) {
    if (InitFFMPEG() != 0) {
        fprintf(stderr, "InitFFMPEG failed\n");
        return 1;
    }
    const uint8_t white[2 * 4] = {255, 255, 255, 0, 255, 255, 255, 0};
    uint8_t yuy2[4] = {0};
    if (!RGB2YUY2(2, 1, yuy2, 4, white, 8, 32)) {
        fprintf(stderr, "RGB2YUY2 failed\n");
        return 1;
    }
    StrovaString text = StrovaStringAllocLen(NULL, 3);
    unsigned length = StrovaStringLen(text);
    StrovaStringFree(text);
    printf("Y %u %u, string %u\n", yuy2[0], yuy2[2], length);
    return 0;
}
