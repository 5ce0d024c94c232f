// Headless device: a virtual clock, keys from a script, frames kept in memory
// for PNG screenshots, message boxes printed to stderr and dismissed at once.
// Limitations: no sound output yet; the clock moves only when the script says.
// Depends on: the PNG writer of the platform layer.
#include "platform/headless/headless.h"

#include <cstdlib>
#include <sstream>

#include "platform/pngwrite.h"

namespace headless {

uint32_t ParseKeyName(const std::string& name) {
    static const struct {
        const char* sz;
        uint32_t vk;
    } keys[] = {{"SPACE", 0x20}, {"ESCAPE", 0x1B}, {"RETURN", 0x0D},
                {"UP", 0x26},    {"DOWN", 0x28},   {"BACK", 0x08}};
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

void HeadlessDevice::Present(const uint16_t* pPixels, int nPitch) {
    for (int y = 0; y < dev::SCREEN_HEIGHT; ++y)
        std::copy(pPixels + size_t(y) * nPitch, pPixels + size_t(y) * nPitch + dev::SCREEN_WIDTH,
                  m_screen.begin() + size_t(y) * dev::SCREEN_WIDTH);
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
        if (m_nKeys > 0) {
            --m_nKeys;
            return {dev::Event::KEYDOWN, m_vk};
        }
        if (m_nTicks > 0) {
            if (dwDeadline == UINT32_MAX) {  // no frame timer: nothing to tick
                m_nTicks = 0;
                continue;
            }
            if (int32_t(dwDeadline - m_now) > 0) m_now = dwDeadline;
            --m_nTicks;
            return {dev::Event::NONE, 0};
        }
        if (m_bWaiting) {
            if (dwDeadline != UINT32_MAX && int32_t(dwDeadline - m_waitUntil) <= 0) {
                if (int32_t(dwDeadline - m_now) > 0) m_now = dwDeadline;
                return {dev::Event::NONE, 0};
            }
            m_now = m_waitUntil;
            m_bWaiting = false;
            continue;
        }
        if (m_bEnded || !NextLine()) {
            m_bEnded = true;
            return {dev::Event::CLOSE, 0};
        }
    }
}

bool HeadlessDevice::Fail(const std::string& msg) {
    std::fprintf(stderr, "script:%d: %s\n", m_nLine, msg.c_str());
    std::fflush(stderr);
    m_nStatus = 2;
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
        if (cmd == "key") {
            std::string name;
            long n = 0;
            if (!(in >> name)) return Fail("key needs a key name");
            uint32_t vk = ParseKeyName(name);
            if (!vk) return Fail("unknown key '" + name + "'");
            if (!ParseCount(in, 1, 100000, n)) return Fail("bad key count");
            if (in >> extra) return Fail("unexpected '" + extra + "'");
            m_vk = vk;
            m_nKeys = int(n);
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
            std::string file;
            if (!(in >> file)) return Fail("shot needs a file name");
            if (in >> extra) return Fail("unexpected '" + extra + "'");
            if (!WritePng565(file.c_str(), m_screen.data(), dev::SCREEN_WIDTH, dev::SCREEN_HEIGHT,
                             dev::SCREEN_WIDTH))
                return Fail("cannot write '" + file + "'");
            continue;
        }
        if (cmd == "state") {
            if (in >> extra) return Fail("unexpected '" + extra + "'");
            std::string s = m_stateJson ? m_stateJson() : "{}";
            std::fputs(s.c_str(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
            continue;
        }
        return Fail("unknown command '" + cmd + "'");
    }
    return false;
}

}  // namespace headless
