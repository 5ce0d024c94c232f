#include "platform/pngwrite.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// The simplified libpng interface reports errors through its result, so no
// longjmp crosses these functions.
static bool WritePngImage(const char* szPath, png_uint_32 format, const uint8_t* px, int w, int h) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = format;
    const int ok = png_image_write_to_file(&image, szPath, 0, px,
                                           png_int_32(PNG_IMAGE_ROW_STRIDE(image)), nullptr);
    png_image_free(&image);
    return ok != 0;
}

bool WritePng565(const char* szPath, const uint16_t* px, int w, int h, int pitchPixels) {
    if (!szPath || !px || w <= 0 || h <= 0 || pitchPixels < w) return false;
    std::vector<uint8_t> rgb;
    try {
        rgb.resize(size_t(w) * size_t(h) * 3);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint8_t* out = rgb.data();
    for (int y = 0; y < h; ++y) {
        const uint16_t* row = px + size_t(y) * size_t(pitchPixels);
        for (int x = 0; x < w; ++x) {
            unsigned p = row[x];
            unsigned r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
            *out++ = uint8_t((r << 3) | (r >> 2));
            *out++ = uint8_t((g << 2) | (g >> 4));
            *out++ = uint8_t((b << 3) | (b >> 2));
        }
    }
    return WritePngImage(szPath, PNG_FORMAT_RGB, rgb.data(), w, h);
}

bool WritePngRgba(const char* szPath, const uint8_t* rgba, int w, int h) {
    if (!szPath || !rgba || w <= 0 || h <= 0) return false;
    return WritePngImage(szPath, PNG_FORMAT_RGBA, rgba, w, h);
}
