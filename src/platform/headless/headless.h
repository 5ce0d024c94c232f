// Headless device: a virtual clock, keys from a script, frames kept in memory
// for PNG screenshots, message boxes printed to stderr and dismissed at once.
// Limitations: no sound output yet; one script per run.
// Depends on: the PNG writer of the platform layer.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/device.h"

namespace headless {

class HeadlessDevice : public dev::Device {
public:
    // pScript may be null: then the device closes the window at the first wait.
    HeadlessDevice(FILE* pScript, std::function<std::string()> stateJson);
    void Present(const uint16_t* pPixels, int nPitch) override;
    uint32_t Now() override { return m_now; }
    dev::Event WaitEvent(uint32_t dwDeadline) override;
    void BeginMessageBox(const std::string& caption, const std::string& text) override;

    // 0: the script ran to its end; 2: a line was not understood.
    int ScriptStatus() const { return m_nStatus; }
    const std::vector<uint16_t>& Screen() const { return m_screen; }
    int MessageBoxCount() const { return m_nBoxes; }
    const std::string& LastMessageBox() const { return m_lastBox; }

private:
    bool NextLine();  // reads and starts the next script line; false at its end
    bool Fail(const std::string& msg);

    FILE* m_pScript;
    std::function<std::string()> m_stateJson;
    uint32_t m_now = 0;
    int m_nLine = 0;
    int m_nStatus = 0;
    bool m_bEnded = false;
    bool m_bBoxOpen = false;
    int m_nBoxes = 0;
    std::string m_lastBox;
    uint32_t m_vk = 0;
    int m_nKeys = 0;         // key presses still to deliver
    int m_nTicks = 0;        // frame ticks still to run
    bool m_bWaiting = false;
    uint32_t m_waitUntil = 0;
    std::vector<uint16_t> m_screen;
};

// Parses a key name of the script (SPACE, ESCAPE, ..., or 0x41); 0 if unknown.
uint32_t ParseKeyName(const std::string& name);

}  // namespace headless
