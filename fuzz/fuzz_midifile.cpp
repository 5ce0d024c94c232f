// libFuzzer entry: arbitrary bytes as a MIDI file named by a story. Its
// structure is checked as --check checks it (a fault is placed inside the
// file, with its reason), and then it is played as the game plays any file
// that starts with "MThd", whatever the check says of it: FluidSynth's
// player reads it and a stretch of it is rendered into the mix with the
// soundfont, then it is closed. The bytes must never crash the music.
#include <vector>

#include "fuzzing.h"
#include "platform/dsound.h"
#include "sound/Midifile.h"
#include "sound/Music.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    std::string sWhy;
    size_t nAt = 0;
    MidiUse use;
    const MidiFault fault = ValidateMidiFile(pData, cb, &sWhy, &nAt, &use);
    if (fault != MidiFault::None) Expect(!sWhy.empty() && nAt <= cb, "a fault without its reason or place");
    if (fault == MidiFault::None) Expect(cb >= 14, "a file shorter than its header passed");

    // The mixer of a process without a device hears everything: the piece
    // is synthesised with the soundfont (loaded once, at the first piece).
    static dsound::LPDIRECTSOUND lpDS = [] {
        dsound::LPDIRECTSOUND p = nullptr;
        Expect(dsound::DirectSoundCreate(nullptr, &p, nullptr) == dsound::DS_OK, "DirectSoundCreate");
        return p;
    }();
    (void)lpDS;
    const std::string sPath = PutFile("fuzz.mid", pData, cb);
    const BOOL bPlays = PlayMusic(sPath.c_str());
    if (cb < 4 || std::memcmp(pData, "MThd", 4) != 0) Expect(!bPlays, "a file that is no MIDI file plays");
    std::vector<int16_t> buf(2 * 441);
    for (int i = 0; i < 20 && bPlays; ++i) dsound::MixAudio(buf.data(), 441);  // 0.2 s
    CloseMusic();
    Expect(GetMusicFile() == nullptr, "music left open after its close");
    return 0;
}
