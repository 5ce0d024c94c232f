// The cost of one frame's surface work: the full-screen fill that opens
// every tick (done, not only marked), opaque and keyed sprite blits, the stretched title picture, the
// colour key derived anew for every keyed draw, and decoding a full-screen
// 24-bit or run-length picture and converting it onto a surface at load time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/Bitmap.h"
#include "platform/ddraw.h"
#include "platform/gdi.h"

using namespace ddraw;

namespace {

struct Display {
    Display() {
        DirectDrawCreate(nullptr, &dd, nullptr);
        screen = Make(640, 480);
        picture = Make(640, 480);
        title = Make(320, 240);
        // A picture that is half black, so the keyed blit skips half its pixels.
        for (int i = 0; i < 640 * 480; ++i) picture->Bits()[i] = (i / 7) % 2 ? uint16_t(i) | 1 : 0;
        for (int i = 0; i < 320 * 240; ++i) title->Bits()[i] = uint16_t(i * 3);
        LPDIRECTDRAWCLIPPER c = nullptr;
        dd->CreateClipper(0, &c, nullptr);
        screen->SetClipper(c);
        c->Release();
        DDCOLORKEY key{0, 0};
        picture->SetColorKey(DDCKEY_SRCBLT, &key);
    }
    ~Display() {
        screen->Release();
        picture->Release();
        title->Release();
        dd->Release();
    }
    LPDIRECTDRAWSURFACE Make(int w, int h) {
        DDSURFACEDESC d{};
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        d.dwWidth = DWORD(w);
        d.dwHeight = DWORD(h);
        LPDIRECTDRAWSURFACE s = nullptr;
        dd->CreateSurface(&d, &s, nullptr);
        return s;
    }
    LPDIRECTDRAW dd = nullptr;
    LPDIRECTDRAWSURFACE screen = nullptr, picture = nullptr, title = nullptr;
};

// A whole fill waits for the next drawing (and goes when an opaque blit
// covers it); touching the pixels makes it happen, as a keyed blit would.
void BM_FillFullScreen(benchmark::State& st) {
    Display d;
    DDBLTFX fx{};
    for (auto _ : st) {
        fx.dwFillColor ^= 0x0841;  // a value whose two bytes differ, then black
        d.screen->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
        benchmark::DoNotOptimize(d.screen->Bits());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * 640 * 480 * 2);
}
BENCHMARK(BM_FillFullScreen);

void BM_BlitOpaqueFullScreen(benchmark::State& st) {
    Display d;
    for (auto _ : st) {
        d.screen->Blt(nullptr, d.picture, nullptr, 0, nullptr);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * 640 * 480 * 2);
}
BENCHMARK(BM_BlitOpaqueFullScreen);

void BM_BlitOpaqueMenuClipped(benchmark::State& st) {
    // The menu sliding out: 200 x 240 at x -140, cut by the clipper.
    Display d;
    RECT rcDest{-140, 120, 60, 360}, rcSrc{0, 0, 200, 240};
    for (auto _ : st) {
        d.screen->Blt(&rcDest, d.picture, &rcSrc, 0, nullptr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlitOpaqueMenuClipped);

void BM_BlitKeyedFullScreen(benchmark::State& st) {
    Display d;
    for (auto _ : st) {
        d.screen->Blt(nullptr, d.picture, nullptr, DDBLT_KEYSRC, nullptr);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * 640 * 480 * 2);
}
BENCHMARK(BM_BlitKeyedFullScreen);

void BM_BlitStretchedTitle(benchmark::State& st) {
    // A 320 x 240 title picture scaled to the whole screen.
    Display d;
    RECT rcDest{0, 0, 640, 480};
    for (auto _ : st) {
        d.screen->Blt(&rcDest, d.title, nullptr, 0, nullptr);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * 640 * 480 * 2);
}
BENCHMARK(BM_BlitStretchedTitle);

void BM_SetSurfaceColorKey(benchmark::State& st) {
    Display d;
    for (auto _ : st) benchmark::DoNotOptimize(SetSurfaceColorKey(d.picture, 0));
}
BENCHMARK(BM_SetSurfaceColorKey);

std::string Bmp24(int w, int h) {
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += char(i < 4 ? v >> (8 * i) : 0);
        return s;
    };
    const int row = (w * 3 + 3) & ~3;
    std::string px(size_t(row) * size_t(h), '\0');
    for (size_t i = 0; i < px.size(); ++i) px[i] = char(i * 31);
    return "BM" + le(54 + uint32_t(px.size()), 4) + le(0, 4) + le(54, 4) + le(40, 4) +
           le(uint32_t(w), 4) + le(uint32_t(h), 4) + le(1, 2) + le(24, 2) + le(0, 4) +
           le(uint32_t(px.size()), 4) + le(0, 16) + px;
}

void BM_DecodeBmp24FullScreen(benchmark::State& st) {
    const std::string f = Bmp24(640, 480);
    std::string err;
    for (auto _ : st) {
        gdi::HBITMAP hbm =
            gdi::DecodeBitmap(reinterpret_cast<const uint8_t*>(f.data()), f.size(), err);
        benchmark::DoNotOptimize(hbm);
        gdi::DeleteObject(hbm);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(f.size()));
}
BENCHMARK(BM_DecodeBmp24FullScreen);

// A full-screen 8-bit run-length picture of bands 40 pixels wide, as the
// stories' pictures are stored.
std::string BmpRle8(int w, int h) {
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += char(i < 4 ? v >> (8 * i) : 0);
        return s;
    };
    std::string pal, px;
    for (int i = 0; i < 256; ++i) pal += le(uint32_t(i * 0x010305), 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; x += 40) px += std::string{char(std::min(40, w - x)), char((x / 40 + y / 8) % 256)};
        px += std::string{0, 0};
    }
    px += std::string{0, 1};
    const uint32_t off = 54 + uint32_t(pal.size());
    return "BM" + le(off + uint32_t(px.size()), 4) + le(0, 4) + le(off, 4) + le(40, 4) + le(uint32_t(w), 4) +
           le(uint32_t(h), 4) + le(1, 2) + le(8, 2) + le(1, 4) + le(uint32_t(px.size()), 4) + le(0, 8) +
           le(256, 4) + le(0, 4) + pal + px;
}

void BM_DecodeBmpRle8FullScreen(benchmark::State& st) {
    const std::string f = BmpRle8(640, 480);
    std::string err;
    for (auto _ : st) {
        gdi::HBITMAP hbm = gdi::DecodeBitmap(reinterpret_cast<const uint8_t*>(f.data()), f.size(), err);
        if (!hbm) {
            st.SkipWithError(err.c_str());
            break;
        }
        benchmark::DoNotOptimize(hbm);
        gdi::DeleteObject(hbm);
    }
}
BENCHMARK(BM_DecodeBmpRle8FullScreen);

// A decoded full-screen picture converted onto its 16-bit surface, as every
// picture is when its entry starts; by the fastest rows the processor has
// (0) and by the baseline x86-64 ones (1).
void BM_CopyBitmapToSurfaceFullScreen(benchmark::State& st) {
    gdi::UseBaselineRowsForTest(st.range(0) == 1);
    Display d;
    const std::string f = Bmp24(640, 480);
    std::string err;
    gdi::HBITMAP hbm = gdi::DecodeBitmap(reinterpret_cast<const uint8_t*>(f.data()), f.size(), err);
    for (auto _ : st) {
        CopyBitmapToSurface(d.picture, hbm);
        benchmark::ClobberMemory();
    }
    gdi::DeleteObject(hbm);
    gdi::UseBaselineRowsForTest(false);
    st.SetBytesProcessed(int64_t(st.iterations()) * 640 * 480 * 4);
}
BENCHMARK(BM_CopyBitmapToSurfaceFullScreen)->Arg(0)->Arg(1);

}  // namespace
