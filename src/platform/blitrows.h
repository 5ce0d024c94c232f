// The blit kernels: pure functions over one row of RGB565 pixels, each giving
// exactly what its per-pixel rule gives (the tests compare them). The surface
// layer validates, clips and picks one; nothing here knows a surface.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ddraw::rows {

// n pixels set to v.
void Fill(uint16_t* dst, size_t n, uint16_t v);
// n pixels from s[0], s[0], s[1], s[1], ...; bOdd starts on the second copy
// of s[0] (a clipped left edge).
void Doubled(uint16_t* dst, const uint16_t* s, size_t n, bool bOdd);
// n pixels from src, except those equal to key, which leave dst as it is.
void Keyed(uint16_t* dst, const uint16_t* src, size_t n, uint16_t key);
// The same for a key range: pixels p with p - low <= range (unsigned) are keyed.
void KeyedRange(uint16_t* dst, const uint16_t* src, size_t n, uint32_t low, uint32_t range);
// n pixels from src[cols[i]]; keyed as above when bKeyed.
void Stretched(uint16_t* dst, const uint16_t* src, const int* cols, size_t n);
void StretchedKeyed(uint16_t* dst, const uint16_t* src, const int* cols, size_t n, uint32_t low, uint32_t range);

// Test hook: Keyed by the fastest rows this processor runs, by the baseline
// x86-64 ones (SSE2, even where AVX2 runs), or by the portable ones (which
// the browser build runs).
enum class KeyedRows { FASTEST, BASELINE, PORTABLE };
void UseKeyedRowsForTest(KeyedRows rows);

}  // namespace ddraw::rows
