// Code page 949 (the stories' encoding) to Unicode and back, through the C
// library's iconv (where it cannot encode the code page, as in the browser,
// through its decoding turned around). Invalid or truncated sequences
// become U+FFFD; nothing throws.
#pragma once
#include <string>
#include <string_view>

std::string Cp949ToUtf8(std::string_view sz);
// UTF-8 of code points (none of them checked).
std::string Utf32ToUtf8(std::u32string_view u);
std::u32string Cp949ToUtf32(std::string_view sz);
// UTF-8 to code page 949; returns false when a character has no CP949 form.
bool Utf8ToCp949(std::string_view sz, std::string& out);
// Strict UTF-8 decoding; false for any malformed, overlong or surrogate form.
bool DecodeUtf8(std::string_view s, std::u32string& out);
// The character of the well-formed UTF-8 sequence at p (shortest forms, no
// surrogates, nothing past U+10FFFF) in *pc, and its length; 0 when the
// bytes there are no UTF-8. An ASCII byte is a sequence of 1.
size_t Utf8CharAt(const unsigned char* p, size_t nLeft, char32_t* pc);
