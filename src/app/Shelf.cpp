// The story shelf: finds the stories in the shelf's places, reads each one's
// title picture through the story resolver (as the game would, from inside
// the story's folder), and draws the shelf in a 640x480 frame of its own
// that it shows on the device, one frame whenever something changes.
#include "app/Shelf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/cp949.h"
#include "platform/device.h"
#include "platform/gdi.h"
#include "platform/path.h"
#include "platform/trace.h"

namespace fs = std::filesystem;

// The shelf on screen: from RunShelf's start to its return (g_bShowing
// false between showings; the stories are the caller's).
static const std::vector<ShelfStory>* g_pStories = nullptr;
// Kept after RunShelf returns, so the next showing starts on the same story; RunShelf fits it to
// the new list first.
static int g_nSelected = 0;
// While the shelf runs, the selected row lies between g_nTop and g_nTop + kRows - 1. RunShelf
// restores this at its start and after each move.
static int g_nTop = 0;  // the first row shown
static bool g_bShowing = false;
// Held for ShelfStateJson; the drawing takes the note as an argument.
static std::string g_sNote;  // the line under the list
// The frame the device shows: redrawn only after the device has let it go.
static std::vector<uint16_t> g_frame;

// The rows start at 78, 204 and 330, and the last ends at 452, just above the line of key help at
// 460.
static const int kRows = 3, kRowH = 122, kRowGap = 4, kListTop = 78;

// --- finding stories ---

static std::string CurrentFolder() {
    // With a null buffer getcwd allocates one to fit the path, and the caller frees it. A failure
    // gives an empty string, which FindShelfStories takes to mean that there is no folder to
    // return to.
    std::string s;
    if (char* sz = getcwd(nullptr, 0)) {
        s = sz;
        std::free(sz);
    }
    return s;
}

// XDG_DATA_HOME comes first, but only as an absolute path; when it is unset, empty or relative,
// HOME is tried under the same condition. The places are not checked for existence here, as the
// search passes over a folder it cannot open.
std::vector<std::string> ShelfPlaces(const std::string& szProgram, const std::string& szStartFolder) {
    std::vector<std::string> places;
    const char* szData = std::getenv("XDG_DATA_HOME");
    const char* szHome = std::getenv("HOME");
    if (szData && szData[0] == '/') places.push_back(std::string(szData) + "/morivel/stories");
    else if (szHome && szHome[0] == '/') places.push_back(std::string(szHome) + "/.local/share/morivel/stories");
    // The program lives in PREFIX/games or PREFIX/bin; its stories in
    // PREFIX/share/games/morivel/stories.
    std::error_code ec;
    // Links and ".." are resolved before going up two levels: /usr/games/morivel leads to /usr and
    // so to /usr/share/games/morivel/stories. The weak form does not demand that the whole path
    // exists.
    fs::path program = fs::weakly_canonical(fs::absolute(szProgram, ec), ec);
    if (!ec && program.has_parent_path())
        places.push_back((program.parent_path().parent_path() / "share/games/morivel/stories").string());
    if (!szStartFolder.empty()) places.push_back(szStartFolder);
    return places;
}

// Whether the current folder holds a story (the scene list or the global
// sprites, as the game looks for them).
static bool HereIsAStory() {
    // The names are relative, so the caller must have changed into the folder in question. Only
    // whether one of them is found counts; the resolved path is thrown away.
    std::string s;
    return win::ResolveStoryPath("G_m_info.st", s) != win::PathFound::Missing ||
           win::ResolveStoryPath(".\\SprInfo\\global.st", s) != win::PathFound::Missing;
}

// The third field of the first line of a sprite info file: the picture.
static std::string FirstPictureOf(const char* szSprInfo, int nLine) {
    // nLine counts from 1 and chooses the line. A missing file, a missing line and a line with too
    // few fields all give an empty string, so ReadCover has one test for all of them.
    std::string sPath;
    std::FILE* f = win::OpenStoryFile(szSprInfo, sPath, nullptr);
    if (!f) return "";
    char buf[4096];
    // One byte is kept back for the terminator. Only the first 4095 bytes are looked at, which
    // means a line beyond them counts as missing.
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* p = buf;
    // Steps over nLine - 1 newlines; p becomes null when the text has fewer lines.
    for (int i = 1; i < nLine && p; ++i) {
        p = std::strchr(p, '\n');
        if (p) ++p;
    }
    if (!p) return "";
    // Stopping at the carriage return as well keeps it out of the field in files with CR LF.
    std::string line(p, std::strcspn(p, "\r\n"));
    // The field must be closed by a third comma. In "a,b,pic.bmp,d" the commas are at 1, 3 and 11,
    // so 7 characters are taken from position 4. A comma that is not found carries npos through
    // the later searches.
    size_t a = line.find(',');
    size_t b = a == std::string::npos ? a : line.find(',', a + 1);
    size_t c = b == std::string::npos ? b : line.find(',', b + 1);
    return c == std::string::npos ? "" : line.substr(b + 1, c - b - 1);
}

// The title picture, shrunk to a cover by averaging: the title set's first
// picture, else the global title sprite (the fourth global picture).
static std::vector<uint16_t> ReadCover() {
    // An empty result means no cover, whatever the reason, and DrawCover then paints a plain one.
    // The vector gets its size only once the bitmap is loaded, so it is either empty or full size.
    std::vector<uint16_t> cover;
    std::string name = FirstPictureOf(".\\SprInfo\\Title.st", 1);
    std::string sPath;
    if (name.empty() || win::ResolveStoryPath(name.c_str(), sPath) == win::PathFound::Missing)
        name = FirstPictureOf(".\\SprInfo\\global.st", 4);
    // The name may have changed since the first lookup, so it is resolved again; this also leaves
    // the path to load in sPath.
    if (name.empty() || win::ResolveStoryPath(name.c_str(), sPath) == win::PathFound::Missing) return cover;
    std::string sError;
    gdi::HBITMAP bm = gdi::LoadBitmapFile(sPath.c_str(), sError);
    if (!bm) return cover;
    cover.resize(size_t(SHELF_COVER_W) * SHELF_COVER_H);
    for (int y = 0; y < SHELF_COVER_H; ++y) {
        // Each cover row averages the picture's rows y0 to y1 - 1. The max keeps at least one row
        // for a picture smaller than the cover, and so keeps n above 0 in the division below. With
        // 60 rows on a cover of 120, y = 0 would give the empty span 0 to 0, which becomes 0 to 1.
        const int y0 = y * bm->nHeight / SHELF_COVER_H, y1 = std::max(y0 + 1, (y + 1) * bm->nHeight / SHELF_COVER_H);
        for (int x = 0; x < SHELF_COVER_W; ++x) {
            const int x0 = x * bm->nWidth / SHELF_COVER_W, x1 = std::max(x0 + 1, (x + 1) * bm->nWidth / SHELF_COVER_W);
            uint32_t r = 0, g = 0, b = 0, n = 0;
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx) {
                    const uint32_t p = bm->pixels[size_t(yy) * bm->nWidth + xx];
                    r += (p >> 16) & 0xFF, g += (p >> 8) & 0xFF, b += p & 0xFF, ++n;
                }
            // Averaged at 8 bits a channel and reduced to 16-bit colour last, so the rounding
            // happens once per cover pixel and not once per source pixel.
            cover[size_t(y) * SHELF_COVER_W + x] = gdi::ColorTo565(RGB(BYTE(r / n), BYTE(g / n), BYTE(b / n)));
        }
    }
    gdi::DeleteObject(reinterpret_cast<gdi::HGDIOBJ>(bm));
    return cover;
}

// A path under the home folder written from "~".
static std::string HomeShort(const std::string& s) {
    // n > 1 leaves out a home of "/", which would match every absolute path. The slash test keeps
    // /home/u2 from being taken for a folder under /home/u, while /home/u/x becomes "~/x".
    const char* szHome = std::getenv("HOME");
    const size_t n = szHome ? std::strlen(szHome) : 0;
    if (n > 1 && s.compare(0, n, szHome) == 0 && (s.size() == n || s[n] == '/')) return "~" + s.substr(n);
    return s;
}

static bool EndsWithZip(const std::string& s) {
    if (s.size() < 4) return false;
    std::string e = s.substr(s.size() - 4);
    // tolower is defined only for unsigned char values and EOF, so the bytes of a Korean name must
    // not reach it as negative numbers.
    for (char& c : e) c = char(std::tolower((unsigned char)c));
    return e == ".zip";
}

// Moves the process's current folder into each candidate folder and returns to the first one at
// the end. The places should therefore be absolute paths, and nothing else may rely on the current
// folder meanwhile.
std::vector<ShelfStory> FindShelfStories(const std::vector<std::string>& places) {
    static const char* const aszPlaceNames[] = {"내 이야기", "설치된 이야기", "이 폴더"};
    std::vector<ShelfStory> stories;
    std::set<std::string> seen;
    const std::string here = CurrentFolder();
    for (size_t i = 0; i < places.size(); ++i) {
        std::error_code ec;
        std::vector<fs::path> entries;
        // A folder that cannot be opened sets ec and adds nothing; an error halfway keeps the
        // entries gathered so far. Names that start with a dot are left out.
        for (fs::directory_iterator it(places[i], ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string()[0] != '.') entries.push_back(it->path());
        // A directory is read in no particular order, so sorting gives the shelf the same order
        // each time. It works within one place; the places themselves keep their order.
        std::sort(entries.begin(), entries.end());
        for (const fs::path& p : entries) {
            std::error_code e2;
            const std::string real = fs::canonical(p, e2).string();
            // The resolved path is the story's identity: one reached through a link, or found in
            // two places, is listed only where it turns up first. An entry that cannot be
            // resolved, such as a dangling link, is passed over.
            if (e2 || !seen.insert(real).second) continue;
            ShelfStory s;
            s.sPath = real;
            s.sName = win::PathForDisplay(p.filename().string());
            s.sPlace = aszPlaceNames[std::min<size_t>(i, 2)] + std::string(" · ") + HomeShort(win::PathForDisplay(places[i]));
            if (fs::is_directory(p, e2)) {
                // The lookups in HereIsAStory and ReadCover start from the current folder, so both
                // need this change first. A folder that cannot be entered is skipped.
                if (chdir(real.c_str()) != 0) continue;
                if (HereIsAStory()) {
                    s.cover = ReadCover();
                    stories.push_back(std::move(s));
                }
            } else if (EndsWithZip(real) && fs::is_regular_file(p, e2)) {
                // A zip is listed by its name and not opened, so its cover stays empty and
                // DrawCover labels it "ZIP".
                stories.push_back(std::move(s));
            }
        }
    }
    // Failing to return is reported but does not discard the stories already found.
    if (!here.empty() && chdir(here.c_str()) != 0) std::fprintf(stderr, "morivel: cannot return to %s\n", here.c_str());
    return stories;
}

// --- drawing ---

static uint16_t C(int r, int g, int b) { return gdi::ColorTo565(RGB(BYTE(r), BYTE(g), BYTE(b))); }

// The right and bottom edges are exclusive, so rows 64 to 66 paint two lines, 64 and 65. Each edge
// is cut to the screen before any pixel is written.
static void Fill(int x0, int y0, int x1, int y1, uint16_t c) {
    x0 = std::max(0, x0), y0 = std::max(0, y0);
    x1 = std::min(dev::SCREEN_WIDTH, x1), y1 = std::min(dev::SCREEN_HEIGHT, y1);
    for (int y = y0; y < y1; ++y)
        std::fill(g_frame.begin() + y * dev::SCREEN_WIDTH + x0, g_frame.begin() + y * dev::SCREEN_WIDTH + x1, c);
}

// Text in the default Korean face, its top left at (x, y), cut at xMax.
static void Text(int x, int y, int xMax, const std::string& sUtf8, int nHeight, bool bBold, COLORREF c) {
    // The drawing context lies directly over g_frame, so the frame must have its full size before
    // any text is drawn; DrawShelf sees to that first.
    gdi::DC dc;
    dc.pBits16 = g_frame.data();
    dc.nWidth = dev::SCREEN_WIDTH;
    dc.nHeight = dev::SCREEN_HEIGHT;
    dc.nPitch = dev::SCREEN_WIDTH;
    gdi::LOGFONT lf = {};
    // A negative height asks GDI for the height of the characters themselves, not of the cell with
    // its extra leading.
    lf.lfHeight = -nHeight;
    lf.lfWeight = bBold ? 700 : 400;
    lf.lfCharSet = 129;
    gdi::HFONT hFont = gdi::CreateFontIndirect(&lf);
    // Without a font the text is left out and the rest of the shelf is still drawn.
    if (!hFont) return;
    gdi::HGDIOBJ hOld = gdi::SelectObject(&dc, reinterpret_cast<gdi::HGDIOBJ>(hFont));
    gdi::SetBkMode(&dc, gdi::TRANSPARENT);
    gdi::SetTextColor(&dc, c);
    std::string s;
    // The strings here are UTF-8 while this text call is given CP949, so they are converted on the
    // way.
    Utf8ToCp949(sUtf8, s);
    RECT rc = {x, y, xMax, y + nHeight + 6};
    gdi::DrawText(&dc, s.c_str(), -1, &rc, gdi::DT_SINGLELINE);
    // A font must not be deleted while it is selected, so the old object goes back in first.
    gdi::SelectObject(&dc, hOld);
    gdi::DeleteObject(reinterpret_cast<gdi::HGDIOBJ>(hFont));
}

static void DrawCover(int x, int y, const ShelfStory& s) {
    Fill(x - 2, y - 2, x + SHELF_COVER_W + 2, y + SHELF_COVER_H + 2, C(24, 18, 14));
    if (s.cover.empty()) {
        // No title picture (a zip, or a story without one): a plain cover.
        Fill(x, y, x + SHELF_COVER_W, y + SHELF_COVER_H, C(70, 54, 86));
        Fill(x + 10, y + 10, x + SHELF_COVER_W - 10, y + SHELF_COVER_H - 10, C(92, 72, 110));
        Text(x + 20, y + 50, x + SHELF_COVER_W - 12, EndsWithZip(s.sPath) ? "ZIP" : "?", 18, true,
             RGB(230, 214, 170));
        return;
    }
    // Copies whole rows without clipping, unlike Fill, so the cover must lie fully inside the
    // frame and hold exactly SHELF_COVER_W * SHELF_COVER_H pixels, as ReadCover makes it.
    for (int r = 0; r < SHELF_COVER_H; ++r)
        std::copy_n(s.cover.begin() + r * SHELF_COVER_W, SHELF_COVER_W,
                    g_frame.begin() + (y + r) * dev::SCREEN_WIDTH + x);
}

// Redraws the whole frame from g_pStories, g_nSelected and g_nTop. RunShelf has to set these, and
// make the device let go of the old frame, before it calls this.
static void DrawShelf(const std::string& sNote) {
    g_frame.assign(size_t(dev::SCREEN_WIDTH) * dev::SCREEN_HEIGHT, 0);
    for (int y = 0; y < dev::SCREEN_HEIGHT; ++y)
        Fill(0, y, dev::SCREEN_WIDTH, y + 1, C(26 + y / 16, 22 + y / 24, 40 - y / 32));
    Fill(0, 64, dev::SCREEN_WIDTH, 66, C(176, 140, 72));
    Text(32, 18, 400, "이야기 책장", 26, true, RGB(246, 236, 212));
    Text(236, 30, 620, "Morivel", 14, false, RGB(176, 150, 120));
    const std::vector<ShelfStory>& stories = *g_pStories;
    if (stories.empty()) {
        Text(48, 140, 620, "찾은 이야기가 없습니다.", 20, true, RGB(246, 236, 212));
        Text(48, 182, 620, "이야기 폴더나 .zip 파일을 이 창에 끌어다 놓으면 바로 시작합니다.", 14, false,
             RGB(220, 206, 180));
        Text(48, 208, 620, "늘 책장에 두려면 이야기 폴더를 여기에 넣으세요:", 14, false, RGB(220, 206, 180));
        Text(64, 232, 620, "~/.local/share/morivel/stories/", 14, false, RGB(240, 210, 140));
    }
    for (int row = 0; row < kRows; ++row) {
        const int n = g_nTop + row;
        // Ends the rows when the list is shorter than the screen; with no stories it stops at the
        // first row and only the hints above remain.
        if (n >= int(stories.size())) break;
        const int y = kListTop + row * (kRowH + kRowGap);
        const bool bSel = n == g_nSelected;
        if (bSel) Fill(24, y - 2, 616, y + kRowH + 2, C(214, 172, 88));
        Fill(26, y, 614, y + kRowH, bSel ? C(86, 62, 48) : C(48, 38, 40));
        DrawCover(34, y + 1, stories[size_t(n)]);
        Text(214, y + 24, 606, stories[size_t(n)].sName, 22, true, bSel ? RGB(255, 246, 224) : RGB(214, 200, 180));
        Text(214, y + 64, 606, stories[size_t(n)].sPlace, 13, false, RGB(176, 160, 140));
        if (bSel) Text(214, y + 90, 606, "Enter: 시작", 13, false, RGB(240, 210, 140));
    }
    // More above or below: a mark at the list's edge.
    if (g_nTop > 0) Text(604, 68, 636, "▲", 10, false, RGB(214, 172, 88));
    // With 5 stories the mark shows at g_nTop 0, as 3 < 5, and is gone at g_nTop 2, where the last
    // row is in view.
    if (g_nTop + kRows < int(stories.size())) Text(604, 458, 636, "▼", 10, false, RGB(214, 172, 88));
    if (!sNote.empty()) Text(32, 440, 620, sNote, 13, false, RGB(255, 150, 130));
    Text(32, 460, 600, "↑↓ 고르기   Enter 시작   Esc 끝내기   이야기 폴더나 .zip을 끌어다 놓아도 됩니다", 12, false,
         RGB(190, 176, 150));
}

// --- the shelf's loop ---

std::string ShelfStateJson() {
    // Outside a showing there is no list to read, as the pointer is valid only while RunShelf is
    // running.
    if (!g_bShowing || !g_pStories) return "null";
    std::string s = "{\"selected\":" + std::to_string(g_nSelected) + ",";
    if (!g_sNote.empty()) s += "\"note\":" + trace::Quote(g_sNote) + ",";
    s += "\"stories\":[";
    for (size_t i = 0; i < g_pStories->size(); ++i) {
        const ShelfStory& st = (*g_pStories)[i];
        s += (i ? ",{\"name\":" : "{\"name\":") + trace::Quote(st.sName) + ",\"path\":" +
             trace::Quote(win::PathForDisplay(st.sPath)) + ",\"cover\":" + (st.cover.empty() ? "0" : "1") + "}";
    }
    return s + "]}";
}

// Runs until a story is chosen or the player leaves. sChosen is written only together with
// SHELF_PLAY; after SHELF_QUIT it keeps what the caller had in it.
ShelfChoice RunShelf(dev::Device* pDevice, const std::vector<ShelfStory>& stories, const std::string& sNote,
                     std::string& sChosen) {
    g_pStories = &stories;
    // The remembered selection may lie beyond a shorter list: 4 becomes 1 with two stories, and 0
    // with none.
    g_nSelected = std::min(g_nSelected, std::max(0, int(stories.size()) - 1));
    // Scrolls no further than needed to show the selection: with story 5 selected g_nTop may be 3
    // to 5, so 0 becomes 3 and 4 stays.
    g_nTop = std::clamp(g_nTop, std::max(0, g_nSelected - kRows + 1), g_nSelected);
    g_bShowing = true;
    g_sNote = sNote;
    trace::Shelf("show", "", int(stories.size()));
    ShelfChoice choice = SHELF_QUIT;
    bool bDirty = true;
    uint32_t next = pDevice->Now();
    for (;;) {
        if (bDirty) {
            // The device may still be showing these pixels, so it must let go of them before
            // DrawShelf overwrites them. The frame is empty only before the very first drawing.
            if (!g_frame.empty()) pDevice->FrameGone(g_frame.data());
            DrawShelf(sNote);
            pDevice->Present(g_frame.data(), dev::SCREEN_WIDTH);
            bDirty = false;
        }
        // Frame-paced waits, as the game's: the pad is read, a script's tick
        // moves the clock one frame.
        next += 41;
        // The signed difference stays right when the 32-bit clock wraps. After a delay the pace
        // starts again from now instead of making up missed frames: at 1000 with next at 900 the
        // difference is -100, and next becomes 1041.
        if (int32_t(next - pDevice->Now()) < 0) next = pDevice->Now() + 41;
        dev::Event ev = pDevice->WaitEvent(next);
        // Leaves choice at SHELF_QUIT, the same result as the escape key.
        if (ev.kind == dev::Event::CLOSE) break;
        if (ev.kind == dev::Event::DROP) {
            // The dropped path is handed on as it came; whether it holds a story is not tested
            // here.
            sChosen = ev.sPath;
            choice = SHELF_PLAY;
            trace::Shelf("drop", win::PathForDisplay(sChosen));
            break;
        }
        // Anything else, including a wait that merely ran out, goes round again without a redraw.
        if (ev.kind != dev::Event::KEYDOWN) continue;
        const int nCount = int(stories.size());
        const int nWas = g_nSelected;
        if (ev.vk == 0x26 || ev.vk == 0x25) g_nSelected = std::max(0, g_nSelected - 1);           // up, left
        else if (ev.vk == 0x28 || ev.vk == 0x27 || ev.vk == 0x09) g_nSelected = std::min(nCount - 1, g_nSelected + 1);
        else if (ev.vk == 0x21) g_nSelected = std::max(0, g_nSelected - kRows);                   // page up
        else if (ev.vk == 0x22) g_nSelected = std::min(nCount - 1, g_nSelected + kRows);          // page down
        else if (ev.vk == 0x1B || ev.vk == 0x08) break;                                            // escape, back
        else if ((ev.vk == 0x0D || ev.vk == 0x20) && nCount > 0) {
            sChosen = stories[size_t(g_nSelected)].sPath;
            choice = SHELF_PLAY;
            trace::Shelf("play", win::PathForDisplay(sChosen));
            break;
        }
        // With an empty list the downward keys give nCount - 1 = -1, which is brought back to 0
        // here. The selection then counts as unchanged, so the block below never indexes an empty
        // list.
        g_nSelected = std::max(0, g_nSelected);
        if (g_nSelected != nWas) {
            g_nTop = std::clamp(g_nTop, std::max(0, g_nSelected - kRows + 1), g_nSelected);
            trace::Shelf("select", win::PathForDisplay(stories[size_t(g_nSelected)].sPath));
            bDirty = true;
        }
    }
    if (choice == SHELF_QUIT) trace::Shelf("quit", "");
    // The game draws its own frames from here on.
    if (!g_frame.empty()) pDevice->FrameGone(g_frame.data());
    // Cleared before returning, so ShelfStateJson answers "null" and does not reach for a list the
    // caller may have freed. The selection and the scroll position are left for the next showing.
    g_bShowing = false;
    g_pStories = nullptr;
    return choice;
}
