// The blit kernels: see blitrows.h.
#include "platform/blitrows.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ddraw::rows {

// memset when both bytes of v are alike (black, white), otherwise in blocks
// the compiler turns into vector stores.
void Fill(uint16_t* p, size_t n, uint16_t v) {
    if ((v & 0xFF) == (v >> 8)) {
        std::memset(p, v & 0xFF, n * sizeof(uint16_t));
        return;
    }
    constexpr size_t BLOCK = 16;
    size_t i = 0;
    for (; i + BLOCK <= n; i += BLOCK)
        for (size_t j = i; j < i + BLOCK; ++j) p[j] = v;
    for (; i < n; ++i) p[i] = v;
}

// Eight pixels a vector where SSE2 is there (all of x86-64).
void Doubled(uint16_t* dst, const uint16_t* s, size_t n, bool bOdd) {
    size_t i = 0;
    if (bOdd && n > 0) dst[i++] = *s++;
#if defined(__x86_64__)
    for (; i + 16 <= n; i += 16, s += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi16(v, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8), _mm_unpackhi_epi16(v, v));
    }
#endif
    for (; i + 2 <= n; i += 2, ++s) dst[i] = dst[i + 1] = *s;
    if (i < n) dst[i] = *s;
}

namespace {

// A keyed row with a single key value: a compare and a select per pixel, a
// vector of pixels at a time: 8 with SSE2 (baseline x86-64), 16 with AVX2,
// chosen at start-up; four vectors are tested together first. Blocks wholly
// of the key (an overlay's transparent middle) leave the destination unread
// and unwritten; wholly opaque blocks are stored without reading it.
using KeyedRowFn = void (*)(uint16_t*, const uint16_t*, size_t, uint16_t);

void KeyedRowTail(uint16_t* dst, const uint16_t* src, size_t i, size_t n, uint16_t key) {
    for (; i < n; ++i) dst[i] = src[i] == key ? dst[i] : src[i];
}

#if defined(__x86_64__)
inline __m128i LoadSse2(const uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void KeyedBlockSse2(uint16_t* dst, __m128i s, __m128i keyed) {
    const int mask = _mm_movemask_epi8(keyed);
    if (mask == 0xFFFF) return;
    __m128i* d = reinterpret_cast<__m128i*>(dst);
    _mm_storeu_si128(d, mask == 0 ? s
                                  : _mm_or_si128(_mm_and_si128(keyed, _mm_loadu_si128(d)),
                                                 _mm_andnot_si128(keyed, s)));
}

void KeyedRowSse2(uint16_t* dst, const uint16_t* src, size_t n, uint16_t key) {
    const __m128i keys = _mm_set1_epi16(short(key));
    size_t i = 0;
    // Four blocks at a time, so a transparent stretch costs one test per 32 pixels.
    for (; i + 32 <= n; i += 32) {
        const __m128i s0 = LoadSse2(src + i), s1 = LoadSse2(src + i + 8);
        const __m128i s2 = LoadSse2(src + i + 16), s3 = LoadSse2(src + i + 24);
        const __m128i k0 = _mm_cmpeq_epi16(s0, keys), k1 = _mm_cmpeq_epi16(s1, keys);
        const __m128i k2 = _mm_cmpeq_epi16(s2, keys), k3 = _mm_cmpeq_epi16(s3, keys);
        const __m128i all = _mm_and_si128(_mm_and_si128(k0, k1), _mm_and_si128(k2, k3));
        if (_mm_movemask_epi8(all) == 0xFFFF) continue;
        KeyedBlockSse2(dst + i, s0, k0);
        KeyedBlockSse2(dst + i + 8, s1, k1);
        KeyedBlockSse2(dst + i + 16, s2, k2);
        KeyedBlockSse2(dst + i + 24, s3, k3);
    }
    for (; i + 8 <= n; i += 8) {
        const __m128i s = LoadSse2(src + i);
        KeyedBlockSse2(dst + i, s, _mm_cmpeq_epi16(s, keys));
    }
    KeyedRowTail(dst, src, i, n, key);
}

__attribute__((target("avx2"))) inline __m256i LoadAvx2(const uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline void KeyedBlockAvx2(uint16_t* dst, __m256i s, __m256i keyed) {
    const unsigned mask = unsigned(_mm256_movemask_epi8(keyed));
    if (mask == 0xFFFFFFFFu) return;
    __m256i* d = reinterpret_cast<__m256i*>(dst);
    _mm256_storeu_si256(d, mask == 0 ? s : _mm256_blendv_epi8(s, _mm256_loadu_si256(d), keyed));
}

__attribute__((target("avx2"))) void KeyedRowAvx2(uint16_t* dst, const uint16_t* src, size_t n,
                                                   uint16_t key) {
    const __m256i keys = _mm256_set1_epi16(short(key));
    size_t i = 0;
    // Four blocks at a time, so a transparent stretch costs one test per 64 pixels.
    for (; i + 64 <= n; i += 64) {
        const __m256i s0 = LoadAvx2(src + i), s1 = LoadAvx2(src + i + 16);
        const __m256i s2 = LoadAvx2(src + i + 32), s3 = LoadAvx2(src + i + 48);
        const __m256i k0 = _mm256_cmpeq_epi16(s0, keys), k1 = _mm256_cmpeq_epi16(s1, keys);
        const __m256i k2 = _mm256_cmpeq_epi16(s2, keys), k3 = _mm256_cmpeq_epi16(s3, keys);
        const __m256i all = _mm256_and_si256(_mm256_and_si256(k0, k1), _mm256_and_si256(k2, k3));
        if (unsigned(_mm256_movemask_epi8(all)) == 0xFFFFFFFFu) continue;
        KeyedBlockAvx2(dst + i, s0, k0);
        KeyedBlockAvx2(dst + i + 16, s1, k1);
        KeyedBlockAvx2(dst + i + 32, s2, k2);
        KeyedBlockAvx2(dst + i + 48, s3, k3);
    }
    for (; i + 16 <= n; i += 16) {
        const __m256i s = LoadAvx2(src + i);
        KeyedBlockAvx2(dst + i, s, _mm256_cmpeq_epi16(s, keys));
    }
    KeyedRowTail(dst, src, i, n, key);
}

KeyedRowFn PickKeyedRow() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? KeyedRowAvx2 : KeyedRowSse2;
}
#endif

// Without x86 vectors (the browser build): four pixels a 64-bit word; a word
// wholly of the key is skipped, one without a key pixel stored whole.
void KeyedRowWords(uint16_t* dst, const uint16_t* src, size_t n, uint16_t key) {
    constexpr uint64_t ONES = 0x0001000100010001ull, TOPS = 0x8000800080008000ull;
    const uint64_t keys = uint64_t(key) * ONES;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t s;
        std::memcpy(&s, src + i, sizeof s);
        const uint64_t x = s ^ keys;  // a lane is 0 where the pixel is the key
        if (x == 0) continue;
        if (((x - ONES) & ~x & TOPS) == 0) {  // no lane is 0
            std::memcpy(dst + i, &s, sizeof s);
            continue;
        }
        KeyedRowTail(dst, src, i, i + 4, key);
    }
    KeyedRowTail(dst, src, i, n, key);
}

#if !defined(__x86_64__)
KeyedRowFn PickKeyedRow() { return KeyedRowWords; }
#endif

// Chosen once, before main (tests may choose another).
KeyedRowFn KeyedRow = PickKeyedRow();

}  // namespace

void Keyed(uint16_t* dst, const uint16_t* src, size_t n, uint16_t key) { KeyedRow(dst, src, n, key); }

void KeyedRange(uint16_t* dst, const uint16_t* src, size_t n, uint32_t low, uint32_t range) {
    for (size_t i = 0; i < n; ++i) dst[i] = uint32_t(src[i]) - low <= range ? dst[i] : src[i];
}

void Stretched(uint16_t* dst, const uint16_t* src, const int* cols, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = src[cols[i]];
}

void StretchedKeyed(uint16_t* dst, const uint16_t* src, const int* cols, size_t n, uint32_t low, uint32_t range) {
    for (size_t i = 0; i < n; ++i) {
        const uint16_t p = src[cols[i]];
        dst[i] = uint32_t(p) - low <= range ? dst[i] : p;
    }
}

void UseKeyedRowsForTest(KeyedRows rows) {
#if defined(__x86_64__)
    if (rows == KeyedRows::BASELINE) {
        KeyedRow = KeyedRowSse2;
        return;
    }
#endif
    KeyedRow = rows == KeyedRows::PORTABLE ? KeyedRowWords : PickKeyedRow();
}

}  // namespace ddraw::rows
