// Headless device: a virtual clock, keys from a script, frames kept in memory
// for PNG screenshots, message boxes printed to stderr and dismissed at once.
// Multimedia timers and audio run in step with the clock; the mix may go to
// a WAV file. Limitations: the clock moves only when the script says.
// Depends on: the PNG writer of the platform layer, mmtimer, the audio clock.
#include "platform/headless/headless.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/mmtimer.h"
#include "platform/pngwrite.h"

namespace headless {

uint32_t ParseKeyName(const std::string& name) {
    static const struct {
        const char* sz;
        uint32_t vk;
    } keys[] = {{"SPACE", 0x20},  {"ESCAPE", 0x1B}, {"RETURN", 0x0D}, {"UP", 0x26},     {"DOWN", 0x28},
                {"BACK", 0x08},   {"F1", 0x70},     {"F2", 0x71},     {"F5", 0x74},     {"F9", 0x78},
                {"PRIOR", 0x21},  {"NEXT", 0x22},   {"TAB", 0x09},    {"A", 0x41},      {"M", 0x4D},
                {"R", 0x52},      {"V", 0x56},      {"DELETE", 0x2E}, {"CONTROL", 0x11}, {"LEFT", 0x25},
                {"RIGHT", 0x27}};
    for (auto& k : keys)
        if (name == k.sz) return k.vk;
    if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        char* end = nullptr;
        unsigned long v = std::strtoul(name.c_str() + 2, &end, 16);
        if (*end == '\0' && v > 0 && v < 0x100) return uint32_t(v);
    }
    return 0;
}

HeadlessDevice::HeadlessDevice(FILE* pScript, std::function<std::string()> stateJson)
    : m_pScript(pScript),
      m_stateJson(std::move(stateJson)),
      m_screen(size_t(dev::SCREEN_WIDTH) * dev::SCREEN_HEIGHT, 0) {}

HeadlessDevice::~HeadlessDevice() { CloseAudioOut(); }

bool HeadlessDevice::CloseAudioOut() {
    FinishAudioOut();
    if (m_pWav && !m_wav.Commit() && !m_bWavError) {
        m_bWavError = true;
        std::fprintf(stderr, "morivel: cannot write audio %s\n", m_wav.Error().c_str());
    }
    m_pWav = nullptr;
    return !m_bWavError;
}

void HeadlessDevice::AdvanceTo(uint32_t dwTo) {
    uint32_t due = 0;
    while (mm::NextTimerDue(&due) && int32_t(due - dwTo) <= 0) {
        if (int32_t(due - m_now) > 0) {
            PullAudioTo(due);
            m_now = due;
        }
        mm::RunTimersDue(m_now);
    }
    if (int32_t(dwTo - m_now) > 0) {
        PullAudioTo(dwTo);
        m_now = dwTo;
    }
}

bool HeadlessDevice::StartAudio(int nRate, AudioPullFn pfnPull, void* pUser) {
    // Chunks of 1024 frames: the mix is pulled (and captured) in these steps.
    if (!m_audio.Start(nRate, m_now, dev::AudioClock::Kind::VIRTUAL, pfnPull, pUser, 1024)) return false;
    if (!m_nWavRate) m_nWavRate = nRate;
    return true;
}

void HeadlessDevice::StopAudio() {
    m_audio.Stop();
    FinishAudioOut();
}

// Pulls the frames of the span from the audio's start to dwTime that have not
// been pulled yet: the clock is virtual, so the count follows it exactly,
// whatever the steps.
void HeadlessDevice::PullAudioTo(uint32_t dwTime) {
    auto capture = [](int16_t* p, int n, void* pSelf) { static_cast<HeadlessDevice*>(pSelf)->Capture(p, n); };
    m_audio.PullDue(dwTime, capture, this);
}

// Appends a pulled chunk to the WAV file, if one is being written.
void HeadlessDevice::Capture(int16_t* pStereo, int nFrames) {
    if (!m_pWav || m_bWavError) return;
    // A RIFF file counts its bytes in 32 bits: the capture ends there.
    const size_t cb = size_t(nFrames) * 4;
    if (uint64_t(m_cbWavData) + cb > 0xFFFFFFFFull - 36) return;
    if constexpr (std::endian::native == std::endian::big)
        for (int i = 0; i < 2 * nFrames; ++i) {
            const uint16_t v = uint16_t(pStereo[i]);
            pStereo[i] = int16_t(uint16_t(v << 8 | v >> 8));
        }
    if (std::fwrite(pStereo, 1, cb, m_pWav) != cb) {
        m_wav.SetFailed();
        m_bWavError = true;
    }
    m_cbWavData += uint32_t(cb);
}

// The 44-byte header of a 16-bit stereo PCM file.
static void WavHeader(uint8_t* h, int nRate, uint32_t cbData) {
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = uint8_t(v >> (8 * i));
    };
    auto put16 = [&](int at, uint16_t v) {
        h[at] = uint8_t(v);
        h[at + 1] = uint8_t(v >> 8);
    };
    std::memcpy(h, "RIFF", 4);
    put32(4, 36 + cbData);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);  // PCM
    put16(22, 2);
    put32(24, uint32_t(nRate));
    put32(28, uint32_t(nRate) * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, cbData);
}

bool HeadlessDevice::SetAudioOut(const char* szFile) {
    CloseAudioOut();
    m_pWav = nullptr;
    m_cbWavData = 0;
    m_bWavError = false;
    // The mix arrives a tick at a time: written in large pieces it costs the
    // system a quarter of what 4 KB writes would.
    if (!szFile || !m_wav.Open(szFile, 256 * 1024)) return false;
    m_pWav = m_wav.File();
    uint8_t h[44];
    WavHeader(h, m_nWavRate ? m_nWavRate : 44100, 0);
    if (std::fwrite(h, 1, sizeof h, m_pWav) != sizeof h) {
        m_wav.SetFailed();
        m_bWavError = true;
    }
    return !m_bWavError;
}

// Completes the WAV header for what has been written so far; the file stays
// open for audio that may start again.
void HeadlessDevice::FinishAudioOut() {
    if (!m_pWav) return;
    uint8_t h[44];
    WavHeader(h, m_nWavRate ? m_nWavRate : 44100, m_cbWavData);
    if (!m_bWavError && (std::fflush(m_pWav) != 0 || std::fseek(m_pWav, 0, SEEK_SET) != 0 ||
                         std::fwrite(h, 1, sizeof h, m_pWav) != sizeof h || std::fflush(m_pWav) != 0 ||
                         std::fseek(m_pWav, 0, SEEK_END) != 0)) {
        m_wav.SetFailed();
        m_bWavError = true;
    }
    if (m_bWavError) {
        // Nothing of a failed capture is left that could pass for a whole one.
        std::fprintf(stderr, "morivel: cannot write audio %s\n", m_wav.Error().c_str());
        m_wav.Abort();
        m_pWav = nullptr;
    }
}

void HeadlessDevice::Present(const uint16_t* pPixels, int nPitch) {
    m_pFrame = pPixels;
    m_nFramePitch = nPitch;
}

void HeadlessDevice::FrameGone(const uint16_t* pPixels) {
    if (pPixels == m_pFrame) Screen();
}

// The shown pixels stay as they are until the next Present, so one copy
// serves every read until then.
const std::vector<uint16_t>& HeadlessDevice::Screen() {
    if (m_pFrame) {
        for (int y = 0; y < dev::SCREEN_HEIGHT; ++y)
            std::copy(m_pFrame + size_t(y) * m_nFramePitch,
                      m_pFrame + size_t(y) * m_nFramePitch + dev::SCREEN_WIDTH,
                      m_screen.begin() + size_t(y) * dev::SCREEN_WIDTH);
        m_pFrame = nullptr;
    }
    return m_screen;
}

void HeadlessDevice::BeginMessageBox(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "messagebox: [%s] %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    m_lastBox = text;
    ++m_nBoxes;
    m_bBoxOpen = true;
}

dev::Event HeadlessDevice::WaitEvent(uint32_t dwDeadline) {
    for (;;) {
        if (m_bBoxOpen) {
            m_bBoxOpen = false;
            return {dev::Event::DISMISS, 0};
        }
        if (m_bKeyUpDue) {
            m_bKeyUpDue = false;
            return {dev::Event::KEYUP, m_vk};
        }
        if (m_nKeys > 0) {
            --m_nKeys;
            if (m_keyMode == KeyMode::UP) return {dev::Event::KEYUP, m_vk};
            m_bKeyUpDue = m_keyMode == KeyMode::PRESS;
            return {dev::Event::KEYDOWN, m_vk};
        }
        if (m_nTicks > 0) {
            if (dwDeadline == UINT32_MAX) {  // no frame timer: nothing to tick
                m_nTicks = 0;
                continue;
            }
            AdvanceTo(dwDeadline);
            --m_nTicks;
            return {dev::Event::NONE, 0};
        }
        if (m_bWaiting) {
            if (dwDeadline != UINT32_MAX && int32_t(dwDeadline - m_waitUntil) <= 0) {
                AdvanceTo(dwDeadline);
                return {dev::Event::NONE, 0};
            }
            AdvanceTo(m_waitUntil);
            m_bWaiting = false;
            continue;
        }
        if (m_bEnded || !NextLine()) {
            m_bEnded = true;
            return {dev::Event::CLOSE, 0};
        }
    }
}

bool HeadlessDevice::Fail(const std::string& msg, int nStatus) {
    std::fprintf(stderr, "script:%d: %s\n", m_nLine, msg.c_str());
    std::fflush(stderr);
    m_nStatus = nStatus;
    return false;
}

// Reads a count argument: absent gives the default, otherwise a whole number.
static bool ParseCount(std::istringstream& in, long nDefault, long nMax, long& n) {
    std::string s;
    if (!(in >> s)) {
        n = nDefault;
        return true;
    }
    char* end = nullptr;
    n = std::strtol(s.c_str(), &end, 10);
    return *end == '\0' && n >= 0 && n <= nMax;
}

bool HeadlessDevice::NextLine() {
    if (!m_pScript) return false;
    char* pLine = nullptr;
    size_t cbLine = 0;
    struct Free {
        char*& p;
        ~Free() { std::free(p); }
    } freeLine{pLine};
    while (getline(&pLine, &cbLine, m_pScript) >= 0) {
        ++m_nLine;
        std::string line = pLine;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::string cmd, extra;
        if (!(in >> cmd)) continue;  // blank line
        if (cmd == "key" || cmd == "keydown" || cmd == "keyup") {
            std::string name;
            long n = 1;
            if (!(in >> name)) return Fail(cmd + " needs a key name");
            uint32_t vk = ParseKeyName(name);
            if (!vk) return Fail("unknown key '" + name + "'");
            if (cmd == "key" && !ParseCount(in, 1, 100000, n)) return Fail("bad key count");
            if (in >> extra) return Fail("unexpected '" + extra + "'");
            m_vk = vk;
            m_nKeys = int(n);
            m_keyMode = cmd == "key" ? KeyMode::PRESS : cmd == "keydown" ? KeyMode::DOWN : KeyMode::UP;
            return true;
        }
        if (cmd == "tick") {
            long n = 0;
            if (!ParseCount(in, 1, 10000000, n)) return Fail("bad tick count");
            if (in >> extra) return Fail("unexpected '" + extra + "'");
            m_nTicks = int(n);
            return true;
        }
        if (cmd == "wait") {
            long ms = 0;
            std::string s;
            if (!(in >> s)) return Fail("wait needs milliseconds");
            std::istringstream one(s);
            if (!ParseCount(one, 0, 1000000000, ms)) return Fail("bad milliseconds '" + s + "'");
            if (in >> extra) return Fail("unexpected '" + extra + "'");
            m_bWaiting = true;
            m_waitUntil = m_now + uint32_t(ms);
            return true;
        }
        if (cmd == "shot") {
            // The name is the rest of the line, blanks inside it included.
            std::string file;
            std::getline(in >> std::ws, file);
            file.erase(file.find_last_not_of(" \t\r\n\f\v") + 1);
            if (file.empty()) return Fail("shot needs a file name");
            std::string path = !m_shotFolder.empty() && file[0] != '/' ? m_shotFolder + "/" + file : file;
            std::string why;
            if (!WritePng565(path.c_str(), Screen().data(), dev::SCREEN_WIDTH, dev::SCREEN_HEIGHT,
                             dev::SCREEN_WIDTH, &why))
                return Fail("cannot write shot " + why, 1);
            continue;
        }
        if (cmd == "state") {
            if (in >> extra) return Fail("unexpected '" + extra + "'");
            std::string s = (m_stateJson ? m_stateJson() : "{}") + "\n";
            if (std::fwrite(s.data(), 1, s.size(), stdout) != s.size() || std::fflush(stdout) != 0)
                return Fail(std::string("cannot write state to standard output: ") + std::strerror(errno), 1);
            continue;
        }
        return Fail("unknown command '" + cmd + "'");
    }
    return false;
}

}  // namespace headless
