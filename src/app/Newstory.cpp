// morivel --new DIR. Everything the story holds is made here from code: the
// scenario files from the text below (converted to CP949 with CR LF line
// ends), the pictures as 8-bit run-length bitmaps, the chime as an 8-bit
// PCM wave, the theme as a one-track Standard MIDI File. The whole story is
// some 40 KB.
#include "app/Newstory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp949.h"
#include "platform/types.h"

namespace {

// Test hook: files written before a simulated failure (-1: none); set by tests.
int nFailAfter = -1;

// One finished file of the new story, held in memory. BuildStory fills a vector of these
// completely before RunNewStory touches the disk, so a text that cannot be converted leaves no
// trace. The same vector then drives the writing and the printed listing, in the same order.
struct StoryFile {
    std::string sPath;  // relative, '/' separated
    std::string sBytes;
    const char* szWhat;  // one line for the listing
};

// --- pictures ----------------------------------------------------------------

struct Rgb {
    uint8_t r, g, b;
    // Picture::Index uses this to find a colour that is already in the table; all three channels
    // must match.
    bool operator==(const Rgb&) const = default;
};

// An 8-bit picture with its own colour table; index 0 is black, the colour
// that keyed sprites leave transparent.
class Picture {
public:
    // Each pixel starts as index 0, so whatever is not drawn stays black and, in a keyed sprite,
    // transparent.
    Picture(int w, int h) : w_(w), h_(h), px_(size_t(w) * size_t(h), 0), palette_{{0, 0, 0}} {}

    // The one place that writes pixels; the other drawing methods all come through here. x1 and y1
    // are excluded, so 0 to 8 covers 8 pixels. Parts outside the picture are cut off and an empty
    // range draws nothing, though its colour still takes an entry in the table.
    void Rect(int x0, int y0, int x1, int y1, Rgb c) {
        const uint8_t i = Index(c);
        for (int y = std::max(0, y0); y < std::min(h_, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w_, x1); ++x) px_[size_t(y) * size_t(w_) + size_t(x)] = i;
    }
    // Draws one strip per row, as wide as the circle is at that height; the + 1 is there because
    // Rect excludes its right edge. With r = 3 the middle row has dx = 3 and 7 pixels, a row 2
    // away has dx = 2 and 5 pixels, and the top row has a single pixel.
    void Disc(int cx, int cy, int r, Rgb c) {
        for (int y = cy - r; y <= cy + r; ++y) {
            const int dx = int(std::sqrt(double(r * r - (y - cy) * (y - cy))));
            Rect(cx - dx, y, cx + dx + 1, y + 1, c);
        }
    }
    // Rows from y0 to y1 shading from top to bottom in steps of 8 levels.
    void Gradient(int y0, int y1, Rgb top, Rgb bottom) {
        for (int y = y0; y < y1; ++y) {
            // t runs from 0 on the first row to exactly 1 on the last. The max keeps a gradient of
            // a single row from dividing by zero.
            const double t = double(y - y0) / std::max(1, y1 - y0 - 1);
            // Rounding down to a multiple of 8 makes neighbouring rows share colours, which keeps
            // a tall sky within the 256 entries of the table. Half-way from 8 to 48 is 28, which
            // becomes 24.
            auto mix = [t](uint8_t a, uint8_t b) { return uint8_t(int(a + (b - a) * t) / 8 * 8); };
            Rect(0, y, w_, y + 1, {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)});
        }
    }
    // A band of hills from its base line down to the bottom edge.
    void Hills(int nBase, int nAmp, int nSeed, Rgb c) {
        // The outline is a long wave plus a shorter one of half the height, sampled once per 8
        // pixels, which gives it steps. nSeed shifts both waves so that bands differ. Each column
        // reaches down to the bottom edge, so a band drawn later covers the lower part of an
        // earlier one.
        for (int x = 0; x < w_; x += 8) {
            const int h = int(nAmp * std::sin((x + nSeed * 97) / 70.0) + nAmp / 2 * std::sin(x / 23.0 + nSeed));
            Rect(x, nBase - h, x + 8, h_, c);
        }
    }
    // Capitals, digits and blanks of a 5x7 face, each cell 6 x scale wide.
    void Text(int x, int y, const char* sz, Rgb c, int scale) {
        for (; *sz; ++sz, x += 6 * scale) {
            // A glyph is seven groups of five digits with a blank between them, so row r starts at
            // index r * 6. Row 6 runs from 36 to 40, the last digit of the string. The cell is 6
            // wide for 5 columns, which leaves a gap of one column between letters.
            const char* szRows = Glyph(*sz);
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (szRows[row * 6 + col] == '1')
                        Rect(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, c);
        }
    }

    // Windows bitmap, 40-byte header, BI_RLE8, bottom-up.
    std::string Bmp() const {
        std::string data;
        // A positive height in the header means that the bottom row comes first, so the rows are
        // written from the last to the first.
        for (int y = h_ - 1; y >= 0; --y) {
            const uint8_t* row = &px_[size_t(y) * size_t(w_)];
            for (int x = 0; x < w_;) {
                // Pairs of count and colour index. The count is one byte, so a run is cut at 255:
                // a row of 640 equal pixels becomes runs of 255, 255 and 130, which is 6 bytes. A
                // count of 0 would start an escape code, and n starts at 1, so none arises by
                // accident.
                int n = 1;
                while (x + n < w_ && n < 255 && row[x + n] == row[x]) ++n;
                data += char(n);
                data += char(row[x]);
                x += n;
            }
            // The length is given because the text holds zero bytes, at which a plain literal
            // would end.
            data += std::string("\0\0", 2);  // end of line
        }
        data += std::string("\0\1", 2);  // end of bitmap
        std::string pal;
        // A colour table entry is stored as blue, green, red and a zero byte.
        for (const Rgb& c : palette_) pal += {char(c.b), char(c.g), char(c.r), '\0'};
        // The pixel data follows both headers and the colour table. With 3 colours that is 14 + 40
        // + 12 = 66.
        const uint32_t off = 14 + 40 + uint32_t(pal.size());
        std::string s = "BM" + U32(off + uint32_t(data.size())) + U32(0) + U32(off);
        // In order: header size, width, height, one plane, 8 bits a pixel, compression 1
        // (BI_RLE8), data size, pixels per metre both ways, colours used, and 0 for all colours
        // being important. The colour count has to match the table written, as readers find the
        // end of the table by it.
        s += U32(40) + U32(uint32_t(w_)) + U32(uint32_t(h_)) + U16(1) + U16(8) + U32(1) +
             U32(uint32_t(data.size())) + U32(2835) + U32(2835) + U32(uint32_t(palette_.size())) + U32(0);
        return s + pal + data;
    }

    // Low byte first, whatever the byte order of the machine. ChimeWave uses these two as well,
    // since WAV files have the same order.
    static std::string U32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
    static std::string U16(uint16_t v) { return {char(v), char(v >> 8)}; }

private:
    // Finds the colour or appends it, so the indexes follow the order of first use. Black is entry
    // 0 from the start: drawing in {0, 0, 0} therefore gives pixels that a keyed sprite leaves
    // transparent.
    uint8_t Index(Rgb c) {
        for (size_t i = 0; i < palette_.size(); ++i)
            if (palette_[i] == c) return uint8_t(i);
        if (palette_.size() == 256) return 0;  // never reached by the pictures below
        palette_.push_back(c);
        return uint8_t(palette_.size() - 1);
    }
    // Holds just the characters of the title and the menu labels. Any other one comes out as an
    // empty cell, so new wording may need new glyphs here.
    static const char* Glyph(char ch) {
        static const struct {
            char ch;
            const char* szRows;
        } aGlyphs[] = {
            {'A', "01110 10001 10001 11111 10001 10001 10001"}, {'E', "11111 10000 11110 10000 10000 10000 11111"},
            {'I', "11111 00100 00100 00100 00100 00100 11111"}, {'M', "10001 11011 10101 10101 10001 10001 10001"},
            {'N', "10001 11001 10101 10011 10001 10001 10001"}, {'O', "01110 10001 10001 10001 10001 10001 01110"},
            {'Q', "01110 10001 10001 10001 10101 10010 01101"}, {'R', "11110 10001 10001 11110 10100 10010 10001"},
            {'S', "01111 10000 10000 01110 00001 00001 11110"}, {'T', "11111 00100 00100 00100 00100 00100 00100"},
            {'U', "10001 10001 10001 10001 10001 10001 01110"}, {'W', "10001 10001 10001 10101 10101 11011 10001"},
            {'Y', "10001 10001 01010 00100 00100 00100 00100"}, {'2', "01110 10001 00001 00110 01000 10000 11111"},
            {'3', "11110 00001 00001 01110 00001 00001 11110"},
        };
        for (const auto& g : aGlyphs)
            if (g.ch == ch) return g.szRows;
        return "00000 00000 00000 00000 00000 00000 00000";
    }

    int w_, h_;
    // Indexes into palette_, row by row from the top, w_ to a row.
    std::vector<uint8_t> px_;
    // Grows through Index and never shrinks or changes order, as the pixels refer to it by
    // position.
    std::vector<Rgb> palette_;
};

// The fill is laid over the border colour and leaves a rim of 3 pixels, so the border has to be
// drawn first.
Picture Panel(int w, int h, Rgb fill, Rgb border) {
    Picture p(w, h);
    p.Rect(0, 0, w, h, border);
    p.Rect(3, 3, w - 3, h - 3, fill);
    return p;
}

// A full-screen scene: sky, a sun or a moon, three bands of hills.
Picture Landscape(int nSeed, Rgb skyTop, Rgb skyBottom, bool bNight) {
    Picture p(640, 480);
    p.Gradient(0, 330, skyTop, skyBottom);
    if (bNight) {
        // Forty stars of 2 x 2 pixels. The remainders scatter them without a random source, so the
        // picture is the same on each run: star 5 has x = 755 % 640 = 115 and y = 335 % 260 = 75.
        for (int i = 0; i < 40; ++i) p.Rect((i * 151) % 640, (i * 67) % 260, (i * 151) % 640 + 2, (i * 67) % 260 + 2, {230, 230, 250});
        p.Disc(560, 200, 28, {240, 240, 220});
    } else {
        // The sun moves right and up with the seed: (150, 170) for 0, (260, 150) for 1 and (370,
        // 130) for 2.
        p.Disc(150 + nSeed * 110, 170 - nSeed * 20, 40, {255, 240, 160});
    }
    // One row per band from the farthest to the nearest, the day colour first and the night colour
    // second.
    const Rgb aHills[3][2] = {{{90, 130, 90}, {60, 70, 110}}, {{50, 100, 60}, {40, 50, 90}}, {{30, 70, 40}, {25, 35, 70}}};
    // The bases lie at 300, 345 and 390 with heights of 30, 25 and 20. The far band is drawn
    // first, so that nearer ones overlap it.
    for (int i = 0; i < 3; ++i) p.Hills(300 + i * 45, 30 - i * 5, nSeed + i, aHills[i][bNight ? 1 : 0]);
    return p;
}

// The paths here must agree with those in the SprInfo texts of TextFiles, which name the same
// files with backslashes.
void AddPictures(std::vector<StoryFile>& files) {
    // Encodes the picture at once, so all drawing on it must be done before the call.
    auto add = [&](const char* szPath, const Picture& p, const char* szWhat) {
        files.push_back({szPath, p.Bmp(), szWhat});
    };
    Picture title = Landscape(0, {8, 8, 40}, {48, 40, 96}, true);
    title.Text(104, 60, "NEW STORY", {255, 255, 255}, 8);
    add("Bmp/title.bmp", title, "title picture (640 x 480)");
    add("Bmp/textbox.bmp", Panel(628, 124, {250, 250, 250}, {60, 60, 110}), "text box panel");
    Picture menu = Panel(200, 240, {40, 40, 80}, {200, 200, 255});
    const struct {
        const char* szLabel;
        int y;
    } aItems[] = {{"START", 81}, {"ITEM 2", 119}, {"ITEM 3", 156}, {"QUIT", 192}};
    for (const auto& item : aItems) menu.Text(40, item.y + 7, item.szLabel, {255, 255, 255}, 2);
    add("Bmp/menu.bmp", menu, "menu panel");
    Picture sel(24, 30);
    sel.Rect(0, 0, 24, 30, {40, 40, 80});
    // An arrowhead pointing right, made of overlapping strips 2 pixels wide: the first is 20
    // pixels high, the last, 9 pixels further right, is 2 high.
    for (int i = 0; i < 10; ++i) sel.Rect(4 + i, 5 + i, 6 + i, 25 - i, {255, 200, 0});
    add("Bmp/selector.bmp", sel, "menu selector");
    add("Bmp/choice.bmp", Panel(420, 25, {240, 240, 230}, {90, 90, 90}), "choice box");
    add("Bmp/choicesel.bmp", Panel(420, 25, {255, 230, 140}, {200, 120, 0}), "highlighted choice box");
    Picture over(640, 480);  // black is transparent: only the frame shows
    const int aFrame[4][4] = {{0, 0, 640, 8}, {0, 472, 640, 480}, {0, 0, 8, 480}, {632, 0, 640, 480}};
    for (const auto& r : aFrame) over.Rect(r[0], r[1], r[2], r[3], {20, 20, 60});
    add("Bmp/overlay.bmp", over, "overlay over every scene (black is transparent)");
    Picture wait(325, 50);  // 26 cells of 25 x 25, 13 to a row
    // Each frame moves the white dot a 26th of the way round, so the last one leads back to the
    // first. Frame 15 is in column 2 of the second row, with its centre at (62, 37). The dot
    // reaches 8 + 3 = 11 pixels from the centre and so stays inside its own cell.
    for (int f = 0; f < 26; ++f) {
        const int cx = (f % 13) * 25 + 12, cy = (f / 13) * 25 + 12;
        const double a = f / 26.0 * 2 * M_PI;
        wait.Disc(cx + int(8 * std::cos(a)), cy + int(8 * std::sin(a)), 3, {255, 255, 255});
        wait.Disc(cx, cy, 2, {255, 200, 0});
    }
    add("Bmp/wait.bmp", wait, "wait cursor, 26 frames");
    add("Bmp/dawn.bmp", Landscape(0, {200, 120, 64}, {240, 220, 180}, false), "scene picture");
    add("Bmp/day.bmp", Landscape(1, {64, 120, 200}, {220, 230, 240}, false), "scene picture");
    add("Bmp/dusk.bmp", Landscape(2, {120, 60, 100}, {250, 170, 90}, false), "scene picture");
    add("Bmp/night.bmp", Landscape(3, {8, 8, 40}, {40, 40, 90}, true), "scene picture");
}

// --- sound -------------------------------------------------------------------

// A short bell: 8-bit mono PCM at 11,025 Hz, fading out over half a second.
std::string ChimeWave() {
    // n is 5512 samples, an even number; the padding below matters only if the rate changes.
    const uint32_t nRate = 11025, n = nRate / 2;
    std::string samples;
    for (uint32_t i = 0; i < n; ++i) {
        const double t = double(i) / nRate, fade = 1.0 - double(i) / n;
        // The two weights add up to 1, so v stays within -1 and 1.
        const double v = std::sin(2 * M_PI * 880 * t) * 0.7 + std::sin(2 * M_PI * 1320 * t) * 0.3;
        // Silence is 128 in unsigned 8-bit sound, and a swing of at most 50 keeps the sum within a
        // byte. The fade is squared: half-way through, the swing is down to a quarter.
        samples += char(uint8_t(128 + int(50 * v * fade * fade)));
    }
    if (n % 2) samples += char(0x80);  // chunks are padded to an even size
    using P = Picture;
    // PCM, one channel, samples a second, bytes a second, bytes per sample frame, bits per sample.
    // With one byte per sample the two rates are equal.
    std::string fmt = P::U16(1) + P::U16(1) + P::U32(nRate) + P::U32(nRate) + P::U16(1) + P::U16(8);
    // The data chunk states n without the padding byte, while the RIFF size below counts
    // everything in body.
    std::string body = "WAVEfmt " + P::U32(uint32_t(fmt.size())) + fmt + "data" + P::U32(n) + samples;
    return "RIFF" + P::U32(uint32_t(body.size())) + body;
}

// A quiet tune on the piano: format 0, one track, 480 ticks a quarter note.
std::string ThemeMidi() {
    // A MIDI variable-length number: 7 bits to a byte, highest group first, the top bit set on all
    // but the last byte. 480 is 3 * 128 + 96 and becomes 83 60 in hexadecimal; 0 is still one
    // byte.
    auto var = [](uint32_t v) {
        std::string s(1, char(v & 0x7F));
        while (v >>= 7) s.insert(s.begin(), char((v & 0x7F) | 0x80));
        return s;
    };
    // The event strings carry explicit lengths because they begin with a zero byte, the delta
    // time.
    std::string ev = std::string("\x00\xFF\x51\x03\x09\x27\xC0", 7);  // 600,000 us a quarter note
    ev += std::string("\x00\xC0\x00", 3);                              // piano
    // Each note starts the moment the one before ends and lasts 480 ticks, one quarter note. At
    // 0.6 seconds each, the nine notes take 5.4 seconds.
    for (int note : {64, 67, 72, 71, 67, 64, 62, 64, 60}) {
        ev += var(0) + char(0x90) + char(note) + char(70);
        ev += var(480) + char(0x80) + char(note) + char(0);
    }
    ev += std::string("\x00\xFF\x2F\x00", 4);  // end of track
    // MIDI files put the high byte first, so Picture::U32 and U16 cannot be used here.
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    auto be16 = [](uint16_t v) { return std::string{char(v >> 8), char(v)}; };
    // The 480 in the header defines the quarter note and must agree with the note length above.
    return "MThd" + be32(6) + be16(0) + be16(1) + be16(480) + "MTrk" + be32(uint32_t(ev.size())) + ev;
}

// --- scenario files ------------------------------------------------------------

struct TextFile {
    const char* szPath;
    std::vector<const char*> lines;  // UTF-8; written in CP949, each line ended by CR LF
    const char* szWhat;
};

const std::vector<TextFile>& TextFiles() {
    // Built once, on the first call. The files refer to one another by name and count, so an edit
    // often needs a partner: t1.st ends its pieces with '@' and the last with '#', and e1.st lists
    // one picture for each of the three. Paths inside the texts use backslashes, szPath uses '/'.
    static const std::vector<TextFile> files = {
        {"G_m_info.st", {"1,.\\Sin\\s1.st,", "2,.\\Sin\\s2.st,", "end."}, "scene list: the scene files in play order"},
        {"Sin/s1.st",
         {"1,0,2,", ".\\Text\\t1.st,", ".\\SprInfo\\e1.st,", ".\\Wave\\w1.st,", ".\\Music\\theme.mid,",
          "2,1,0,", ".\\Text\\t2.st,", ".\\SprInfo\\e2.st,", "NULL,", "NULL,",
          "3,0,5,", ".\\Text\\t3.st,", ".\\SprInfo\\e3.st,", "NULL,", "NULL,",
          "4,0,5,", ".\\Text\\t4.st,", ".\\SprInfo\\e4.st,", "NULL,", "NULL,",
          "5,0,-2,", "NULL,", "NULL,", "NULL,", "NULL,", "end."},
         "scene file 1: entries 1 to 4, entry 5 ends the scene file"},
        {"Sin/s2.st",
         {"1,0,2,", ".\\Text\\t5.st,", ".\\SprInfo\\e5.st,", "NULL,", ".\\Music\\theme.mid,",
          "2,0,-3,", "NULL,", "NULL,", "NULL,", "NULL,", "end."},
         "scene file 2: entry 1, entry 2 ends the game"},
        {"Choice/m1.st", {"2;2;", "왼쪽 길로 간다;3;", "오른쪽 길로 간다;4;", "end."},
         "choices of scene file 1: entry 2 offers two options"},
        {"Choice/m2.st", {"end."}, "choices of scene file 2: none"},
        {"Text/t1.st",
         {"새 이야기의 첫 장면입니다.@", "이 글은 Text 폴더의 t1.st 파일에 있습니다.@",
          "스페이스를 누를 때마다 다음 조각이 나옵니다.#"},
         "text of scene 1, entry 1 (three pieces)"},
        {"Text/t2.st", {"길이 두 갈래로 나뉩니다.@", "어느 쪽으로 갈까요?#"}, "text of scene 1, entry 2"},
        {"Text/t3.st", {"왼쪽 길을 골랐습니다.@", "선택지는 Choice 폴더의 m1.st에 있습니다.#"},
         "text of scene 1, entry 3"},
        {"Text/t4.st", {"오른쪽 길을 골랐습니다.@", "두 길은 다음 장면에서 다시 만납니다.#"},
         "text of scene 1, entry 4"},
        {"Text/t5.st", {"두 번째 장면 파일입니다.@", "이야기는 여기서 끝납니다. 고맙습니다.#"},
         "text of scene 2, entry 1"},
        {"SprInfo/global.st",
         {"11,16,.\\Bmp\\textbox.bmp,0,0,", "100,120,.\\Bmp\\menu.bmp,0,0,", "108,0,.\\Bmp\\selector.bmp,0,0,",
          "0,0,.\\Bmp\\title.bmp,0,0,", "0,0,.\\Bmp\\choice.bmp,0,0,", "0,0,.\\Bmp\\choicesel.bmp,0,0,",
          "0,0,.\\Bmp\\overlay.bmp,0,0,", "598,108,.\\Bmp\\wait.bmp,0,0,", "end."},
         "the eight global sprites (screen furniture)"},
        {"SprInfo/Title.st", {"0,0,.\\Bmp\\title.bmp,1,0,", "end."}, "pictures of the title screen"},
        {"SprInfo/e1.st", {"0,0,.\\Bmp\\dawn.bmp,1,0,", "0,0,.\\Bmp\\day.bmp,1,0,", "0,0,.\\Bmp\\dusk.bmp,1,0,", "end."},
         "pictures of scene 1, entry 1: one per piece"},
        {"SprInfo/e2.st", {"0,0,.\\Bmp\\day.bmp,1,0,", "0,0,.\\Bmp\\dusk.bmp,1,0,", "end."},
         "pictures of scene 1, entry 2"},
        {"SprInfo/e3.st", {"0,0,.\\Bmp\\dawn.bmp,1,0,", "0,0,.\\Bmp\\day.bmp,1,0,", "end."},
         "pictures of scene 1, entry 3"},
        {"SprInfo/e4.st", {"0,0,.\\Bmp\\dusk.bmp,1,0,", "0,0,.\\Bmp\\night.bmp,1,0,", "end."},
         "pictures of scene 1, entry 4"},
        {"SprInfo/e5.st", {"0,0,.\\Bmp\\night.bmp,1,0,", "0,0,.\\Bmp\\dawn.bmp,1,0,", "end."},
         "pictures of scene 2, entry 1"},
        {"Wave/w1.st", {"0,.\\Wave\\chime.wav,", "NULL,", "NULL,", "end."},
         "waves of scene 1, entry 1: one line per piece"},
    };
    return files;
}

// Every file of the story, or FALSE (with the reason) when a text has no
// CP949 form, which only an edit of the texts above could cause.
BOOL BuildStory(std::vector<StoryFile>& files, std::string& sError) {
    for (const TextFile& t : TextFiles()) {
        std::string sUtf8;
        // The line ends are added before the conversion, so the whole file is converted in one go.
        for (const char* sz : t.lines) sUtf8 += std::string(sz) + "\r\n";
        std::string sCp949;
        if (!Utf8ToCp949(sUtf8, sCp949)) {
            sError = std::string(t.szPath) + " has characters without a CP949 form";
            // Leaves the files converted so far in the vector; RunNewStory then gives up without
            // writing any of them.
            return FALSE;
        }
        files.push_back({t.szPath, sCp949, t.szWhat});
    }
    AddPictures(files);
    files.push_back({"Wave/chime.wav", ChimeWave(), "the chime of the first piece"});
    files.push_back({"Music/theme.mid", ThemeMidi(), "the theme music"});
    return TRUE;
}

// --- writing -------------------------------------------------------------------

// What one RunNewStory has made so far, so that a failure removes exactly that.
struct Made {
    // A path is entered only after its creation has succeeded. A folder that was there before is
    // thus never listed, and Undo leaves it alone.
    std::vector<std::string> asDirs, asFiles;  // in the order made
};

// Files go before folders, and folders in reverse order, so that each is empty when its turn
// comes. rmdir refuses a folder that holds anything, so one in which something else has been put
// meanwhile stays.
void Undo(const Made& made) {
    for (auto it = made.asFiles.rbegin(); it != made.asFiles.rend(); ++it) unlink(it->c_str());
    for (auto it = made.asDirs.rbegin(); it != made.asDirs.rend(); ++it) rmdir(it->c_str());
}

// The folder sPath and any missing folders above it; FALSE with the reason.
BOOL MakeDirs(const std::string& sPath, Made& made, std::string& sError) {
    struct stat st;
    if (stat(sPath.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return TRUE;
        sError = sPath + " exists and is not a folder";
        return FALSE;
    }
    // The recursion ends at a name without a slash or directly below the root. For "a/b/Bmp" with
    // nothing there yet, it makes "a", then "a/b", then "a/b/Bmp", and this parents-first order is
    // what Undo reverses.
    const size_t nSlash = sPath.find_last_of('/');
    if (nSlash != std::string::npos && nSlash > 0 && !MakeDirs(sPath.substr(0, nSlash), made, sError)) return FALSE;
    if (mkdir(sPath.c_str(), 0777) != 0) {
        sError = "cannot make the folder " + sPath + ": " + std::strerror(errno);
        return FALSE;
    }
    made.asDirs.push_back(sPath);
    return TRUE;
}

// Writes a new file; an existing one (or a link in its place) is refused.
BOOL WriteNewFile(const std::string& sPath, const std::string& sBytes, Made& made, std::string& sError) {
    // O_EXCL makes the test for an existing file and the creation a single step, so no file can
    // slip in between the two.
    const int fd = open(sPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        sError = errno == EEXIST ? sPath + " already exists; nothing is written over it"
                                 : "cannot write " + sPath + ": " + std::strerror(errno);
        return FALSE;
    }
    // Entered before the first byte is written, so that Undo also removes a file left
    // half-written.
    made.asFiles.push_back(sPath);
    int nError = 0;
    // With nFailAfter at 2 the third file fails: it has been created but stays empty, as on a full
    // disk.
    if (nFailAfter >= 0 && int(made.asFiles.size()) > nFailAfter) nError = ENOSPC;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. An
    // interrupted call is repeated; a result of 0 counts as an error, as it could otherwise repeat
    // for ever.
    for (size_t nDone = 0; !nError && nDone < sBytes.size();) {
        const ssize_t n = write(fd, sBytes.data() + nDone, sBytes.size() - nDone);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) nError = n < 0 ? errno : EIO;
        else nDone += size_t(n);
    }
    // A delayed write error may show only at close. An error found earlier is kept, as it is
    // nearer to the cause.
    if (close(fd) != 0 && !nError) nError = errno;
    if (nError) {
        sError = "cannot write " + sPath + ": " + std::strerror(nError);
        return FALSE;
    }
    return TRUE;
}

// FALSE (with the reason) when szDir holds anything: the story goes only into
// a new or empty folder.
BOOL IsEmptyFolder(const std::string& sDir, std::string& sError) {
    // Hidden files count as content too; just the entries "." and "..", which a folder has anyway,
    // are passed over.
    DIR* d = opendir(sDir.c_str());
    if (!d) {
        sError = "cannot read the folder " + sDir + ": " + std::strerror(errno);
        return FALSE;
    }
    BOOL bEmpty = TRUE;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) bEmpty = FALSE;
    closedir(d);
    if (!bEmpty) sError = sDir + " is not empty; a new story is written only into a new or empty folder";
    return bEmpty;
}

}  // namespace

// Stays in force for later calls in the same process until it is set back to -1.
void SetNewStoryFailAfterForTest(int nFiles) { nFailAfter = nFiles; }

int RunNewStory(const char* szDir) {
    // Trailing slashes are cut off below. For "a/" MakeDirs would first make "a" and then fail on
    // "a/", which exists by then. A lone "/" is kept.
    std::string sDir = szDir ? szDir : "";
    while (sDir.size() > 1 && sDir.back() == '/') sDir.pop_back();
    auto fail = [](const std::string& s) {
        std::fprintf(stderr, "morivel: %s\n", s.c_str());
        return 1;
    };
    if (sDir.empty()) return fail("--new needs a folder name");

    std::vector<StoryFile> files;
    std::string sError;
    if (!BuildStory(files, sError)) return fail(sError);

    struct stat st;
    // A stat that fails for any reason counts as a folder not there yet; MakeDirs then meets the
    // real obstacle and reports it.
    const bool bExisted = stat(sDir.c_str(), &st) == 0;
    if (bExisted && !S_ISDIR(st.st_mode)) return fail(sDir + " exists and is not a folder");
    if (bExisted && !IsEmptyFolder(sDir, sError)) return fail(sError);

    Made made;
    // Also makes the story folder itself. If it is new it is recorded, and a failure removes it
    // again; if it was there and empty it stays.
    BOOL bOk = MakeDirs(sDir, made, sError);
    for (size_t i = 0; bOk && i < files.size(); ++i) {
        const std::string sPath = sDir + "/" + files[i].sPath;
        // sPath contains at least the slash added above, so the search finds one. For
        // "G_m_info.st" the folder is sDir itself, which exists by now. The && keeps a file from
        // being tried when its folder could not be made, and the first failure ends the loop.
        bOk = MakeDirs(sPath.substr(0, sPath.find_last_of('/')), made, sError) &&
              WriteNewFile(sPath, files[i].sBytes, made, sError);
    }
    if (!bOk) {
        Undo(made);
        return fail(sError + " (nothing of the new story was kept)");
    }

    // Printed after the last file has been written and closed, so the list names files that are
    // really there.
    std::printf("A new story is in %s:\n", sDir.c_str());
    for (const StoryFile& f : files) std::printf("  %-20s %s\n", f.sPath.c_str(), f.szWhat);
    std::printf(
        "\nPlay it:   morivel --window --data %s\n"
        "Check it:  morivel --check --data %s\n"
        "Every file kind is described in docs/story-format.md.\n",
        sDir.c_str(), sDir.c_str());
    return 0;
}
