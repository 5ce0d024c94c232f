#include "platform/pngwrite.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/gdi.h"
#include "platform/outfile.h"

static bool Fail(std::string* pError, const std::string& why) {
    if (pError) *pError = why;
    return false;
}

// Writes packed rows of the given libpng format through an output file that
// appears only once it is whole. The simplified libpng interface reports
// errors through its result, so no longjmp crosses this function. Its stdio
// form writes to our file and removes nothing on failure (its by-name form
// deletes the path).
static bool WritePngImage(const char* szPath, png_uint_32 format, int nChannels, const uint8_t* px, int w,
                          int h, std::string* pError) {
    outfile::OutFile file;
    if (!file.Open(szPath)) return Fail(pError, file.Error());
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = format;
    int ok = png_image_write_to_stdio(&image, file.File(), 0, px, w * nChannels, nullptr);
    if (!ok) {
        if (std::ferror(file.File())) file.SetFailed();
        std::string why = file.Failed() ? file.Error() : std::string(szPath) + ": " + image.message;
        png_image_free(&image);
        file.Abort();
        return Fail(pError, why);
    }
    png_image_free(&image);
    if (!file.Commit()) return Fail(pError, file.Error());
    return true;
}

// RGB565 rows widened to packed 8-bit RGB; false when memory runs out.
static bool Rgb565ToRgb(const uint16_t* px, int w, int h, int pitchPixels, std::vector<uint8_t>& rgb) {
    try {
        rgb.resize(size_t(w) * size_t(h) * 3);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint8_t* out = rgb.data();
    for (int y = 0; y < h; ++y) {
        const uint16_t* row = px + size_t(y) * size_t(pitchPixels);
        for (int x = 0; x < w; ++x) {
            const COLORREF c = gdi::ColorFrom565(row[x]);
            *out++ = GetRValue(c);
            *out++ = GetGValue(c);
            *out++ = GetBValue(c);
        }
    }
    return true;
}

bool WritePng565(const char* szPath, const uint16_t* px, int w, int h, int pitchPixels,
                 std::string* pError) {
    if (!szPath || !px || w <= 0 || h <= 0 || pitchPixels < w)
        return Fail(pError, std::string(szPath ? szPath : "(no name)") + ": bad image");
    std::vector<uint8_t> rgb;
    if (!Rgb565ToRgb(px, w, h, pitchPixels, rgb)) return Fail(pError, std::string(szPath) + ": out of memory");
    return WritePngImage(szPath, PNG_FORMAT_RGB, 3, rgb.data(), w, h, pError);
}

bool EncodePng565(const uint16_t* px, int w, int h, int pitchPixels, std::string& out) {
    out.clear();
    std::vector<uint8_t> rgb;
    if (!px || w <= 0 || h <= 0 || pitchPixels < w || !Rgb565ToRgb(px, w, h, pitchPixels, rgb)) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGB;
    // The first call measures, the second writes.
    png_alloc_size_t cb = 0;
    bool ok = png_image_write_to_memory(&image, nullptr, &cb, 0, rgb.data(), w * 3, nullptr) && cb > 0;
    if (ok) {
        out.resize(cb);
        ok = png_image_write_to_memory(&image, out.data(), &cb, 0, rgb.data(), w * 3, nullptr);
        out.resize(ok ? cb : 0);
    }
    png_image_free(&image);
    return ok;
}

bool WritePngRgba(const char* szPath, const uint8_t* rgba, int w, int h, std::string* pError) {
    if (!szPath || !rgba || w <= 0 || h <= 0)
        return Fail(pError, std::string(szPath ? szPath : "(no name)") + ": bad image");
    return WritePngImage(szPath, PNG_FORMAT_RGBA, 4, rgba, w, h, pError);
}
