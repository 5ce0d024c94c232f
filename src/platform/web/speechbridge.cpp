// eSpeak NG in the browser: the synthesiser, compiled for the browser as a
// module of its own with its Korean data, is loaded by the page only when
// the speech module first starts it (self-voicing turned on); the start
// waits for it, sleeping through Asyncify. Each utterance is rendered there
// whole and its samples copied into this module's memory, then handed to
// the callback as the library would. Limitations: no events reach the
// callback; only the rate is a parameter. Depends on: the page's
// Module.wantSpeech, which sets Module.speech (the synthesiser, its voice
// set) or Module.speechFailed (why not).
#include <emscripten.h>
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <vector>

namespace {

EM_JS(void, SpeechWant, (), {
    if (Module.wantSpeech) Module.wantSpeech();
    else Module.speechFailed = "this page has no speech synthesiser";
});
// 1: ready, -1: cannot be had, 0: on its way.
EM_JS(int, SpeechState, (), { return Module.speech ? 1 : Module.speechFailed ? -1 : 0; });
EM_JS(int, SpeechSampleRate, (), { return Module.speech.samplerate; });
EM_JS(int, SpeechSetVoice, (const char* szName), { return Module.speech.set_voice(UTF8ToString(szName)) || 0; });
EM_JS(void, SpeechSetRate, (int nRate), { Module.speech.rate = nRate; });
// Renders the text there; the samples wait on the page until taken.
EM_JS(int, SpeechRender, (const char* szText), {
    const parts = [];
    let n = 0;
    Module.speech.synthesize(UTF8ToString(szText), (samples) => {
        parts.push(samples);
        n += samples.length;
        return 0;
    });
    Module.speechSamples = parts;
    return n;
});
EM_JS(void, SpeechTake, (short* pOut), {
    let at = pOut >> 1;
    for (const s of Module.speechSamples || []) {
        HEAP16.set(s, at);
        at += s.length;
    }
    Module.speechSamples = null;
});

t_espeak_callback* pfnCallback = nullptr;

}  // namespace

extern "C" {

espeak_ng_STATUS espeak_ng_InitializePath(const char*) { return 0; }

const char* espeak_Info(const char** path_data) {
    if (path_data) *path_data = nullptr;
    return "eSpeak NG (browser)";
}

int espeak_Initialize(espeak_AUDIO_OUTPUT, int, const char*, int) {
    SpeechWant();
    while (SpeechState() == 0) emscripten_sleep(10);
    return SpeechState() == 1 ? SpeechSampleRate() : -1;
}

void espeak_SetSynthCallback(t_espeak_callback* SynthCallback) { pfnCallback = SynthCallback; }

espeak_ERROR espeak_SetVoiceByName(const char* name) {
    if (SpeechState() != 1) return EE_INTERNAL_ERROR;
    return SpeechSetVoice(name) == 0 ? EE_OK : EE_INTERNAL_ERROR;
}

espeak_ERROR espeak_SetParameter(espeak_PARAMETER parameter, int value, int) {
    if (SpeechState() != 1) return EE_INTERNAL_ERROR;
    if (parameter == espeakRATE) SpeechSetRate(value);
    return EE_OK;
}

espeak_ERROR espeak_Synth(const void* text, size_t, unsigned int, espeak_POSITION_TYPE, unsigned int, unsigned int,
                          unsigned int*, void*) {
    if (SpeechState() != 1 || !text) return EE_INTERNAL_ERROR;
    const int n = SpeechRender(static_cast<const char*>(text));
    std::vector<short> samples(size_t(n > 0 ? n : 0));
    SpeechTake(samples.data());
    if (pfnCallback) {
        if (n > 0) pfnCallback(samples.data(), n, nullptr);
        pfnCallback(nullptr, 0, nullptr);  // the end, as the library says it
    }
    return EE_OK;
}

espeak_ERROR espeak_Terminate(void) { return EE_OK; }
}
