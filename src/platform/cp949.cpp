#include "platform/cp949.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace {

// One converter per direction, opened on first use, kept for the process.
struct Converter {
    iconv_t cd = (iconv_t)-1;
    std::mutex m;
};

Converter& ToUtf32() {
    static Converter c;
    return c;
}
Converter& FromUtf8() {
    static Converter c;
    return c;
}

// True when the last two bytes before pEnd (within the converted run from
// pStart) do not convert on their own: glibc's UHC converter consumes the
// unassigned pair A2 E8 and only then reports it. Leaves cd reset.
bool ConsumedBadPair(iconv_t cd, const char* pStart, const char* pEnd) {
    if (pEnd - pStart < 2) return false;
    char pair[2] = {pEnd[-2], pEnd[-1]};
    char* pIn = pair;
    size_t nIn = sizeof pair;
    char buf[16];
    char* pOut = buf;
    size_t nOut = sizeof buf;
    const bool bBad = iconv(cd, &pIn, &nIn, &pOut, &nOut) == (size_t)-1;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return bBad && nIn == 0;
}

// Converts with one replacement per bad byte; returns false if any byte was bad.
template <typename Out>
bool Run(Converter& c, const char* to, const char* from, std::string_view in, Out& out,
         size_t unitSize, const Out& replacement) {
    std::lock_guard<std::mutex> lock(c.m);
    if (c.cd == (iconv_t)-1) c.cd = iconv_open(to, from);
    if (c.cd == (iconv_t)-1) return false;
    iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    bool ok = true;
    char* pIn = const_cast<char*>(in.data());
    size_t nIn = in.size();
    char buf[1024];
    while (nIn > 0) {
        char* pOut = buf;
        size_t nOut = sizeof buf;
        char* const pStart = pIn;
        size_t r = iconv(c.cd, &pIn, &nIn, &pOut, &nOut);
        out.append(reinterpret_cast<const typename Out::value_type*>(buf),
                   (sizeof buf - nOut) / unitSize);
        if (r == (size_t)-1 && errno != E2BIG) {
            // EILSEQ or EINVAL: mark the bad byte and skip it, unless the
            // converter has already consumed the bad sequence itself.
            ok = false;
            out += replacement;
            iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
            if (!ConsumedBadPair(c.cd, pStart, pIn)) {
                ++pIn;
                --nIn;
            }
        }
    }
    return ok;
}

}  // namespace

std::u32string Cp949ToUtf32(std::string_view sz) {
    std::u32string out;
    Run(ToUtf32(), "UTF-32LE", "CP949", sz, out, 4, std::u32string(1, U'\uFFFD'));
    return out;
}

std::string Utf32ToUtf8(std::u32string_view u) {
    std::string out;
    for (char32_t c : u) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Cp949ToUtf8(std::string_view sz) { return Utf32ToUtf8(Cp949ToUtf32(sz)); }

bool DecodeUtf8(std::string_view s, std::u32string& out) {
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.size();) {
        char32_t c;
        const size_t n = Utf8CharAt(p + i, s.size() - i, &c);
        if (n == 0) return false;
        out += c;
        i += n;
    }
    return true;
}

namespace {

// Code page 949 for each character that has a form in it, from the decoder:
// the browser's C library (musl) decodes the code page but cannot encode it.
// Built on first use from every lead and trail byte pair (about 24,000).
const std::unordered_map<char32_t, uint16_t>& EncodeTable() {
    static const std::unordered_map<char32_t, uint16_t> table = [] {
        std::unordered_map<char32_t, uint16_t> t;
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x41; trail <= 0xFE; ++trail) {
                const char pair[2] = {char(lead), char(trail)};
                const std::u32string u = Cp949ToUtf32(std::string_view(pair, 2));
                if (u.size() == 1 && u[0] != U'\uFFFD') t.emplace(u[0], uint16_t(lead << 8 | trail));
            }
        return t;
    }();
    return table;
}

// Utf8ToCp949 through that table: '?' for each character without a form, or
// for each byte of text that is not UTF-8.
bool EncodeByTable(std::string_view sz, std::string& out) {
    std::u32string u;
    if (!DecodeUtf8(sz, u)) {
        for (char c : sz) out += (unsigned char)c < 0x80 ? c : '?';
        return false;
    }
    const auto& table = EncodeTable();
    bool ok = true;
    for (char32_t c : u) {
        if (c < 0x80) {
            out += char(c);
        } else if (auto it = table.find(c); it != table.end()) {
            out += char(it->second >> 8);
            out += char(it->second & 0xFF);
        } else {
            out += '?';
            ok = false;
        }
    }
    return ok;
}

// True when iconv encodes code page 949 here.
bool IconvEncodes() {
    static const bool bYes = [] {
        iconv_t cd = iconv_open("CP949", "UTF-8");
        if (cd == (iconv_t)-1) return false;
        iconv_close(cd);
        return true;
    }();
    return bYes;
}

}  // namespace

bool Utf8ToCp949(std::string_view sz, std::string& out) {
    out.clear();
    if (!IconvEncodes()) return EncodeByTable(sz, out);
    return Run(FromUtf8(), "CP949", "UTF-8", sz, out, 1, std::string("?"));
}

size_t Utf8CharAt(const unsigned char* p, size_t nLeft, char32_t* pc) {
    if (nLeft == 0) return 0;
    const unsigned char c = p[0];
    if (c < 0x80) {
        *pc = c;
        return 1;
    }
    size_t n;
    unsigned lo = 0x80, hi = 0xBF;
    char32_t v;
    if (c >= 0xC2 && c <= 0xDF) n = 2, v = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, v = c & 0x0F, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, v = c & 0x07, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (nLeft < n || p[1] < lo || p[1] > hi) return 0;
    v = (v << 6) | (p[1] & 0x3F);
    for (size_t i = 2; i < n; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    *pc = v;
    return n;
}
