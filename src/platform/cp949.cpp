#include "platform/cp949.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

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
        size_t r = iconv(c.cd, &pIn, &nIn, &pOut, &nOut);
        out.append(reinterpret_cast<const typename Out::value_type*>(buf),
                   (sizeof buf - nOut) / unitSize);
        if (r == (size_t)-1 && errno != E2BIG) {
            // EILSEQ or EINVAL: skip one byte and mark it. (A converter that
            // has taken the bad bytes already may stand at the end.)
            ok = false;
            out += replacement;
            if (nIn > 0) {
                ++pIn;
                --nIn;
            }
            iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return ok;
}

}  // namespace

std::u32string Cp949ToUtf32(std::string_view sz) {
    const std::u32string kBad(1, U'\uFFFD');
    std::u32string out;
    if (Run(ToUtf32(), "UTF-32LE", "CP949", sz, out, 4, kBad)) return out;
    // Some bytes are bad. glibc's converter takes some bad pairs (A2 E8) whole
    // before it says so and stops before others, so a failed run does not tell
    // where the bad bytes end: convert character by character instead. A bad
    // pair whose second byte is ASCII loses only its first byte.
    out.clear();
    for (size_t i = 0; i < sz.size();) {
        const unsigned char b = (unsigned char)sz[i];
        size_t n = b >= 0x81 && b <= 0xFE && i + 1 < sz.size() ? 2 : 1;
        std::u32string one;
        if (Run(ToUtf32(), "UTF-32LE", "CP949", sz.substr(i, n), one, 4, kBad)) {
            out += one;
        } else {
            out += kBad;
            if (n == 2 && (unsigned char)sz[i + 1] < 0x80) n = 1;
        }
        i += n;
    }
    return out;
}

std::string Cp949ToUtf8(std::string_view sz) {
    std::u32string u = Cp949ToUtf32(sz);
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

bool Utf8ToCp949(std::string_view sz, std::string& out) {
    out.clear();
    return Run(FromUtf8(), "CP949", "UTF-8", sz, out, 1, std::string("?"));
}
