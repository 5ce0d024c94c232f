// FluidSynth in the browser: FluidSynth itself, compiled for the browser as a
// module of its own, is loaded by the page as `fluid` on this module, beside
// the engine but not waited for; the first call waits for it should it not
// be in yet (see WaitForFluid). Each
// call here runs the same call there; strings, MIDI data, soundfonts and
// rendered samples are copied between the two memories. Handles are that
// module's addresses. Limitation: log functions cannot cross, so a log level
// given one is silenced instead. Depends on: the page's `Module.fluid`.
#include <emscripten.h>
#include <fluidsynth.h>

#include <cstdint>

namespace {

// The page calls these by name on the synthesizer's module (f) with pointers
// into its memory; Module.fluidText copies a string of ours into it (freed by
// the caller with f._free).
EM_JS(int, FluidCall, (const char* szFn, int a, int b, int c), {
    const f = Module.fluid;
    if (!f) return 0;
    return f["_" + UTF8ToString(szFn)](a, b, c);
});

EM_JS(int, FluidCallText, (const char* szFn, int a, const char* sz, int n), {
    const f = Module.fluid;
    if (!f) return -1;
    const bytes = new TextEncoder().encode(UTF8ToString(sz) + String.fromCharCode(0));
    const p = f._malloc(bytes.length);
    f.HEAPU8.set(bytes, p);
    const r = f["_" + UTF8ToString(szFn)](a, p, n);
    f._free(p);
    return r;
});

EM_JS(int, FluidCallNum, (const char* szFn, int a, const char* sz, double v), {
    const f = Module.fluid;
    if (!f) return -1;
    const bytes = new TextEncoder().encode(UTF8ToString(sz) + String.fromCharCode(0));
    const p = f._malloc(bytes.length);
    f.HEAPU8.set(bytes, p);
    const r = f["_" + UTF8ToString(szFn)](a, p, v);
    f._free(p);
    return r;
});

EM_JS(int, FluidSetStr, (int settings, const char* szName, const char* szValue), {
    const f = Module.fluid;
    if (!f) return -1;
    const put = (s) => {
        const bytes = new TextEncoder().encode(s + String.fromCharCode(0));
        const p = f._malloc(bytes.length);
        f.HEAPU8.set(bytes, p);
        return p;
    };
    const pName = put(UTF8ToString(szName)), pValue = put(UTF8ToString(szValue));
    const r = f._fluid_settings_setstr(settings, pName, pValue);
    f._free(pName);
    f._free(pValue);
    return r;
});

// Copies a file of this module's file system into the synthesizer's, then
// loads it there as a soundfont.
EM_JS(int, FluidLoadSoundFont, (int synth, const char* szPath, int reset), {
    const f = Module.fluid;
    if (!f) return -1;
    let data;
    try {
        data = FS.readFile(UTF8ToString(szPath));
    } catch (e) {
        return -1;
    }
    const name = "/soundfont.sf2";
    f.FS.writeFile(name, data);
    const bytes = new TextEncoder().encode(name + String.fromCharCode(0));
    const p = f._malloc(bytes.length);
    f.HEAPU8.set(bytes, p);
    const r = f._fluid_synth_sfload(synth, p, reset);
    f._free(p);
    return r;
});

EM_JS(int, FluidAddMem, (int player, const void* pData, int cb), {
    const f = Module.fluid;
    if (!f) return -1;
    const p = f._malloc(cb);
    f.HEAPU8.set(HEAPU8.subarray(pData, pData + cb), p);
    const r = f._fluid_player_add_mem(player, p, cb);
    f._free(p);
    return r;
});

// Renders len frames there and stores them here with the caller's offsets
// and steps (cbSample 2: 16-bit, 4: float).
EM_JS(int, FluidWrite, (int synth, int len, void* lout, int loff, int lincr, void* rout, int roff, int rincr,
                        int cbSample), {
    const f = Module.fluid;
    if (!f) return -1;
    const need = len * 2 * cbSample;
    if (!Module.fluidScratch || Module.fluidScratchSize < need) {
        if (Module.fluidScratch) f._free(Module.fluidScratch);
        Module.fluidScratch = f._malloc(need);
        Module.fluidScratchSize = need;
    }
    const s = Module.fluidScratch;
    const fn = cbSample == 2 ? f._fluid_synth_write_s16 : f._fluid_synth_write_float;
    const r = fn(synth, len, s, 0, 2, s, 1, 2);
    if (r != 0) return r;
    if (cbSample == 2) {
        const src = f.HEAP16.subarray(s >> 1, (s >> 1) + 2 * len);
        const l = lout >> 1, rr = rout >> 1;
        let peak = Module.musicPeak || 0;
        for (let i = 0; i < len; i++) {
            const a = src[2 * i], b = src[2 * i + 1];
            HEAP16[l + loff + i * lincr] = a;
            HEAP16[rr + roff + i * rincr] = b;
            peak = Math.max(peak, a < 0 ? -a : a, b < 0 ? -b : b);
        }
        Module.musicPeak = peak;  // the loudest sample the music has rendered
    } else {
        const src = f.HEAPF32.subarray(s >> 2, (s >> 2) + 2 * len);
        const l = lout >> 2, rr = rout >> 2;
        for (let i = 0; i < len; i++) {
            HEAPF32[l + loff + i * lincr] = src[2 * i];
            HEAPF32[rr + roff + i * rincr] = src[2 * i + 1];
        }
    }
    return 0;
});

// 1 once the page has put FluidSynth's module in place, -1 when it cannot
// come (then every call fails, and the music is silent), 0 until then.
EM_JS(int, FluidState, (), { return Module.fluid ? 1 : Module.fluidFailed ? -1 : 0; });

// The first piece of music may start before FluidSynth's module has come
// (only if the player is quicker than the download): it sleeps till then.
// Every other call takes a handle that a call waiting here has made.
void WaitForFluid() {
    while (FluidState() == 0) emscripten_sleep(10);
}

int H(const void* p) { return int(reinterpret_cast<uintptr_t>(p)); }
template <typename T>
T* P(int h) {
    return reinterpret_cast<T*>(uintptr_t(unsigned(h)));
}

}  // namespace

extern "C" {

fluid_log_function_t fluid_set_log_function(int level, fluid_log_function_t, void*) {
    WaitForFluid();
    FluidCall("fluid_set_log_function", level, 0, 0);
    return nullptr;
}

fluid_settings_t* new_fluid_settings(void) {
    WaitForFluid();
    return P<fluid_settings_t>(FluidCall("new_fluid_settings", 0, 0, 0));
}
void delete_fluid_settings(fluid_settings_t* s) { FluidCall("delete_fluid_settings", H(s), 0, 0); }
int fluid_settings_setint(fluid_settings_t* s, const char* name, int val) {
    return FluidCallText("fluid_settings_setint", H(s), name, val);
}
int fluid_settings_setnum(fluid_settings_t* s, const char* name, double val) {
    return FluidCallNum("fluid_settings_setnum", H(s), name, val);
}
int fluid_settings_setstr(fluid_settings_t* s, const char* name, const char* str) {
    return FluidSetStr(H(s), name, str);
}

fluid_synth_t* new_fluid_synth(fluid_settings_t* s) { return P<fluid_synth_t>(FluidCall("new_fluid_synth", H(s), 0, 0)); }
void delete_fluid_synth(fluid_synth_t* synth) { FluidCall("delete_fluid_synth", H(synth), 0, 0); }
int fluid_synth_sfload(fluid_synth_t* synth, const char* filename, int reset) {
    return FluidLoadSoundFont(H(synth), filename, reset);
}
int fluid_synth_system_reset(fluid_synth_t* synth) { return FluidCall("fluid_synth_system_reset", H(synth), 0, 0); }
fluid_sfont_t* fluid_synth_get_sfont_by_id(fluid_synth_t* synth, int id) {
    return P<fluid_sfont_t>(FluidCall("fluid_synth_get_sfont_by_id", H(synth), id, 0));
}
int fluid_synth_add_sfont(fluid_synth_t* synth, fluid_sfont_t* sfont) {
    return FluidCall("fluid_synth_add_sfont", H(synth), H(sfont), 0);
}
int fluid_synth_remove_sfont(fluid_synth_t* synth, fluid_sfont_t* sfont) {
    return FluidCall("fluid_synth_remove_sfont", H(synth), H(sfont), 0);
}
int fluid_synth_get_active_voice_count(fluid_synth_t* synth) {
    return FluidCall("fluid_synth_get_active_voice_count", H(synth), 0, 0);
}
int fluid_synth_write_s16(fluid_synth_t* synth, int len, void* lout, int loff, int lincr, void* rout, int roff,
                          int rincr) {
    return FluidWrite(H(synth), len, lout, loff, lincr, rout, roff, rincr, 2);
}
int fluid_synth_write_float(fluid_synth_t* synth, int len, void* lout, int loff, int lincr, void* rout, int roff,
                            int rincr) {
    return FluidWrite(H(synth), len, lout, loff, lincr, rout, roff, rincr, 4);
}

// Only the form that moves the clock without output crosses (buffers of
// buffers do not); any other fails.
int fluid_synth_process(fluid_synth_t* synth, int len, int nfx, float*[], int nout, float*[]) {
    if (nfx != 0 || nout != 0) return FLUID_FAILED;
    return FluidCall("fluid_synth_process", H(synth), len, 0);  // the arguments not passed arrive as 0
}

fluid_player_t* new_fluid_player(fluid_synth_t* synth) {
    return P<fluid_player_t>(FluidCall("new_fluid_player", H(synth), 0, 0));
}
void delete_fluid_player(fluid_player_t* player) { FluidCall("delete_fluid_player", H(player), 0, 0); }
int fluid_player_add_mem(fluid_player_t* player, const void* buffer, size_t len) {
    return FluidAddMem(H(player), buffer, int(len));
}
int fluid_player_play(fluid_player_t* p) { return FluidCall("fluid_player_play", H(p), 0, 0); }
int fluid_player_stop(fluid_player_t* p) { return FluidCall("fluid_player_stop", H(p), 0, 0); }
int fluid_player_get_status(fluid_player_t* p) { return FluidCall("fluid_player_get_status", H(p), 0, 0); }
int fluid_player_get_current_tick(fluid_player_t* p) { return FluidCall("fluid_player_get_current_tick", H(p), 0, 0); }
int fluid_player_get_total_ticks(fluid_player_t* p) { return FluidCall("fluid_player_get_total_ticks", H(p), 0, 0); }
}

// The browser build links no shared objects: a symbol looked up at run time
// (the desktop's OpenMP thread setting) is simply not there. Emscripten's own
// dlsym would stop the program instead.
extern "C" void* dlsym(void*, const char*) { return nullptr; }
