// The part of eSpeak NG's interface that the speech module uses, for the
// browser build, where src/platform/web/speechbridge.cpp implements it over
// the page's synthesiser module. Names and meanings follow the library's.
#pragma once
#include <cstddef>

extern "C" {

struct espeak_EVENT;  // not looked at: the bridge passes none
typedef int t_espeak_callback(short* wav, int numsamples, espeak_EVENT* events);

typedef enum { AUDIO_OUTPUT_PLAYBACK, AUDIO_OUTPUT_RETRIEVAL, AUDIO_OUTPUT_SYNCHRONOUS } espeak_AUDIO_OUTPUT;
typedef enum { EE_OK = 0, EE_INTERNAL_ERROR = -1 } espeak_ERROR;
typedef enum { POS_CHARACTER = 1 } espeak_POSITION_TYPE;
typedef enum { espeakRATE = 1 } espeak_PARAMETER;

#define espeakINITIALIZE_DONT_EXIT 0x8000
#define espeakCHARS_UTF8 1
#define espeakRATE_MINIMUM 80
#define espeakRATE_MAXIMUM 450
#define espeakRATE_NORMAL 175

// The sample rate, or -1 when the synthesiser cannot be had.
int espeak_Initialize(espeak_AUDIO_OUTPUT output, int buflength, const char* path, int options);
void espeak_SetSynthCallback(t_espeak_callback* SynthCallback);
espeak_ERROR espeak_SetVoiceByName(const char* name);
espeak_ERROR espeak_SetParameter(espeak_PARAMETER parameter, int value, int relative);
espeak_ERROR espeak_Synth(const void* text, size_t size, unsigned int position, espeak_POSITION_TYPE position_type,
                          unsigned int end_position, unsigned int flags, unsigned int* unique_identifier,
                          void* user_data);
espeak_ERROR espeak_Terminate(void);
// *path_data: the data folder, or null for a synthesiser that carries its data.
const char* espeak_Info(const char** path_data);
}
