// morivel --import SRC DEST: a story written in everyday formats made into
// a story folder in the game's own: text in UTF-8 to CP949 with CR LF line
// ends, PNG and JPEG pictures to 24-bit BMP, sounds (WAV of any kind, FLAC,
// Ogg Vorbis, MP3) to 16-bit PCM WAV, MIDI and everything else copied; the
// names of converted files rewritten in the scenario files. DEST is built
// beside itself and put in place whole; a failed import leaves it as it
// was. A manifest in DEST (sizes, times and hashes of the sources) lets a
// second import convert only what changed. Then --check runs on DEST.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

// The manifest's name in DEST.
inline constexpr char kImportManifest[] = ".morivel-import";

// Where a source text breaks: its line and column (from 1; the column counts
// characters, as editors do) and what is wrong there.
struct ImportTextFault {
    int nLine, nColumn;
    std::string sWhat;
};

// UTF-8 text (with or without a byte-order mark; lines ended by LF, CR LF or
// a CR alone) to CP949 with every line ended by CR LF. FALSE when a byte is
// no UTF-8 or a character has no CP949 form: *pFaults gets each, in order
// (the first kImportMaxFaults), and *pOut is then empty.
inline constexpr size_t kImportMaxFaults = 20;
BOOL ImportText(std::string_view in, std::string* pOut, std::vector<ImportTextFault>* pFaults);

// The import, with what it did on stdout and problems on stderr, then the
// check of DEST. Returns the exit status: the check's after an import, 1
// when the import failed.
int RunImport(const char* szSrc, const char* szDest);
