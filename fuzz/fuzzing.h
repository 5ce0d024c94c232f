// What the fuzz targets share: a private folder for the files they hand to
// the readers, and a report sink that keeps the readers' problems (instead
// of the fatal stop) and checks that every report names its file and a place
// that lies in it. A target that finds a broken promise calls std::abort,
// which libFuzzer and the replay driver both count as a crash.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/Global.h"
#include "common/Sthooks.h"
#include "platform/dsound.h"

namespace fuzzing {

// Aborts with a message when cond is false.
inline void Expect(bool cond, const char* szWhat) {
    if (cond) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", szWhat);
    std::abort();
}

// The folder of this process's files, made on first use and removed at exit.
// Absolute, so that no target has to change the current directory (libFuzzer
// and the replay driver take relative corpus paths).
inline const std::string& Folder() {
    static const std::string sDir = [] {
        const char* szBase = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string s = std::string(szBase) + "/morivel-fuzz-XXXXXX";
        Expect(::mkdtemp(s.data()) != nullptr, "mkdtemp");
        static std::string sRemove;
        sRemove = s;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(sRemove, ec);
        });
        return s;
    }();
    return sDir;
}

// Writes the bytes as sName in the folder; returns the absolute path.
inline std::string PutFile(const char* sName, const uint8_t* pData, size_t cb) {
    std::string sPath = Folder() + "/" + sName;
    std::FILE* fp = std::fopen(sPath.c_str(), "wb");
    Expect(fp != nullptr, "cannot write the input file");
    if (cb) Expect(std::fwrite(pData, 1, cb, fp) == cb, "short write of the input file");
    std::fclose(fp);
    return sPath;
}

// What the readers reported since the last Reset.
struct Reports {
    int nErrors = 0, nWarnings = 0, nOutOfMemory = 0;
    std::string sFile;  // the name every report must carry (UTF-8)
    int nLines = 1;     // lines of the file, for the places
};
inline Reports& Seen() {
    static Reports r;
    return r;
}

inline void Sink(const StDiag* d) {
    Reports& r = Seen();
    Expect(d->szFile && d->szMessage && d->szText && *d->szMessage, "a report without text");
    Expect(std::strncmp(d->szText, d->szFile, std::strlen(d->szFile)) == 0,
           "a report that does not start with its file");
    if (!r.sFile.empty()) Expect(r.sFile == d->szFile, "a report naming another file");
    if (d->nLine > 0) {
        Expect(d->nLine <= r.nLines && d->nColumn >= 1, "a report placed outside its file");
        char szPlace[32];
        std::snprintf(szPlace, sizeof szPlace, ":%d:%d:", d->nLine, d->nColumn);
        Expect(std::strstr(d->szText, szPlace) != nullptr, "a report whose text lacks its place");
    }
    if (d->bOutOfMemory) ++r.nOutOfMemory;
    if (d->bWarning)
        ++r.nWarnings;
    else
        ++r.nErrors;
}

// Starts a run of a reader over sPath holding the given bytes: the sink is
// installed and the counts are cleared.
inline void Reset(const std::string& sPath, const uint8_t* pData, size_t cb) {
    Reports& r = Seen();
    r = Reports{};
    r.sFile = sPath;
    for (size_t i = 0; i < cb; ++i)
        if (pData[i] == '\n') ++r.nLines;
    StSetSink(Sink);
}

// A reader's result must agree with its reports: FALSE only after an error,
// and TRUE only without one unless the check mode, which reports every
// problem and reads on, is on.
inline void ExpectResultMatchesReports(BOOL bRet) {
    const Reports& r = Seen();
    Expect(bRet == TRUE || bRet == FALSE, "a flag that is neither TRUE nor FALSE");
    if (!bRet) Expect(r.nErrors > 0, "the load failed without saying why");
    if (bRet && !StIsCheckMode()) Expect(r.nErrors == 0, "an error reported, but the load says it succeeded");
}

// A field buffer must hold its NUL inside its bytes.
template <size_t N>
inline void ExpectTerminated(const char (&sz)[N]) {
    Expect(std::memchr(sz, '\0', N) != nullptr, "a field without its NUL");
}

// A list must end; a million records is far beyond any input the fuzzer makes.
template <typename T>
inline size_t Count(T* p) {
    size_t n = 0;
    for (; p; p = p->pNext) Expect(++n < (1u << 20), "a list that does not end");
    return n;
}

// Checks and frees a list of records that each name a file (the scene list,
// wave info): a failed load leaves it empty, a successful one has entries
// when bNeedsEntries, every name is terminated, and the free empties it.
template <typename T>
inline void CheckAndFreeNamedList(T*& pHead, void (*pfnFree)(), BOOL bLoaded, bool bNeedsEntries) {
    if (!bLoaded) Expect(pHead == nullptr, "a failed load left records");
    const size_t n = Count(pHead);
    if (bLoaded && bNeedsEntries) Expect(n > 0, "a load without entries succeeded");
    for (T* p = pHead; p; p = p->pNext) ExpectTerminated(p->szFileName);
    pfnFree();
    Expect(pHead == nullptr, "the free left records");
}

// Runs one load of a ".st" file three times: as the game reads it, in the
// check mode, and with memory running out after a few records (how many is
// taken from the input, so that each input tries its own point). pfnLoad
// reads the file at its path; pfnWalk checks and frees what it built.
inline void LoadStThreeWays(const uint8_t* pData, size_t cb, BOOL (*pfnLoad)(const char*),
                            void (*pfnWalk)(BOOL bLoaded)) {
    const std::string sPath = PutFile("fuzz.st", pData, cb);
    for (int nWay = 0; nWay < 3; ++nWay) {
        Reset(sPath, pData, cb);
        StSetCheckMode(nWay == 1 ? TRUE : FALSE);
        StClearRecordPlaces();
        if (nWay == 2) SetAllocFailAfter(int(cb % 11));
        BOOL bRet = pfnLoad(sPath.c_str());
        SetAllocFailAfter(-1);
        ExpectResultMatchesReports(bRet);
        if (Seen().nOutOfMemory) Expect(!bRet, "memory ran out, but the load says it succeeded");
        pfnWalk(bRet);
    }
    StSetCheckMode(FALSE);
    StClearRecordPlaces();
    StSetSink(nullptr);
}

// A static buffer of cb bytes in the given format, made by one sound object
// kept for the process (no device: the mix is pulled by MixAudio), or null
// when the format or size is refused.
inline dsound::LPDIRECTSOUNDBUFFER MakeSoundBuffer(const dsound::WAVEFORMATEX* pwfx, DWORD cb) {
    static dsound::LPDIRECTSOUND lpDS = [] {
        dsound::LPDIRECTSOUND p = nullptr;
        Expect(dsound::DirectSoundCreate(nullptr, &p, nullptr) == dsound::DS_OK, "DirectSoundCreate");
        return p;
    }();
    dsound::DSBUFFERDESC dsbd{};
    dsbd.dwSize = 20;
    dsbd.dwFlags = dsound::DSBCAPS_STATIC | dsound::DSBCAPS_CTRLDEFAULT;
    dsbd.dwBufferBytes = cb;
    dsbd.lpwfxFormat = pwfx;
    dsound::LPDIRECTSOUNDBUFFER lpDSB = nullptr;
    if (lpDS->CreateSoundBuffer(&dsbd, &lpDSB, nullptr) != dsound::DS_OK) return nullptr;
    return lpDSB;
}

}  // namespace fuzzing
