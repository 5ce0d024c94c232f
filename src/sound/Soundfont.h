// What a SoundFont 2 file's presets send to the chorus: read from its preset
// and instrument tables (generators and modulators), not its samples.
#pragma once
#include <bitset>
#include <cstddef>

// Sets in *pPrograms the program numbers (in any bank) of the presets that
// may send sound to the chorus: one of their zones, or of the instruments
// they play, has a chorus send generator or a modulator that drives it.
// False when the file cannot be read as a soundfont (then *pPrograms is all
// set: anything may).
bool ReadChorusPrograms(const char* szPath, std::bitset<128>* pPrograms);
// The same for the bytes of a soundfont's "pdta" list (after its type).
bool FindChorusPrograms(const unsigned char* p, size_t cb, std::bitset<128>* pPrograms);
