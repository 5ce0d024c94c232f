// A SoundFont 2 file is a RIFF "sfbk" form: an INFO list, the samples
// ("sdta") and the "pdta" list of tables. Presets (phdr) own zones (pbag),
// each a run of modulators (pmod) and generators (pgen); a preset zone plays
// an instrument (generator 41), whose zones are laid out the same way (inst,
// ibag, imod, igen). Every table ends with a terminal record that marks the
// end of the last entry's run. Only the tables are read.
#include "sound/Soundfont.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr unsigned GEN_CHORUS_SEND = 15;
constexpr unsigned GEN_INSTRUMENT = 41;
// Far above the tables of any real soundfont; a larger list is not read.
constexpr uint32_t MAX_TABLE_BYTES = 64u * 1024 * 1024;

unsigned U16(const unsigned char* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
uint32_t U32(const unsigned char* p) { return uint32_t(U16(p)) | uint32_t(U16(p + 2)) << 16; }

struct Table {
    const unsigned char* p = nullptr;
    size_t nCount = 0;  // records, the terminal one included
    size_t cbRecord = 0;
    const unsigned char* At(size_t i) const { return p + i * cbRecord; }
};

// The zones [nFirst, nEnd) of a bag table, checked against their runs of
// modulators and generators; fOnGen and fOnMod see every record of them.
template <typename GenFn, typename ModFn>
bool ForZones(const Table& bags, size_t nFirst, size_t nEnd, const Table& mods, const Table& gens, GenFn fOnGen,
              ModFn fOnMod) {
    if (nFirst > nEnd || nEnd >= bags.nCount) return false;
    for (size_t b = nFirst; b < nEnd; ++b) {
        const unsigned nGen = U16(bags.At(b)), nGenEnd = U16(bags.At(b + 1));
        const unsigned nMod = U16(bags.At(b) + 2), nModEnd = U16(bags.At(b + 1) + 2);
        // A run ends at the latest at the table's terminal record.
        if (nGen > nGenEnd || nGenEnd >= gens.nCount || nMod > nModEnd || nModEnd >= mods.nCount) return false;
        for (unsigned g = nGen; g < nGenEnd; ++g)
            if (!fOnGen(U16(gens.At(g)), U16(gens.At(g) + 2))) return false;
        for (unsigned m = nMod; m < nModEnd; ++m) fOnMod(U16(mods.At(m) + 2), int16_t(U16(mods.At(m) + 4)));
    }
    return true;
}

// A modulator drives the chorus send when it has it as its destination.
auto WatchMods(bool& bChorus) {
    return [&bChorus](unsigned nDest, int nAmount) { bChorus |= nDest == GEN_CHORUS_SEND && nAmount != 0; };
}

}  // namespace

bool FindChorusPrograms(const unsigned char* p, size_t cb, std::bitset<128>* pPrograms) {
    pPrograms->set();
    struct Want {
        const char* szId;
        size_t cbRecord, nMin;
        Table t;
    } want[] = {{"phdr", 38, 2, {}}, {"pbag", 4, 1, {}}, {"pmod", 10, 1, {}}, {"pgen", 4, 1, {}},
                {"inst", 22, 1, {}}, {"ibag", 4, 1, {}}, {"imod", 10, 1, {}}, {"igen", 4, 1, {}}};
    for (size_t at = 0; at + 8 <= cb;) {
        const uint32_t cbChunk = U32(p + at + 4);
        if (cbChunk > cb - at - 8) return false;
        for (Want& w : want) {
            if (std::memcmp(p + at, w.szId, 4) != 0) continue;
            if (cbChunk % w.cbRecord != 0 || cbChunk / w.cbRecord < w.nMin) return false;
            w.t = Table{p + at + 8, cbChunk / w.cbRecord, w.cbRecord};
        }
        at += 8 + size_t(cbChunk) + (cbChunk & 1);
    }
    for (const Want& w : want)
        if (!w.t.p) return false;
    const Table &phdr = want[0].t, &pbag = want[1].t, &pmod = want[2].t, &pgen = want[3].t;
    const Table &inst = want[4].t, &ibag = want[5].t, &imod = want[6].t, &igen = want[7].t;

    // Instruments that send to the chorus (the terminal record is none).
    std::vector<bool> chorusInst(inst.nCount - 1);
    for (size_t i = 0; i + 1 < inst.nCount; ++i) {
        bool bChorus = false;
        auto onGen = [&](unsigned nOper, unsigned nAmount) {
            bChorus |= nOper == GEN_CHORUS_SEND && nAmount != 0;
            return true;
        };
        if (!ForZones(ibag, U16(inst.At(i) + 20), U16(inst.At(i + 1) + 20), imod, igen, onGen, WatchMods(bChorus)))
            return false;
        chorusInst[i] = bChorus;
    }
    std::bitset<128> programs;
    for (size_t i = 0; i + 1 < phdr.nCount; ++i) {
        bool bChorus = false;
        auto onGen = [&](unsigned nOper, unsigned nAmount) {
            if (nOper == GEN_INSTRUMENT) {
                if (nAmount >= chorusInst.size()) return false;
                bChorus |= chorusInst[nAmount];
            }
            bChorus |= nOper == GEN_CHORUS_SEND && nAmount != 0;
            return true;
        };
        if (!ForZones(pbag, U16(phdr.At(i) + 24), U16(phdr.At(i + 1) + 24), pmod, pgen, onGen, WatchMods(bChorus)))
            return false;
        // A program change reaches programs 0 to 127 only.
        const unsigned nProgram = U16(phdr.At(i) + 20);
        if (bChorus && nProgram < programs.size()) programs.set(nProgram);
    }
    *pPrograms = programs;
    return true;
}

bool ReadChorusPrograms(const char* szPath, std::bitset<128>* pPrograms) {
    pPrograms->set();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> fp(std::fopen(szPath, "rb"), std::fclose);
    unsigned char ab[12];
    if (!fp || fseeko(fp.get(), 0, SEEK_END) != 0) return false;
    const off_t cbFile = ftello(fp.get());
    if (cbFile < 12 || fseeko(fp.get(), 0, SEEK_SET) != 0 || std::fread(ab, 1, 12, fp.get()) != 12 ||
        std::memcmp(ab, "RIFF", 4) != 0 || std::memcmp(ab + 8, "sfbk", 4) != 0)
        return false;
    // The form's chunks, to the "pdta" list; the samples before it are passed over.
    while (std::fread(ab, 1, 8, fp.get()) == 8) {
        const uint32_t cbChunk = U32(ab + 4);
        off_t cbSkip = off_t(cbChunk) + (cbChunk & 1);
        if (std::memcmp(ab, "LIST", 4) == 0) {
            if (cbChunk < 4 || std::fread(ab, 1, 4, fp.get()) != 4) return false;
            cbSkip -= 4;
            if (std::memcmp(ab, "pdta", 4) == 0) {
                if (cbChunk - 4 > MAX_TABLE_BYTES || off_t(cbChunk - 4) > cbFile - ftello(fp.get())) return false;
                std::vector<unsigned char> tables(cbChunk - 4);
                if (std::fread(tables.data(), 1, tables.size(), fp.get()) != tables.size()) return false;
                return FindChorusPrograms(tables.data(), tables.size(), pPrograms);
            }
        }
        if (fseeko(fp.get(), cbSkip, SEEK_CUR) != 0) return false;
    }
    return false;
}
