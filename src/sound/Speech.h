// The speech synthesiser of self-voicing: eSpeak NG's Korean voice, driven
// in-process and synchronously; each utterance is synthesised whole on the
// caller's thread (a long piece takes milliseconds, see bench/speech.sh) and
// played as one more buffer of the game's own mixer, so it is captured and
// repeatable like every other sound.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

// Loads the synthesiser and its Korean voice at the first call; FALSE when
// either is missing (then *psWhy, if given, says why in one line, and every
// later call gives the same answer at once).
BOOL InitSpeech(std::string* psWhy);
// Synthesises the UTF-8 text and starts playing it, in place of whatever
// was playing. FALSE when there is no synthesiser, no sound, or no sound in
// the text. Speech plays in the mixer's speech group, which ducks the music
// and the interface sounds while it plays.
BOOL SpeakUtterance(const std::string& szUtf8);
// The synthesis alone: the text's samples (mono, 16-bit) at *pnRate Hz.
BOOL SynthesiseSpeech(const std::string& szUtf8, std::vector<short>* pSamples, int* pnRate);
// Words per minute 80..450 from the next utterance on; the duck factor
// (0..1) at once. The speech group's gain is the volume settings' business.
void SetSpeechVoice(int nWordsPerMinute, float fDuck);
void StopSpeech();
BOOL IsSpeechPlaying();
// Releases the buffer (before the sound object goes) and the synthesiser.
void FreeSpeech();
