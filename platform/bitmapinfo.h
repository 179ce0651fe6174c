#pragma once

#include <stdint.h>

/* The header of a device-independent bitmap, as a native image transfer hands
   it over: the header, the colour table, then the rows, bottom row first, each
   padded to 4 bytes. */

typedef struct tagBITMAPINFOHEADER
{
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} BITMAPINFOHEADER;

typedef struct tagRGBQUAD
{
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
} RGBQUAD;

#define BI_RGB 0

#ifdef __cplusplus
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the header of a DIB is 40 bytes");
static_assert(sizeof(RGBQUAD) == 4, "a colour table entry is 4 bytes");
#endif
