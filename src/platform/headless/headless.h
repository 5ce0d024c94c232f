// Headless device: a virtual clock, keys from a script, frames kept in memory
// for PNG screenshots, message boxes printed to stderr and dismissed at once.
// Script lines: `key NAME [COUNT]` (press and release), `keydown NAME` and
// `keyup NAME` (hold and let go, as Ctrl for skip), `tick [N]`, `wait MS`,
// `shot FILE.png` (what is presented, the player's overlays included),
// `state`.
// As the clock moves it runs the multimedia timers falling due and pulls
// exactly that span's audio (kept in a WAV file when asked), in time order,
// so a run is repeatable byte for byte.
// Limitations: one script per run. Depends on: the PNG writer, mmtimer, the
// audio clock.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/audioclock.h"
#include "platform/device.h"
#include "platform/outfile.h"

namespace headless {

class HeadlessDevice : public dev::Device {
public:
    // pScript may be null: then the device closes the window at the first wait.
    HeadlessDevice(FILE* pScript, std::function<std::string()> stateJson);
    // Relative `shot` names are taken from this folder (where the program
    // started, before it changed to the story); empty: the current one.
    void SetShotFolder(const std::string& szFolder) { m_shotFolder = szFolder; }
    ~HeadlessDevice() override;
    void Present(const uint16_t* pPixels, int nPitch) override;
    void FrameGone(const uint16_t* pPixels) override;
    uint32_t Now() override { return m_now; }
    dev::Event WaitEvent(uint32_t dwDeadline) override;
    void BeginMessageBox(const std::string& caption, const std::string& text) override;
    bool StartAudio(int nRate, AudioPullFn pfnPull, void* pUser) override;
    void StopAudio() override;
    bool HasVirtualClock() const override { return true; }
    bool AudioHeard() const override { return m_pWav != nullptr; }  // only a WAV file hears it

    // Writes the mixed sound to a 16-bit stereo WAV file (its header is
    // completed when the audio stops and when the device goes; the file gets
    // its name at CloseAudioOut). False when the file cannot be created.
    bool SetAudioOut(const char* szFile);
    // Completes and closes the WAV file; false if any of it could not be
    // written (already reported on stderr). True when there is none.
    bool CloseAudioOut();
    // Moves the clock on to dwTo: each multimedia timer due on the way runs
    // at its deadline, after the audio up to that moment has been pulled.
    void AdvanceTo(uint32_t dwTo);
    // Audio frames pulled since the audio started.
    uint64_t AudioFrames() const { return m_audio.FramesPulled(); }

    // 0: the script ran to its end; 1: a shot or a state line could not be
    // written (reported on stderr); 2: a line was not understood.
    int ScriptStatus() const { return m_nStatus; }
    // The frame on the screen now (copied from the presented pixels).
    const std::vector<uint16_t>& Screen();
    int MessageBoxCount() const { return m_nBoxes; }
    const std::string& LastMessageBox() const { return m_lastBox; }

private:
    bool NextLine();  // reads and starts the next script line; false at its end
    // Stops the script with "script:LINE: msg" on stderr and that status.
    bool Fail(const std::string& msg, int nStatus = 2);
    void PullAudioTo(uint32_t dwTime);
    void Capture(int16_t* pStereo, int nFrames);
    void FinishAudioOut();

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
    // A `key` line presses and releases (KEYDOWN, then KEYUP); `keydown`
    // and `keyup` lines deliver one half each.
    enum class KeyMode { PRESS, DOWN, UP } m_keyMode = KeyMode::PRESS;
    bool m_bKeyUpDue = false;  // the release of the press just delivered
    int m_nTicks = 0;        // frame ticks still to run
    bool m_bWaiting = false;
    uint32_t m_waitUntil = 0;
    // The shown frame is kept by reference (from Present to the next Present
    // or FrameGone) and copied into m_screen only when it is looked at.
    const uint16_t* m_pFrame = nullptr;
    int m_nFramePitch = 0;
    std::vector<uint16_t> m_screen;
    std::string m_shotFolder;
    // Audio: from StartAudio to StopAudio; the frames pulled stay counted after.
    dev::AudioClock m_audio;
    // --audio-out: from SetAudioOut to the device's end.
    outfile::OutFile m_wav;
    FILE* m_pWav = nullptr;  // m_wav's file while the capture goes on
    uint32_t m_cbWavData = 0;
    int m_nWavRate = 0;
    bool m_bWavError = false;
};

// Parses a key name of the script (SPACE, ESCAPE, RETURN, UP, DOWN, BACK,
// the player's F1 F2 F5 F9 PRIOR NEXT TAB A M R V DELETE CONTROL LEFT RIGHT,
// or a code like 0x41); 0 if unknown.
uint32_t ParseKeyName(const std::string& name);

}  // namespace headless
