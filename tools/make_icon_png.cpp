// Writes the program's icon as the PNG files of a hicolor icon theme:
// OUTDIR/<N>x<N>/apps/morivel.png for each size N on the command line.
// The pixels are those of the icon built into the program (data/IDI_MV.ico,
// decoded as the window decodes it); sizes the icon does not hold are whole
// multiples of an image it holds, enlarged pixel by pixel so they stay crisp.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pngwrite.h"
#include "platform/resource.h"

namespace {

// The largest image of the icon whose size divides n, as top-down
// 0xAARRGGBB pixels; false when there is none.
bool SourceFor(int n, int* pnSize, std::vector<uint32_t>& pixels) {
    for (int want = n; want >= 1; --want) {
        if (n % want) continue;
        int got = 0;
        if (win::LoadIconImage("IDI_MV", want, &got, pixels) && got == want) {
            *pnSize = got;
            return true;
        }
    }
    return false;
}

bool WriteIcon(const std::string& szDir, int n) {
    int src = 0;
    std::vector<uint32_t> pixels;
    if (!SourceFor(n, &src, pixels)) {
        std::fprintf(stderr, "make_icon_png: the icon has no image that makes %dx%d\n", n, n);
        return false;
    }
    const int k = n / src;
    std::vector<uint8_t> rgba;
    rgba.reserve(size_t(n) * size_t(n) * 4);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint32_t p = pixels[size_t(y / k) * src + x / k];
            for (int shift : {16, 8, 0, 24}) rgba.push_back(uint8_t(p >> shift));
        }
    const std::string size = std::to_string(n) + "x" + std::to_string(n);
    const std::filesystem::path dir = std::filesystem::path(szDir) / size / "apps";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = (dir / "morivel.png").string();
    const bool ok = WritePngRgba(path.c_str(), rgba.data(), n, n);
    if (!ok) std::fprintf(stderr, "make_icon_png: cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_icon_png OUTDIR SIZE...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        char* end = nullptr;
        const long n = std::strtol(argv[i], &end, 10);
        if (*end || n < 1 || n > 1024) {
            std::fprintf(stderr, "make_icon_png: not a size: %s\n", argv[i]);
            return 2;
        }
        if (!WriteIcon(argv[1], int(n))) return 1;
    }
    return 0;
}
