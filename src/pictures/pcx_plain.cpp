// The plain build's reading of a picture file: all of it the decoder can use, then the loop.
#include "pictures/pcx_decode.h"

void pcx_read_picture(FILE *f, picture pic) {
    static uint8_t file[pcx_file_bytes]; // one thread reads pictures
    pcx_decode(file, fread(file, 1, sizeof file, f), pic);
}
