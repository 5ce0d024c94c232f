#include "platform/cp949.h"

#include <iconv.h>

#include <algorithm>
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

// The length of the code page 949 character at p: a lead byte and a trail
// byte, or one byte.
size_t Cp949UnitLength(const char* p, size_t n) {
    const auto lead = (unsigned char)p[0];
    return lead >= 0x81 && lead <= 0xFE && n >= 2 ? 2 : 1;
}

// Converts with one replacement per bad character; returns false if any was
// bad. Without pfnUnitLength a bad character is one byte. With it (a source
// of known character lengths) the bad character is found by counting the
// characters converted before it, since glibc's converter may report an
// unassigned pair after it has stepped over it; a pair whose trail byte is
// in the trail range is skipped whole, otherwise one byte.
template <typename Out>
bool Run(Converter& c, const char* to, const char* from, std::string_view in, Out& out,
         size_t unitSize, const Out& replacement, size_t (*pfnUnitLength)(const char*, size_t)) {
    std::lock_guard<std::mutex> lock(c.m);
    if (c.cd == (iconv_t)-1) c.cd = iconv_open(to, from);
    if (c.cd == (iconv_t)-1) return false;
    iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    bool ok = true;
    char* pIn = const_cast<char*>(in.data());
    char* const pEnd = pIn + in.size();
    size_t nIn = in.size();
    char buf[1024];
    while (nIn > 0) {
        char* pOut = buf;
        size_t nOut = sizeof buf;
        char* const pStart = pIn;
        size_t r = iconv(c.cd, &pIn, &nIn, &pOut, &nOut);
        const size_t nUnits = (sizeof buf - nOut) / unitSize;
        out.append(reinterpret_cast<const typename Out::value_type*>(buf), nUnits);
        if (r == (size_t)-1 && errno != E2BIG) {
            // EILSEQ or EINVAL: skip the bad character and mark it.
            ok = false;
            out += replacement;
            if (pfnUnitLength) {
                char* q = pStart;
                for (size_t i = 0; i < nUnits && q < pEnd; ++i) q += pfnUnitLength(q, size_t(pEnd - q));
                size_t skip = 1;
                if (q + 1 < pEnd && pfnUnitLength(q, size_t(pEnd - q)) == 2 &&
                    (unsigned char)q[1] >= 0x41 && (unsigned char)q[1] <= 0xFE)
                    skip = 2;
                pIn = std::min(q + skip, pEnd);
                nIn = size_t(pEnd - pIn);
            } else if (nIn > 0) {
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
    std::u32string out;
    Run(ToUtf32(), "UTF-32LE", "CP949", sz, out, 4, std::u32string(1, U'\uFFFD'), Cp949UnitLength);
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
    return Run(FromUtf8(), "CP949", "UTF-8", sz, out, 1, std::string("?"), nullptr);
}
