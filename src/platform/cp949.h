// Code page 949 (the stories' encoding) to Unicode, through glibc iconv, and
// the one reader of UTF-8 characters. Invalid or truncated sequences become
// U+FFFD; nothing throws.
#pragma once
#include <string>
#include <string_view>

std::string Cp949ToUtf8(std::string_view sz);
std::u32string Cp949ToUtf32(std::string_view sz);
// UTF-8 to code page 949; returns false when a character has no CP949 form.
bool Utf8ToCp949(std::string_view sz, std::string& out);
// The character of the well-formed UTF-8 sequence at p (shortest forms, no
// surrogates, nothing past U+10FFFF) in *pc, and its length; 0 when the
// bytes there are no UTF-8. An ASCII byte is a sequence of 1.
size_t Utf8CharAt(const unsigned char* p, size_t nLeft, char32_t* pc);
