// Self-voicing's synthesiser: eSpeak NG with its Korean voice, in its
// synchronous mode (espeak_Synth returns when the whole text is rendered, its
// samples handed to a callback that collects them). The samples, mono 16-bit
// at the synthesiser's rate (22050 Hz), become a one-shot buffer of the sound
// layer, so the mixer resamples and mixes them like any wave, the audio
// capture keeps them, and a headless run synthesises in step with its
// virtual clock (the clock does not move while the window thread works).
//
// The synthesiser draws on the C library's rand() for its noise: it is
// seeded afresh before each utterance, so the same text always gives the
// same samples, whatever was said or played before.
#include "sound/Speech.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/dsound.h"
#include "sound/Ds.h"

using namespace dsound;

// The synthesiser: loaded at the first InitSpeech, kept until FreeSpeech.
static bool bTried = false;
static bool bReady = false;
static int nSampleRate = 0;
static std::string sMissing;
static int nRate = espeakRATE_NORMAL;
// Samples of the utterance being synthesised: filled by the callback during
// espeak_Synth only.
static std::vector<short>* pCollect = nullptr;
// The buffer of the utterance playing or last played: from SpeakUtterance to
// the next one, StopSpeech leaves it (stopped), FreeSpeech releases it.
static LPDIRECTSOUNDBUFFER lpSpeechBuffer = nullptr;

// The longest utterance kept: what one buffer may hold.
static constexpr size_t MAX_SAMPLES = DSBSIZE_MAX / sizeof(short);

static int Collect(short* pWav, int nSamples, espeak_EVENT*) {
    if (!pCollect) return 1;
    if (pWav && nSamples > 0) {
        const size_t n = std::min(size_t(nSamples), MAX_SAMPLES - std::min(MAX_SAMPLES, pCollect->size()));
        pCollect->insert(pCollect->end(), pWav, pWav + n);
        if (pCollect->size() >= MAX_SAMPLES) return 1;  // stop: the rest would not fit
    }
    return 0;
}

// The data files the Korean voice needs, looked for before the synthesiser
// is asked (it would print its own complaints and, for some, go on without).
static std::string MissingData() {
    espeak_ng_InitializePath(nullptr);
    const char* szData = nullptr;
    espeak_Info(&szData);
    if (!szData) return {};  // a synthesiser that names no folder carries its data itself
    const std::string data = szData;
    for (const char* szFile : {"phontab", "phonindex", "phondata", "intonations", "ko_dict"}) {
        const std::string path = data + "/" + szFile;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            continue;
        }
        return std::string("the speech synthesiser eSpeak NG has no ") +
               (std::strcmp(szFile, "ko_dict") == 0 ? "Korean voice" : "data") + " (" + path +
               " is missing; install espeak-ng-data)";
    }
    return {};
}

BOOL InitSpeech(std::string* psWhy) {
    if (!bTried) {
        bTried = true;
        sMissing = MissingData();
        // DONT_EXIT: a broken data folder is an answer, not the end of the program.
        if (sMissing.empty())
            nSampleRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (!sMissing.empty()) {
            // said above
        } else if (nSampleRate <= 0) {
            sMissing = "the speech synthesiser eSpeak NG cannot start";
        } else if (espeak_SetVoiceByName("ko") != EE_OK) {
            sMissing = "the speech synthesiser eSpeak NG has no Korean voice (espeak-ng-data)";
            espeak_Terminate();
        } else {
            espeak_SetSynthCallback(Collect);
            bReady = true;
        }
    }
    if (!bReady && psWhy) *psWhy = sMissing;
    return bReady ? TRUE : FALSE;
}

void SetSpeechVoice(int nWordsPerMinute, float fDuck) {
    nRate = std::clamp(nWordsPerMinute, espeakRATE_MINIMUM, espeakRATE_MAXIMUM);
    SetDuck(fDuck);
}

static void ReleaseBuffer() {
    if (!lpSpeechBuffer) return;
    lpSpeechBuffer->Stop();
    lpSpeechBuffer->Release();
    lpSpeechBuffer = nullptr;
}

BOOL SynthesiseSpeech(const std::string& szUtf8, std::vector<short>* pSamples, int* pnRate) {
    pSamples->clear();
    if (!InitSpeech(nullptr) || szUtf8.empty()) return FALSE;
    espeak_SetParameter(espeakRATE, nRate, 0);
    pCollect = pSamples;
    std::srand(1);
    espeak_Synth(szUtf8.c_str(), szUtf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    pCollect = nullptr;
    if (pnRate) *pnRate = nSampleRate;
    return pSamples->size() >= 2 ? TRUE : FALSE;
}

BOOL SpeakUtterance(const std::string& szUtf8) {
    ReleaseBuffer();
    if (!lpDS) return FALSE;
    std::vector<short> samples;
    if (!SynthesiseSpeech(szUtf8, &samples, nullptr)) return FALSE;

    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 1;
    wfx.nSamplesPerSec = DWORD(nSampleRate);
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = 2;
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * 2;
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_STATIC;
    desc.dwBufferBytes = DWORD(samples.size() * sizeof(short));
    desc.lpwfxFormat = &wfx;
    if (lpDS->CreateSoundBuffer(&desc, &lpSpeechBuffer, nullptr) != DS_OK) {
        lpSpeechBuffer = nullptr;
        return FALSE;
    }
    void* pv = nullptr;
    DWORD cb = 0;
    if (lpSpeechBuffer->Lock(0, desc.dwBufferBytes, &pv, &cb, nullptr, nullptr, 0) != DS_OK) {
        ReleaseBuffer();
        return FALSE;
    }
    std::memcpy(pv, samples.data(), cb);
    lpSpeechBuffer->Unlock(pv, cb, nullptr, 0);
    SetBufferGroup(lpSpeechBuffer, MIXGROUP_SPEECH);
    if (lpSpeechBuffer->Play(0, 0, 0) != DS_OK) {
        ReleaseBuffer();
        return FALSE;
    }
    return TRUE;
}

void StopSpeech() {
    if (lpSpeechBuffer) lpSpeechBuffer->Stop();
}

BOOL IsSpeechPlaying() {
    DWORD dwStatus = 0;
    if (!lpSpeechBuffer || lpSpeechBuffer->GetStatus(&dwStatus) != DS_OK) return FALSE;
    return (dwStatus & DSBSTATUS_PLAYING) ? TRUE : FALSE;
}

void FreeSpeech() {
    ReleaseBuffer();
    if (bReady) espeak_Terminate();
    bTried = bReady = false;
    sMissing.clear();
}
