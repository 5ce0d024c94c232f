// The part of FluidSynth's C interface the music module uses, for the
// browser build: the calls are carried to FluidSynth compiled for the
// browser (a module of its own on the page) by fluidbridge.cpp.
#pragma once
#include <cstddef>

extern "C" {

// Declares, with C linkage, the calls that fluidbridge.cpp defines and forwards. The four handle
// structs stay incomplete: a handle is an address in the synthesizer module's memory, so it may be
// handed back to these calls but not dereferenced here. Settings come first, a synth is made from
// them, and a player from the synth.
typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_player_t fluid_player_t;
typedef struct _fluid_sfont_t fluid_sfont_t;
typedef void (*fluid_log_function_t)(int level, const char* message, void* data);

enum { FLUID_OK = 0, FLUID_FAILED = -1 };
// The numbers cross to the other module as they are, so the order must match the library's.
enum fluid_log_level { FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG, LAST_LOG_LEVEL };
enum fluid_player_status { FLUID_PLAYER_READY, FLUID_PLAYER_PLAYING, FLUID_PLAYER_STOPPING, FLUID_PLAYER_DONE };

// The bridge drops fun and data and returns null, so a previous log function cannot be restored
// from the result.
fluid_log_function_t fluid_set_log_function(int level, fluid_log_function_t fun, void* data);

fluid_settings_t* new_fluid_settings(void);
void delete_fluid_settings(fluid_settings_t* settings);
int fluid_settings_setint(fluid_settings_t* settings, const char* name, int val);
int fluid_settings_setnum(fluid_settings_t* settings, const char* name, double val);
int fluid_settings_setstr(fluid_settings_t* settings, const char* name, const char* str);

fluid_synth_t* new_fluid_synth(fluid_settings_t* settings);
void delete_fluid_synth(fluid_synth_t* synth);
// The path is read from this module's file system; an unreadable file gives -1.
int fluid_synth_sfload(fluid_synth_t* synth, const char* filename, int reset_presets);
int fluid_synth_system_reset(fluid_synth_t* synth);
fluid_sfont_t* fluid_synth_get_sfont_by_id(fluid_synth_t* synth, int id);
int fluid_synth_add_sfont(fluid_synth_t* synth, fluid_sfont_t* sfont);
int fluid_synth_remove_sfont(fluid_synth_t* synth, fluid_sfont_t* sfont);
int fluid_synth_get_active_voice_count(fluid_synth_t* synth);
// Sample i goes to index off + i * incr: with offsets 0 and 1 and both steps 2, frame 3 fills 6
// and 7.
int fluid_synth_write_s16(fluid_synth_t* synth, int len, void* lout, int loff, int lincr, void* rout, int roff,
                          int rincr);
int fluid_synth_write_float(fluid_synth_t* synth, int len, void* lout, int loff, int lincr, void* rout, int roff,
                            int rincr);
int fluid_synth_process(fluid_synth_t* synth, int len, int nfx, float* fx[], int nout, float* out[]);

fluid_player_t* new_fluid_player(fluid_synth_t* synth);
void delete_fluid_player(fluid_player_t* player);
int fluid_player_add_mem(fluid_player_t* player, const void* buffer, size_t len);
int fluid_player_play(fluid_player_t* player);
int fluid_player_stop(fluid_player_t* player);
int fluid_player_get_status(fluid_player_t* player);
int fluid_player_get_current_tick(fluid_player_t* player);
int fluid_player_get_total_ticks(fluid_player_t* player);
}
