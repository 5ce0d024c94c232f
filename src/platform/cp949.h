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
