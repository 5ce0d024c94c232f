// The structure of a Standard MIDI File, checked before a story is played:
// the header chunk, every track chunk and every event in it.
#pragma once
#include <cstddef>
#include <string>

// TRUE when the bytes are a structurally valid Standard MIDI File; otherwise
// *psWhy says what is wrong and *pnOffset where (a byte offset).
bool ValidateMidiFile(const unsigned char* p, size_t cb, std::string* psWhy, size_t* pnOffset);
// --check of a music file named by a story: missing is a warning (the story
// plays on without it), unreadable or not a valid file an error.
void CheckMidiFile(const char* szName);
