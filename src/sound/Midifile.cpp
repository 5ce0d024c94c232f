// A Standard MIDI File is a header chunk "MThd" (format, track count,
// division) and chunks after it, of which the "MTrk" ones are tracks: events,
// each after a variable-length delta time, ending with the end-of-track meta
// event. Other chunks are skipped, as players do.
#include "sound/Midifile.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/Checkreg.h"
#include "common/Stfile.h"
#include "platform/path.h"

namespace {

uint32_t U32Be(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
unsigned U16Be(const unsigned char* p) { return unsigned(p[0]) << 8 | p[1]; }

struct Cursor {
    const unsigned char* p;
    size_t nPos, nEnd;
    std::string* psWhy;
    size_t* pnOffset;
    MidiFault* pLoose;  // the first loose end found, kept while the rest is checked
    MidiUse* pUse;      // filled in as the events are read
    bool Fail(const std::string& s, size_t nAt) {
        *psWhy = s;
        *pnOffset = nAt;
        return false;
    }
    // A fault that players cope with: noted (the first one), and go on.
    bool Loose(const std::string& s, size_t nAt) {
        if (*pLoose == MidiFault::None) {
            *pLoose = MidiFault::Loose;
            Fail(s, nAt);
        }
        return true;
    }
    // A variable-length number of at most four bytes.
    bool Number(uint32_t* pv, const char* szWhat) {
        const size_t nStart = nPos;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (nPos >= nEnd) return Fail(std::string("the track ends inside a ") + szWhat, nStart);
            const unsigned char c = p[nPos++];
            v = v << 7 | (c & 0x7F);
            if (!(c & 0x80)) {
                *pv = v;
                return true;
            }
        }
        return Fail(std::string("a ") + szWhat + " longer than four bytes", nStart);
    }
};

// The events of one track chunk, [nPos, nEnd).
bool ValidateTrack(Cursor c, int nTrack) {
    const std::string sTrack = "track " + std::to_string(nTrack) + ": ";
    unsigned char status = 0;  // the running status; 0: none
    while (c.nPos < c.nEnd) {
        uint32_t nDelta;
        if (!c.Number(&nDelta, "delta time")) return c.Fail(sTrack + *c.psWhy, *c.pnOffset);
        if (c.nPos >= c.nEnd) return c.Fail(sTrack + "the track ends after a delta time, without its event", c.nPos);
        const size_t nEvent = c.nPos;
        unsigned char b = c.p[c.nPos];
        if (b >= 0x80) {
            ++c.nPos;
        } else if (status == 0) {
            return c.Fail(sTrack + "a data byte where an event's status byte must stand", nEvent);
        } else {
            b = status;  // running status: the data bytes follow at once
        }
        if (b == 0xFF || b == 0xF0 || b == 0xF7) {
            status = 0;  // meta and system exclusive events cancel the running status
            unsigned char type = 0;
            if (b == 0xFF) {
                if (c.nPos >= c.nEnd) return c.Fail(sTrack + "the track ends inside a meta event", nEvent);
                type = c.p[c.nPos++];
            }
            uint32_t cb;
            if (!c.Number(&cb, "event length")) return c.Fail(sTrack + *c.psWhy, *c.pnOffset);
            if (cb > c.nEnd - c.nPos) return c.Fail(sTrack + "an event runs past the end of its track", nEvent);
            c.nPos += cb;
            if (b != 0xFF) c.pUse->bChorusSend = true;
            if (b == 0xFF && type == 0x2F)
                return c.nPos == c.nEnd ? true : c.Loose(sTrack + "bytes after the end-of-track event", c.nPos);
            continue;
        }
        if (b >= 0xF0)
            return c.Fail(sTrack + "a system message (status " + std::to_string(b) + ") that files do not hold", nEvent);
        status = b;
        const int nData = (b & 0xF0) == 0xC0 || (b & 0xF0) == 0xD0 ? 1 : 2;
        for (int i = 0; i < nData; ++i) {
            if (c.nPos >= c.nEnd) return c.Fail(sTrack + "the track ends inside an event", nEvent);
            if (c.p[c.nPos] >= 0x80) return c.Fail(sTrack + "an event has too few data bytes", c.nPos);
            ++c.nPos;
        }
        const unsigned char* pData = c.p + c.nPos - nData;
        switch (b & 0xF0) {
        case 0x90:
            if (pData[1] != 0) c.pUse->bNotes = true;
            break;
        case 0xB0:  // 93: chorus send level; 98, 99: a non-registered parameter
            if ((pData[0] == 93 && pData[1] != 0) || pData[0] == 98 || pData[0] == 99) c.pUse->bChorusSend = true;
            break;
        case 0xC0:
            c.pUse->programs.set(pData[0]);
            break;
        }
    }
    return c.Loose(sTrack + "the track does not end with an end-of-track event (FF 2F 00)", c.nEnd);
}

// The header chunk and the chunks after it.
bool ValidateChunks(Cursor& c) {
    const unsigned char* p = c.p;
    const size_t cb = c.nEnd;
    if (cb < 14 || std::memcmp(p, "MThd", 4) != 0)
        return c.Fail("it does not start with a MIDI header chunk \"MThd\"", 0);
    const uint32_t cbHeader = U32Be(p + 4);
    if (cbHeader < 6 || cbHeader > cb - 8) return c.Fail("its header chunk has a wrong length", 4);
    // Longer headers are allowed, but players that take the header as 6
    // bytes read what follows as chunks of their own.
    if (cbHeader != 6) c.Loose("its header chunk is " + std::to_string(cbHeader) + " bytes long, not 6", 4);
    const unsigned nFormat = U16Be(p + 8), nTracks = U16Be(p + 10), nDivision = U16Be(p + 12);
    if (nFormat > 2) return c.Fail("its format is " + std::to_string(nFormat) + ", not 0, 1 or 2", 8);
    if (nTracks == 0) return c.Fail("its header says it has no tracks", 10);
    if (nFormat == 0 && nTracks != 1)
        return c.Fail("its header says format 0 with " + std::to_string(nTracks) + " tracks (format 0 has one)", 10);
    if (nDivision == 0) return c.Fail("its header gives a time division of 0", 12);
    size_t nPos = 8 + size_t(cbHeader);
    unsigned nFound = 0;
    while (nPos < cb) {
        if (cb - nPos < 8) return c.Fail("the file ends inside a chunk header", nPos);
        const uint32_t cbChunk = U32Be(p + nPos + 4);
        if (cbChunk > cb - nPos - 8)
            return c.Fail("a chunk says " + std::to_string(cbChunk) + " bytes, but the file ends before them", nPos);
        if (std::memcmp(p + nPos, "MTrk", 4) == 0) {
            ++nFound;
            if (!ValidateTrack(Cursor{p, nPos + 8, nPos + 8 + cbChunk, c.psWhy, c.pnOffset, c.pLoose, c.pUse}, int(nFound)))
                return false;
        }
        nPos += 8 + size_t(cbChunk);
    }
    if (nFound < nTracks)
        return c.Fail("its header says " + std::to_string(nTracks) + " tracks, but the file holds " +
                          std::to_string(nFound),
                      10);
    return true;
}

}  // namespace

MidiFault ValidateMidiFile(const unsigned char* p, size_t cb, std::string* psWhy, size_t* pnOffset,
                           MidiUse* pUse) {
    MidiFault loose = MidiFault::None;
    MidiUse use;
    Cursor c{p, 0, cb, psWhy, pnOffset, &loose, &use};
    const MidiFault fault = ValidateChunks(c) ? loose : MidiFault::Broken;
    if (pUse) *pUse = use;
    return fault;
}

void FitChunksToFile(std::vector<unsigned char>& data) {
    if (data.size() < 8) return;
    size_t nPos = 0;
    while (nPos < data.size()) {
        const size_t nLeft = data.size() - nPos;
        if (nLeft < 8) {
            data.resize(nPos);  // a chunk header cut short
            return;
        }
        unsigned char* pLen = data.data() + nPos + 4;
        if (U32Be(pLen) > nLeft - 8) {
            const uint32_t cb = uint32_t(nLeft - 8);
            pLen[0] = (unsigned char)(cb >> 24);
            pLen[1] = (unsigned char)(cb >> 16);
            pLen[2] = (unsigned char)(cb >> 8);
            pLen[3] = (unsigned char)cb;
        }
        nPos += 8 + size_t(U32Be(pLen));
    }
}

MidiRead ReadMidiBytes(std::FILE* fp, std::vector<unsigned char>& data) {
    unsigned char ab[65536];
    size_t n;
    while ((n = std::fread(ab, 1, sizeof ab, fp)) > 0) {
        if (data.size() + n > kMaxMidiBytes) return MidiRead::TooLarge;
        data.insert(data.end(), ab, ab + n);
    }
    return std::ferror(fp) ? MidiRead::Unreadable : MidiRead::Ok;
}

// --check: the music file read as the player reads it and its structure
// checked. The story plays on without music it cannot play, so a missing
// file is only a warning; a file that is there but broken is an error.
void CheckMidiFile(const char* szName) {
    std::string sPath;
    if (win::ResolveStoryPath(szName, sPath) == win::PathFound::Missing) {
        CheckReportFile(szName, TRUE, "cannot be opened (tried \"%s\")%s; the story plays on without this music",
                        win::PathForDisplay(sPath).c_str(), StMissingNameHint(szName).c_str());
        return;
    }
    if (!StFileExists(szName)) return;  // the warning of a name found only by a fallback
    if (std::strlen(szName) > kMaxMidiName) {
        CheckReportFile(szName, FALSE, "has a name longer than %zu bytes: the music player refuses it", kMaxMidiName);
        return;
    }
    std::FILE* fp = std::fopen(sPath.c_str(), "rb");
    if (!fp) {
        CheckReportFile(szName, FALSE, "cannot be read");
        return;
    }
    std::vector<unsigned char> data;
    const MidiRead read = ReadMidiBytes(fp, data);
    std::fclose(fp);
    std::string sWhy;
    size_t nOffset = 0;
    if (read == MidiRead::Unreadable)
        CheckReportFile(szName, FALSE, "cannot be read");
    else if (read == MidiRead::TooLarge)
        CheckReportFile(szName, FALSE, "is larger than 16 MiB: the music player refuses it");
    else if (MidiFault fault = ValidateMidiFile(data.data(), data.size(), &sWhy, &nOffset); fault == MidiFault::Broken)
        CheckReportFile(szName, FALSE, "is not a valid MIDI file: %s (at byte %zu); the music would not play",
                        sWhy.c_str(), nOffset);
    else if (fault == MidiFault::Loose)
        CheckReportFile(szName, TRUE, "is not quite a standard MIDI file: %s (at byte %zu); it plays, but other "
                        "players may stumble", sWhy.c_str(), nOffset);
}
