// The structure of a Standard MIDI File, checked before a story is played:
// the header chunk, every track chunk and every event in it.
#pragma once
#include <bitset>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The largest MIDI file the music player reads (far above any real piece),
// and the longest name its open command takes.
inline constexpr size_t kMaxMidiBytes = 16u * 1024 * 1024;
inline constexpr size_t kMaxMidiName = 223;

// What a check of the structure finds.
enum class MidiFault {
    None,
    Loose,   // a track without its end-of-track event, or bytes after it: players cope
    Broken,  // the file cannot be played as it stands
};
// What the events of a file use, of those read before any fault that
// stopped the check.
struct MidiUse {
    bool bNotes = false;       // a note is struck (a note-on of some velocity)
    bool bChorusSend = false;  // a chorus send level above 0, a non-registered
                               // parameter (which can set one) or a system exclusive message
    std::bitset<128> programs;  // every program chosen by a program change
};
// Checks the bytes as a Standard MIDI File; unless None, *psWhy says what is
// wrong and *pnOffset where (a byte offset) for the first fault found.
MidiFault ValidateMidiFile(const unsigned char* p, size_t cb, std::string* psWhy, size_t* pnOffset,
                           MidiUse* pUse = nullptr);
// What the music player is handed of a file the check calls broken: every
// chunk that claims more bytes than the file holds is cut to what it holds,
// and a chunk header cut short at the end is dropped. FluidSynth's player
// spins for minutes reading past the end of such a chunk; cut to the file,
// it reads what is there as it would have, and ends.
void FitChunksToFile(std::vector<unsigned char>& data);
// Reads the rest of an open file into data (appended); TooLarge once it
// holds more than kMaxMidiBytes.
enum class MidiRead { Ok, Unreadable, TooLarge };
MidiRead ReadMidiBytes(std::FILE* fp, std::vector<unsigned char>& data);
// --check of a music file named by a story: missing is a warning (the story
// plays on without it), unreadable or not a valid file an error.
void CheckMidiFile(const char* szName);
