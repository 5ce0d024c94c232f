// morivel --export-web DIR OUT: a static web site that plays this one story:
// the browser build's page opened straight on it (no chooser) and titled
// after it, the story as a zip, a glyph file of just the characters its
// files use (and those of the program's own texts), and FluidSynth with the
// soundfont only when the story has music. The browser build's files come
// from a web bundle folder: --web-bundle DIR, else share/morivel/web beside
// the installed program, else build-web/site of the source tree. The story
// must pass --check without errors; OUT appears whole or not at all.
#pragma once
#include <string>
#include <vector>

// The marker an export leaves in OUT, so that exporting again may replace it.
inline constexpr char kExportMarker[] = ".morivel-export";
// Every character beyond ASCII in the program's own sources, as UTF-8 (its
// messages, the player's screens), gathered at build time
// (tools/enginetext.cmake): the glyphs of an export hold them all.
extern const unsigned char kEngineText[];

// The export, its lines on stdout and problems on stderr. szBundle may be
// NULL. Returns the exit status: 0 when exported, 1 when not.
int RunExportWeb(const char* szStory, const char* szOut, const char* szBundle);
