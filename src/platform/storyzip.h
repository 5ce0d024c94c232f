// A story packed as a .zip, unpacked into a private temporary folder (mode
// 0700) with the limits the browser's reader applies, through libzip. Names
// are written as the zip holds them (code page 949 or UTF-8 bytes: the story
// resolver finds either); names that would land outside the folder are
// skipped. The folder goes with the Unpacked that made it.
#pragma once
#include <cstdint>
#include <string>

namespace storyzip {

struct Limits {
    uint64_t cbTotal = 256ull << 20;  // all files unpacked
    uint64_t cbFile = 128ull << 20;   // one file unpacked
    uint64_t nEntries = 20000;
    uint64_t nRatio = 100;            // unpacked against packed, for a zip that
    uint64_t cbRatioFrom = 32ull << 20;  // unpacks to more than this
};

class Unpacked {
public:
    Unpacked() = default;
    Unpacked(const Unpacked&) = delete;
    Unpacked& operator=(const Unpacked&) = delete;
    ~Unpacked() { Remove(); }
    // Unpacks szZip. False with sError ("FILE: what is wrong") when it is no
    // zip, is damaged, encrypted, packed in a way libzip cannot read, over a
    // limit, or cannot be written; nothing is left behind then.
    bool Unpack(const std::string& szZip, std::string& sError, const Limits& limits = Limits());
    // The folder to play: the temporary folder, or the one folder inside it
    // that holds everything.
    const std::string& StoryFolder() const { return m_story; }
    // Removes the temporary folder (also done by the destructor).
    void Remove();

private:
    std::string m_root, m_story;
};

// True when the file starts as a zip does (a local header or an empty zip).
bool LooksLikeZip(const std::string& szPath);

}  // namespace storyzip
