// The one call of eSpeak NG's newer interface the speech module makes, for
// the browser build (see speak_lib.h beside it).
#pragma once

extern "C" {
typedef int espeak_ng_STATUS;
espeak_ng_STATUS espeak_ng_InitializePath(const char* path);
}
