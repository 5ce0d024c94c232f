// Pictures and sounds in everyday formats, made by the tests with the real
// libraries: PNG through libpng, JPEG through libjpeg, and every sound
// format through libsndfile, all as bytes in memory.
#pragma once
#include <png.h>
#include <sndfile.h>

#include <cstdint>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace media {

// w x h pixels of nChannels bytes each (1 grey, 2 grey and alpha, 3 RGB,
// 4 RGBA) from px(x, y, channel), rows from the top.
inline std::vector<uint8_t> Pixels(int w, int h, int nChannels, const std::function<uint8_t(int, int, int)>& px) {
    std::vector<uint8_t> v(size_t(w) * size_t(h) * size_t(nChannels));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < nChannels; ++c) v[(size_t(y) * size_t(w) + size_t(x)) * size_t(nChannels) + size_t(c)] = px(x, y, c);
    return v;
}

inline std::string Png(int w, int h, int nChannels, const std::vector<uint8_t>& px) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = nChannels == 1   ? PNG_FORMAT_GRAY
                   : nChannels == 2 ? PNG_FORMAT_GA
                   : nChannels == 3 ? PNG_FORMAT_RGB
                                    : PNG_FORMAT_RGBA;
    png_alloc_size_t cb = 0;
    png_image_write_to_memory(&image, nullptr, &cb, 0, px.data(), 0, nullptr);
    std::string s(cb, '\0');
    png_image_write_to_memory(&image, s.data(), &cb, 0, px.data(), 0, nullptr);
    s.resize(cb);
    png_image_free(&image);
    return s;
}

// A solid RGB picture as PNG.
inline std::string SolidPng(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t rgb[3] = {r, g, b};
    return Png(w, h, 3, Pixels(w, h, 3, [&](int, int, int c) { return rgb[c]; }));
}

// RGB (3 channels) or grey (1) pixels as a JPEG of the given quality.
inline std::string Jpeg(int w, int h, int nChannels, const std::vector<uint8_t>& px, int nQuality = 95) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* p = nullptr;
    unsigned long cb = 0;
    jpeg_mem_dest(&cinfo, &p, &cb);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = nChannels;
    cinfo.in_color_space = nChannels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, nQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(px.data()) + size_t(cinfo.next_scanline) * size_t(w) * size_t(nChannels);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string s(reinterpret_cast<char*>(p), cb);
    jpeg_destroy_compress(&cinfo);
    std::free(p);
    return s;
}

inline std::string SolidJpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t rgb[3] = {r, g, b};
    return Jpeg(w, h, 3, Pixels(w, h, 3, [&](int, int, int c) { return rgb[c]; }));
}

// A sound file of libsndfile's format code (SF_FORMAT_...), nFrames frames of
// a tone; written through a temporary file, since some formats need to seek.
inline std::string Sound(int nFormat, int nRate, int nChannels, int nFrames) {
    char szPath[] = "/tmp/morivel-sound-XXXXXX";
    const int fd = mkstemp(szPath);
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = nRate;
    info.channels = nChannels;
    info.format = nFormat;
    SNDFILE* sf = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    std::string s;
    if (sf) {
        std::vector<float> a(size_t(nFrames) * size_t(nChannels));
        for (int f = 0; f < nFrames; ++f)
            for (int c = 0; c < nChannels; ++c)
                a[size_t(f) * size_t(nChannels) + size_t(c)] = 0.5f * float((f * (c + 1)) % 64 - 32) / 32.0f;
        sf_writef_float(sf, a.data(), nFrames);
        sf_close(sf);
        if (FILE* fp = std::fopen(szPath, "rb")) {
            char buf[8192];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
            std::fclose(fp);
        }
    }
    std::remove(szPath);
    return s;
}

}  // namespace media
