// Self-voicing: after each message the voice compares what the player would
// now see with what it last said, and says what changed: the title, the menu
// and its highlighted item, each piece of text as it appears (unless the
// piece has a voice wave of its own), a choice list and its highlighted
// option, message boxes. An announcement caused by a key cuts off whatever
// was being said; one the game makes by itself (the menu sliding in after
// the title) waits for it. Each utterance is traced as it is decided, so
// the trace does not depend on the synthesiser or the sound device.
#include "player/Voice.h"

#include <cstdio>
#include <deque>
#include <initializer_list>

#include "game/Gameproc.h"
#include "platform/cp949.h"
#include "platform/device.h"
#include "platform/trace.h"
#include "player/Player.h"
#include "player/Prefs.h"
#include "player/Pronounce.h"
#include "scenario/Choice.h"
#include "scenario/Textread.h"
#include "sound/Ds.h"
#include "sound/Speech.h"

namespace {

constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_C = 0x43, VK_R = 0x52, VK_V = 0x56;

struct Utterance {
    std::string text;  // as traced and repeated
    std::string said;  // as given to the pronunciation pass
    const char* szFor = "";
};

// Self-voicing for the run: from VoiceBegin to VoiceEnd.
BOOL bOn = FALSE;
std::string sMissing;
bool bMissingTold = false;

// What is to be said after the message being handled: set by keys and
// events, cleared once said.
bool bSayTitle = false, bSayPiece = false, bSayChoice = false, bSayOption = false, bSayMenuItem = false;
bool bKeyThisMessage = false;
UINT uLastKeyStatus = 0;
// The settings' self-voicing as last seen: a change made on the settings
// screen turns it on or off as V does.
bool bPrefsOn = false;

// The utterance playing and those waiting after it, the last one said (for
// R), and the piece on screen (for Shift+C): kept for the run.
std::deque<Utterance> queue;
Utterance last;
std::string sPiece;

const char* MenuItemWord(UINT u) {
    switch (u) {
        case MI_START: return "시작";
        case MI_ITEM2: return "항목 2";
        case MI_ITEM3: return "항목 3";
        case MI_QUIT: return "끝내기";
        default: return "메뉴";
    }
}

// Starts the utterance at the front of the queue, at the speed and ducking
// the settings say now.
void StartFront() {
    if (queue.empty()) return;
    SetSpeechVoice(GetPrefs().nSpeechRate, GetPrefs().fSpeechDuck);
    SpeakUtterance(PronounceText(queue.front().said));
}

// Says parts one after another; bInterrupt cuts off what is being said.
void Announce(std::initializer_list<Utterance> parts, bool bInterrupt) {
    if (bInterrupt) {
        StopSpeech();
        queue.clear();
    }
    // Waiting parts start as the pump finds the one before them ended.
    const bool bStart = queue.empty();
    for (const Utterance& u : parts) {
        trace::Speak(u.text, u.szFor);
        queue.push_back(u);
        last = u;
    }
    if (bStart) StartFront();
}

Utterance Plain(const std::string& text, const char* szFor) { return {text, text, szFor}; }

// The piece the text stands at: the characters after the previous mark, up
// to the mark at nTextPos.
std::string CurrentPiece() {
    if (!pDocHead) return {};
    std::string cp949;
    int n = 0;
    for (DocChar* p = pDocHead->pChHead; p && n < nTextPos; p = p->pNext, ++n) {
        if (p->szCh[0] == '@' && p->szCh[1] == '\0') {
            cp949.clear();
            continue;
        }
        cp949 += p->szCh;
    }
    return Cp949ToUtf8(cp949);
}

std::string ChoiceText(const ChoiceItem* pItem) {
    std::string cp949;
    for (const ChoiceChar* c = pItem->pCharHead; c; c = c->pNext) cp949 += c->szCh;
    return Cp949ToUtf8(cp949);
}

// The highlighted option: "2/3: text" to read, "세 개 중 두 번째" said.
Utterance HighlightedOption() {
    if (!pCurChoice) return Plain("", "choice");
    const ChoiceItem* pItem = pCurChoice->pItemHead;
    for (int i = 0; i < nChoiceSelect && pItem; ++i) pItem = pItem->pNext;
    const std::string text = pItem ? ChoiceText(pItem) : std::string();
    const std::string k = std::to_string(nChoiceSelect + 1), n = std::to_string(pCurChoice->nItem);
    return {k + "/" + n + ": " + text, n + "개 중 " + k + "번째: " + text, "choice"};
}

// What an utterance of one of the player layer's screens is for.
const char* ScreenFor(int nScreen) {
    switch (nScreen) {
        case PS_HISTORY: return "history";
        case PS_SAVES: return "saves";
        case PS_SETTINGS: return "settings";
        default: return "player";
    }
}

void SayPiece(bool bInterrupt) {
    if (uCntGameStatus != GS_PLAYING || bIsText != TRUE || bTextStop != TRUE) return;
    sPiece = CurrentPiece();
    if (sPiece.find_first_not_of(" \t") == std::string::npos) return;
    // A piece with a voice wave of its own is heard from the wave; it is
    // still what R says again.
    if (bIsWave == TRUE && IsWavePlaying(nWaveIndex) && !GetPrefs().bSpeakOverWaves) {
        last = Plain(sPiece, "piece");
        if (bInterrupt) {
            StopSpeech();
            queue.clear();
        }
        return;
    }
    Announce({Plain(sPiece, "piece")}, bInterrupt);
}

void SayChoice(bool bInterrupt) {
    if (uCntGameStatus != GS_CHOICE || !pCurChoice) return;
    const std::string n = std::to_string(pCurChoice->nItem);
    Announce({Plain("선택 " + n + "개", "choice"), HighlightedOption()}, bInterrupt);
}

void SayMenu(bool bInterrupt) { Announce({Plain("메뉴", "menu"), Plain(MenuItemWord(uMenuItem), "menu")}, bInterrupt); }

void SayScreen(bool bInterrupt) {
    static const char* const kScreens[] = {"", "지난 이야기", "저장과 불러오기", "설정"};
    const int nScreen = PlayerScreenOpen();
    if (nScreen > PS_NONE && nScreen <= PS_SETTINGS)
        Announce({Plain(kScreens[nScreen], ScreenFor(nScreen))}, bInterrupt);
    else if (uKeyStatus == KS_MENU) SayMenu(bInterrupt);
    else if (uCntGameStatus == GS_CHOICE) SayChoice(bInterrupt);
    else if (uCntGameStatus == GS_TITLE) Announce({Plain("제목 화면", "title")}, bInterrupt);
    else SayPiece(bInterrupt);
}

void TellMissing() {
    std::string why;
    if (InitSpeech(&why)) {
        sMissing.clear();
        return;
    }
    sMissing = why;
    if (!bMissingTold) std::fprintf(stderr, "morivel: self-voicing is silent: %s\n", why.c_str());
    bMissingTold = true;
}

void OnBoxOpened(const std::string& caption, const std::string& text) {
    if (!bOn) return;
    Announce({Plain(caption + ": " + text, "messagebox")}, true);
}

void ClearPending() { bSayTitle = bSayPiece = bSayChoice = bSayOption = bSayMenuItem = false; }

bool bScreenJustOpened = false;  // cleared after the message that opened a screen

// The player layer's screens and notes, and the game's keys it passed on.
void OnScreenOpened(int nScreen) {
    bScreenJustOpened = nScreen != PS_NONE;
    if (bOn && nScreen != PS_NONE) SayScreen(true);
}

void OnHighlight(int nScreen, const std::string& s) {
    if (!bOn) return;
    // The screen's name first when it has just opened: its first item waits.
    Announce({Plain(s, ScreenFor(nScreen))}, !bScreenJustOpened);
}

void OnNote(const std::string& s) {
    if (bOn) Announce({Plain(s, "note")}, true);
}

void OnGameKey(UINT vk) {
    if (!bOn || (vk != win::VK_UP && vk != win::VK_DOWN)) return;
    if (uKeyStatus == KS_CHOICE) bSayOption = true;
    if (uKeyStatus == KS_MENU) bSayMenuItem = true;
}

const PlayerObserver kObserver = {OnScreenOpened, OnHighlight, nullptr, nullptr, OnNote, OnGameKey};

}  // namespace

void VoiceBegin(BOOL bForceOn) {
    bOn = bForceOn || GetPrefs().bSelfVoicing ? TRUE : FALSE;
    queue.clear();
    last = {};
    sPiece.clear();
    ClearPending();
    bKeyThisMessage = false;
    uLastKeyStatus = 0;
    bMissingTold = false;
    sMissing.clear();
    bPrefsOn = GetPrefs().bSelfVoicing;
    win::SetMessageBoxObserver(OnBoxOpened);
    // The player layer tells one observer: the voice listens only while it
    // speaks, so that with self-voicing off the layer is as it was.
    if (bOn) {
        SetPlayerObserver(&kObserver);
        TellMissing();
    }
}

void VoiceEnd() {
    StopSpeech();
    queue.clear();
    FreeSpeech();
    if (bOn) SetPlayerObserver(nullptr);
    win::SetMessageBoxObserver(nullptr);
}

BOOL IsSelfVoicingOn() { return bOn; }

const std::string& VoiceMissingReason() { return sMissing; }

void SetSelfVoicing(BOOL bNewOn) {
    bNewOn = bNewOn ? TRUE : FALSE;
    if (bNewOn == bOn) return;
    trace::Player("self-voicing", bNewOn ? "\"on\":true" : "\"on\":false");
    // Remembered: the settings file keeps it for the next run. A file that
    // cannot be written is no reason to refuse it now.
    Prefs p = GetPrefs();
    if (p.bSelfVoicing != (bNewOn != FALSE)) {
        p.bSelfVoicing = bNewOn != FALSE;
        std::string sError;
        if (!PutPrefs(p, &sError)) std::fprintf(stderr, "morivel: %s\n", sError.c_str());
    }
    bPrefsOn = p.bSelfVoicing;
    if (!bNewOn) {
        // The last thing said, cut short by nothing after it.
        Announce({Plain("음성 안내 끔", "settings")}, true);
        bOn = FALSE;
        SetPlayerObserver(nullptr);
        return;
    }
    bOn = TRUE;
    SetPlayerObserver(&kObserver);
    TellMissing();
    ClearPending();
    uLastKeyStatus = uKeyStatus;
    Announce({Plain("음성 안내 켬", "settings")}, true);
    SayScreen(false);
}

BOOL VoiceKey(UINT uKey) {
    if (uKey == VK_V) {
        SetSelfVoicing(!bOn);
        return TRUE;
    }
    if (!bOn) return FALSE;
    bKeyThisMessage = true;
    dev::Device* pDevice = dev::GetDevice();
    if (uKey == VK_R) {
        if (!last.text.empty()) Announce({{last.text, last.said, "repeat"}}, true);
        return TRUE;
    }
    if (uKey == VK_C && pDevice && pDevice->IsKeyDown(VK_SHIFT)) {
        trace::Player("copy", "\"text\":" + trace::Quote(sPiece));
        pDevice->SetClipboardText(sPiece);
        return TRUE;
    }
    if (uKey == win::VK_SPACE) {
        // The voice stops its own sound; the Space goes on to the game.
        StopSpeech();
        queue.clear();
    }
    return FALSE;
}

void VoiceGameEvent(UINT uEvent) {
    if (!bOn) return;
    switch (uEvent) {
        case GE_TITLE: ClearPending(); bSayTitle = true; break;
        case GE_SHOW_SIN:
        case GE_KEY_NEXT: bSayPiece = true; break;
        case GE_CHOICE_OPEN: bSayChoice = true; break;
        default: break;
    }
}

void VoiceAfterDispatch() {
    if (GetPrefs().bSelfVoicing != bPrefsOn) {
        bPrefsOn = GetPrefs().bSelfVoicing;
        SetSelfVoicing(bPrefsOn ? TRUE : FALSE);
    }
    bScreenJustOpened = false;
    if (!bOn) return;
    const bool bInterrupt = bKeyThisMessage;
    bKeyThisMessage = false;
    if (bSayTitle && uCntGameStatus == GS_TITLE) Announce({Plain("제목 화면", "title")}, bInterrupt);
    if (bSayChoice) SayChoice(bInterrupt);
    else if (bSayPiece) SayPiece(bInterrupt);
    if (uKeyStatus == KS_MENU && uLastKeyStatus != KS_MENU) SayMenu(bInterrupt);
    else if (bSayMenuItem && uKeyStatus == KS_MENU) Announce({Plain(MenuItemWord(uMenuItem), "menu")}, true);
    if (bSayOption && uKeyStatus == KS_CHOICE) Announce({HighlightedOption()}, true);
    ClearPending();
    uLastKeyStatus = uKeyStatus;
    // The next part of an announcement, once the one before has been said.
    if (!queue.empty() && !IsSpeechPlaying()) {
        queue.pop_front();
        StartFront();
    }
}

void VoiceSay(const std::string& szUtf8, const char* szFor) {
    if (!bOn) return;
    Announce({Plain(szUtf8, szFor)}, true);
}
