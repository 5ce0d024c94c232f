#include "platform/imagefile.h"

#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>  // after jpeglib.h, which it needs
#include <png.h>

namespace img {

namespace {

// The limits of the game's own bitmap reader: a picture it refuses is not
// worth converting.
constexpr int64_t kMaxSide = 16384;
constexpr int64_t kMaxPixels = 16 * 1024 * 1024;

bool TooLarge(int64_t w, int64_t h, std::string& sWhy) {
    if (w <= 0 || h <= 0) {
        sWhy = "the picture has no pixels";
        return true;
    }
    if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) {
        sWhy = "the picture is " + std::to_string(w) + " x " + std::to_string(h) +
               " pixels: the game holds at most 16384 a side and 16,777,216 in all";
        return true;
    }
    return false;
}

bool Allocate(Image& out, int w, int h, std::string& sWhy) {
    try {
        out.rgb.assign(size_t(w) * size_t(h) * 3, 0);
    } catch (const std::bad_alloc&) {
        sWhy = "out of memory for " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
        return false;
    }
    out.nWidth = w;
    out.nHeight = h;
    return true;
}

// libjpeg reports a fatal error through error_exit, which must not return:
// it jumps back to the decoder's set-up point with the message kept.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char szMessage[JMSG_LENGTH_MAX];
    bool bCutShort;  // the data ended early: the decoder made up the rest
};

void JpegExit(j_common_ptr cinfo) {
    JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->szMessage);
    std::longjmp(e->jump, 1);
}

// Warnings (a stretch the decoder mends) are dropped, but for data that ends
// before the picture does, which the decoder fills with grey.
void JpegWarning(j_common_ptr cinfo, int nLevel) {
    if (nLevel < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JpegError*>(cinfo->err)->bCutShort = true;
}

// The steps of a JPEG decode between the set-up point and the end. Nothing
// here owns memory that a jump back would skip: the pixels live in out,
// allocated by the caller's object, and libjpeg frees its own state in
// jpeg_destroy_decompress. Returns 0 when decoded, 1 when refused (sWhy set),
// 2 after a libjpeg error (its message in e.szMessage).
int DecodeJpegSteps(jpeg_decompress_struct* cinfo, JpegError* e, const uint8_t* p, size_t cb, Image& out,
                    std::string& sWhy) {
    if (setjmp(e->jump)) return 2;
    jpeg_mem_src(cinfo, p, (unsigned long)cb);
    jpeg_read_header(cinfo, TRUE);
    cinfo->out_color_space = JCS_RGB;  // grey and CMYK pictures too
    if (TooLarge(cinfo->image_width, cinfo->image_height, sWhy)) return 1;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 3) {
        sWhy = "the picture does not decode to colour pixels";
        return 1;
    }
    if (!Allocate(out, int(cinfo->output_width), int(cinfo->output_height), sWhy)) return 1;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = out.rgb.data() + size_t(cinfo->output_scanline) * size_t(out.nWidth) * 3;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return 0;
}

}  // namespace

bool DecodePng(const uint8_t* p, size_t cb, Image& out, std::string& sWhy) {
    out = Image{};
    // The simplified interface reports errors through its results, so no
    // jump crosses this function.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, p, cb)) {
        sWhy = std::string("not a PNG picture it can read: ") + image.message;
        png_image_free(&image);
        return false;
    }
    if (TooLarge(image.width, image.height, sWhy)) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    // Transparency is laid over black (the game's colour key).
    png_color black = {0, 0, 0};
    if (!Allocate(out, int(image.width), int(image.height), sWhy)) {
        png_image_free(&image);
        return false;
    }
    if (!png_image_finish_read(&image, &black, out.rgb.data(), png_int_32(image.width * 3), nullptr)) {
        sWhy = std::string("the PNG picture does not decode: ") + image.message;
        png_image_free(&image);
        out = Image{};
        return false;
    }
    png_image_free(&image);
    return true;
}

bool DecodeJpeg(const uint8_t* p, size_t cb, Image& out, std::string& sWhy) {
    out = Image{};
    if (cb == 0) {
        sWhy = "the file is empty";
        return false;
    }
    jpeg_decompress_struct cinfo;
    JpegError e;
    cinfo.err = jpeg_std_error(&e.mgr);
    e.mgr.error_exit = JpegExit;
    e.mgr.emit_message = JpegWarning;
    e.szMessage[0] = '\0';
    e.bCutShort = false;
    jpeg_create_decompress(&cinfo);
    const int r = DecodeJpegSteps(&cinfo, &e, p, cb, out, sWhy);
    jpeg_destroy_decompress(&cinfo);
    if (r == 0 && !e.bCutShort) return true;
    if (r == 0) sWhy = "the JPEG file is cut short: the end of the picture is missing";
    if (r == 2) sWhy = std::string("not a JPEG picture it can read: ") + e.szMessage;
    out = Image{};
    return false;
}

}  // namespace img
