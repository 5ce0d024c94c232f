// The pronunciation pass before the speech synthesiser: Korean text (UTF-8)
// respelled as it is said, so that a synthesiser that reads letter by letter
// says it right. Numbers become words (native Korean before the counters
// that take it, Sino-Korean elsewhere), Latin letters are read as Koreans
// read them, common hanja by their Korean reading, symbols are dropped or
// named, and the sound changes at syllable joins (nasalisation,
// liquidisation) are written out. Pure functions; nothing is kept.
#pragma once
#include <string>
#include <string_view>

// The whole pass over one utterance.
std::string PronounceText(std::string_view szUtf8);

// Parts of the pass, for their tests.
// Sino-Korean reading of a whole number written in decimal digits
// ("2027" -> "이천이십칠"); a number too long for the units, or with a
// leading zero, is read digit by digit.
std::string SinoNumber(std::string_view szDigits);
// Native Korean reading of 1..99 as it stands before a counter ("12" ->
// "열두", "20" -> "스무"); empty outside that range.
std::string NativeNumber(int n);
// The sound changes at the joins of the Hangul syllables of one word.
std::u32string ApplySoundChanges(std::u32string_view sz);
