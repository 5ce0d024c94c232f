// Bakes the fonts the game draws with (the text face, the message box face,
// the default one) into a glyph file: every character of code page 949 and
// the replacement character, as this build's font layer renders them.
// usage: morivel_bakefont OUT.bin
#include <cstdio>
#include <string>

#include "platform/glyphbake.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: morivel_bakefont OUT.bin\n");
        return 2;
    }
    const std::vector<char32_t> cps = gdi::Cp949CodePoints();
    std::string out, sError;
    if (!gdi::BakeGlyphFile(cps, out, sError)) {
        std::fprintf(stderr, "morivel_bakefont: %s\n", sError.c_str());
        return 1;
    }
    std::FILE* fp = std::fopen(argv[1], "wb");
    if (!fp || std::fwrite(out.data(), 1, out.size(), fp) != out.size() || std::fclose(fp) != 0) {
        std::fprintf(stderr, "morivel_bakefont: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: 3 fonts, %zu characters each, %zu bytes\n", argv[1], cps.size(), out.size());
    return 0;
}
