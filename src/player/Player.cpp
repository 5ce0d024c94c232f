// The player's layer: see Player.h. It follows the story through the game's
// story hook, acts on the game only through the game's own entry points
// (KeyProc's Space, StartGameAt) and draws only on the presented copy of the
// frame; sounds are silenced through the mixer's group gains.
#include "player/Player.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "game/Gameproc.h"
#include "game/Keyproc.h"
#include "graphics/Draw.h"
#include "platform/cp949.h"
#include "platform/device.h"
#include "platform/dsound.h"
#include "platform/trace.h"
#include "player/History.h"
#include "player/Overlay.h"
#include "player/Prefs.h"
#include "player/Saves.h"
#include "player/Voice.h"
#include "scenario/Choice.h"
#include "scenario/Madang.h"
#include "scenario/Textread.h"
#include "sound/Ds.h"

namespace {

// The run's setup and the story's place for its files: from SetPlayerSetup
// and PlayerBeginRun to the next run.
PlayerSetup g_setup;
std::string g_sStory;   // the story's identity, "" when unknown
std::string g_sFolder;  // its data folder, "" when nothing is kept
bool g_bResumeThere = false;  // the resume point file exists
const PlayerObserver* g_pObserver = nullptr;

// Where the story stands, as the story hook tells it: reset by every entry.
std::string g_sScene;   // the scene file in play (CP949)
int g_nPieces = 0;      // Spaces the entry on screen has taken
int g_nPrevStop = 0;    // where the text stood at the piece before
bool g_bSeenBefore = false;  // the piece on screen was seen before it was shown now
std::string g_sPieceText;    // its text (CP949)
int g_nPieceChars = 0;

// The seen record: read at the run's start, written now and then.
SeenRecord g_seen;
// Pieces new to the record since its last successful write. A failed write leaves the count as it
// is, so the next new piece tries again.
int g_nUnwrittenSeen = 0;

// The layer's switches: for the run.
bool g_bReplaying = false;  // a load presses its pieces: no sound, no resume point
bool g_bSkip = false;       // skip is on (Tab, or Ctrl held)
// Ctrl is down and its press has been acted on. Kept apart from g_bSkip, because skip can stop by
// itself while the key stays held.
bool g_bCtrlHeld = false;
bool g_bAuto = false;
bool g_bAutoWaiting = false;  // auto-advance counts from g_dwAutoFrom
DWORD g_dwAutoFrom = 0;
int g_nPendingLoad = -2;  // a load asked for while the menu slid in: slot, -1 the resume point, -2 none

// The screens: one at a time, from the key that opens it to the one that closes it.
int g_nScreen = PS_NONE;
std::vector<HistoryLine> g_historyLines;
// Index into g_historyLines of the topmost line shown. OpenHistory and ScrollHistory keep it
// between 0 and the line count less HistoryRows(), or at 0 when everything fits.
int g_nHistoryTop = 0;
// The slot selected on the save screen, where 0 is the quick save. It outlives the screen, so
// reopening lands on the same slot until the next run.
int g_nSlot = 0;
bool g_bSaving = true;
SavesView g_savesView;
int g_nSetting = 0;

// A passing note: until its time is up.
std::string g_sMessage;
DWORD g_dwMessageUntil = 0;

// How many new pieces may gather before OnPiece writes the record. The title, a successful slot
// save and the run's end write it too, so a crash normally costs fewer than 25 pieces.
constexpr int SEEN_WRITE_EVERY = 25;
constexpr DWORD MESSAGE_MS = 2500;

DWORD Now() { return win::GetTickCount(); }

void TracePlayer(const char* szAction, const std::string& sFields = "") { trace::Player(szAction, sFields); }
std::string OnOff(bool b) { return b ? "true" : "false"; }

// A passing note on the screen (its action's trace line carries its reason).
void Say(const std::string& sUtf8) {
    g_sMessage = sUtf8;
    // The sum may wrap past 32 bits, which is why MessageShows looks at the signed difference and
    // not at which value is larger. With the end at 0x00000100 and the clock at 0xFFFFFF00, the
    // difference is 0x200, so 512 ms are left.
    g_dwMessageUntil = Now() + MESSAGE_MS;
    if (g_pObserver && g_pObserver->pfnMessage) g_pObserver->pfnMessage(sUtf8);
}

// --- sound ---

// The mixer's gains from the settings; the interface sounds and the waves
// are silent while a load presses its pieces and while skip goes on.
void ApplyGains() {
    // Volumes are percentages and multiply: master 80 and sound 50 give 0.8 * 0.5 = 0.4. Mute
    // zeroes the master and with it all four groups, speech included, while fQuiet touches only
    // sounds and waves, so music and speech carry on through skip and replay. Call this again
    // after changing g_bSkip or g_bReplaying, since the mixer keeps the last gains it was given.
    const Prefs& p = GetPrefs();
    const float fMaster = p.bMute ? 0.0f : float(p.nMasterVolume) / 100.0f;
    const float fQuiet = g_bReplaying || g_bSkip ? 0.0f : 1.0f;
    dsound::SetGroupGain(dsound::MIXGROUP_SOUND, fMaster * float(p.nSoundVolume) / 100.0f * fQuiet);
    dsound::SetGroupGain(dsound::MIXGROUP_WAVE, fMaster * float(p.nWaveVolume) / 100.0f * fQuiet);
    dsound::SetGroupGain(dsound::MIXGROUP_MUSIC, fMaster * float(p.nMusicVolume) / 100.0f);
    dsound::SetGroupGain(dsound::MIXGROUP_SPEECH, fMaster * float(p.nSpeechVolume) / 100.0f);
}

// The settings hook for the length of a run. ChangeSetting and ToggleMute do not call ApplyGains
// themselves; the gains follow the settings through here.
void OnPrefsChanged() { ApplyGains(); }

// --- files ---

void KeepSeen() {
    // Does nothing without a folder or without changes, so it can be called freely. bChanged is
    // cleared only after a successful write, which keeps a failed one due.
    if (g_sFolder.empty() || !g_seen.bChanged) return;
    std::string sError;
    if (!WriteSeen(SeenFile(g_sFolder), g_seen, &sError)) {
        std::fprintf(stderr, "morivel: cannot keep the pieces seen: %s\n", sError.c_str());
        return;
    }
    g_seen.bChanged = false;
    g_nUnwrittenSeen = 0;
}

// Seconds for a record's nSaved. On the device clock they come from the tick count, not the
// calendar: 65000 ms gives 65, which DateText shows as 1970-01-01 00:01.
int64_t Clock() {
    if (g_setup.bDeviceClock) return int64_t(Now() / 1000);
    return int64_t(std::time(nullptr));
}

std::string DateText(int64_t nSaved) {
    std::time_t t = std::time_t(nSaved);
    std::tm tm{};
    // Device clock seconds are formatted as UTC, so the text does not depend on the machine's time
    // zone. Calendar time is shown as local time.
    if (g_setup.bDeviceClock) gmtime_r(&t, &tm);
    else localtime_r(&t, &tm);
    char sz[32];
    std::strftime(sz, sizeof sz, "%Y-%m-%d %H:%M", &tm);
    return sz;
}

// The first words on screen, for the save screen.
std::string FirstWords() {
    std::string s = Cp949ToUtf8(g_sPieceText);
    // At a choice list the words on screen are options, so the text of the list's first item
    // stands in for the piece. It is joined in CP949 and converted once, after the loop.
    if (uCntGameStatus == GS_CHOICE && pCurChoice && pCurChoice->pItemHead) {
        s = "";
        for (ChoiceChar* c = pCurChoice->pItemHead->pCharHead; c; c = c->pNext) s += c->szCh;
        s = "▶ " + Cp949ToUtf8(s);
    }
    std::string out;
    int n = 0;
    for (size_t i = 0; i < s.size() && n < 60; ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
        if (n <= 60) out += s[i];
    }
    return out;
}

bool MakeRecord(SaveRecord* pr) {
    // Both conditions are needed: a place the game can name, and a scene file name, which is empty
    // from the title until the next entry is shown. On false the record may be partly filled, so
    // callers must drop it.
    if (!GetSinPlace(&pr->place, g_nPieces) || g_sScene.empty()) return false;
    pr->sStory = g_sStory;
    pr->sScene = g_sScene;
    pr->sText = FirstWords();
    pr->nSaved = Clock();
    return true;
}

void WriteResume() {
    // A replay passes through the pieces before the loaded place, and each would overwrite the
    // resume point with a place halfway there. StartLoad writes it once afterwards instead. Where
    // no record can be made, the file from before stays.
    if (g_sFolder.empty() || g_bReplaying) return;
    SaveRecord r;
    if (!MakeRecord(&r)) return;
    std::string sError;
    if (WriteSave(ResumeFile(g_sFolder), r, nullptr, &sError))
        g_bResumeThere = true;
    else
        std::fprintf(stderr, "morivel: cannot keep the resume point: %s\n", sError.c_str());
}

// --- following the story ---

std::string SceneInPlay() {
    // nMadangIndex counts from one: 3 takes two steps from the head to the third node, while 0 and
    // 1 both give the head. A list that ends too early gives an empty name.
    Madang* p = pMadangsHead;
    for (int i = 0; p && i < nMadangIndex - 1; ++i) p = p->pNext;
    return p ? p->szFileName : "";
}

// The text of the piece now on screen: from the mark it stood at before to
// the mark it stands at now.
std::string PieceText() {
    std::string s;
    if (bIsText != TRUE || !pDocHead) return s;
    int i = 0;
    // Positions count nodes of the character list, and the stop itself is left out. With "AB@CD#",
    // the first piece stops at 2 and yields "AB"; the next starts at 2 + 1 = 3, stops at 5 and
    // yields "CD". This relies on g_nPrevStop still holding the earlier stop, so OnPiece moves it
    // only after calling here.
    const int nFrom = g_nPieces == 0 ? 0 : g_nPrevStop + 1;
    for (DocChar* p = pDocHead->pChHead; p && i < nTextPos; p = p->pNext, ++i)
        if (i >= nFrom && std::strcmp(p->szCh, "@") != 0 && std::strcmp(p->szCh, "#") != 0) s += p->szCh;
    return s;
}

// Counts characters, not bytes, for the auto-advance pause. In CP949 a byte of 0x80 or more leads
// a two-byte character, so its second byte is stepped over: one Hangul syllable and "A" are three
// bytes but count as 2.
int CountChars(const std::string& sCp949) {
    int n = 0;
    for (size_t i = 0; i < sCp949.size(); ++i, ++n)
        if (static_cast<unsigned char>(sCp949[i]) >= 0x80) ++i;
    return n;
}

void OnPiece() {
    g_sPieceText = PieceText();
    g_nPieceChars = CountChars(g_sPieceText);
    g_nPrevStop = nTextPos;
    // Must be asked before MarkSeen records this very piece, or every piece would count as seen
    // and skip would never stop at unread text. PlayerFrame reads the answer later.
    g_bSeenBefore = SeenBefore(g_seen, g_sScene, nCurSin, g_nPieces) != FALSE;
    MarkSeen(&g_seen, g_sScene, nCurSin, g_nPieces);
    if (!g_bSeenBefore && ++g_nUnwrittenSeen >= SEEN_WRITE_EVERY) KeepSeen();
    if (!g_sPieceText.empty()) {
        AddHistoryPiece(g_sPieceText);
        if (g_pObserver && g_pObserver->pfnPiece) g_pObserver->pfnPiece(Cp949ToUtf8(g_sPieceText));
    }
    // Each new piece starts its own auto-advance pause; without this the time already spent on the
    // piece before would count for it.
    g_bAutoWaiting = false;
    // While skipping, no resume point is written for each piece. SetSkip writes one when skip
    // ends, for the place reached by then.
    if (!g_bSkip) WriteResume();
}

std::vector<std::string> ChoiceOptions() {
    std::vector<std::string> v;
    for (ChoiceItem* it = pCurChoice ? pCurChoice->pItemHead : nullptr; it; it = it->pNext) {
        std::string s;
        for (ChoiceChar* c = it->pCharHead; c; c = c->pNext) s += c->szCh;
        v.push_back(s);
    }
    return v;
}

void SetSkip(bool bOn) {
    // The early return keeps a repeated call from tracing again, and from stopping sounds and
    // writing a resume point when skip was off already. StartLoad, the title and PlayerFrame can
    // therefore switch it off without asking first.
    if (g_bSkip == bOn) return;
    g_bSkip = bOn;
    TracePlayer("skip", "\"on\":" + OnOff(bOn));
    if (!bOn) {
        // What was started silently must not sound on now.
        dsound::StopGroup(dsound::MIXGROUP_SOUND);
        WriteResume();
    }
    ApplyGains();
}

void SetAuto(bool bOn) {
    if (g_bAuto == bOn) return;
    g_bAuto = bOn;
    g_bAutoWaiting = false;
    TracePlayer("auto", "\"on\":" + OnOff(bOn));
}

void OnStoryMoment(UINT uMoment, int n) {
    switch (uMoment) {
        case GM_SIN_SHOWN:
            // The scene and both counters are set before OnPiece, which uses them to cut the text
            // and to look the piece up. A later piece of the same entry only raises g_nPieces.
            g_sScene = SceneInPlay();
            g_nPieces = 0;
            g_nPrevStop = 0;
            OnPiece();
            break;
        case GM_PIECE_SHOWN:
            ++g_nPieces;
            OnPiece();
            break;
        case GM_CHOICE_SHOWN: {
            const std::vector<std::string> options = ChoiceOptions();
            AddHistoryChoice(options);
            if (g_pObserver && g_pObserver->pfnChoice) {
                std::vector<std::string> utf8;
                for (const std::string& s : options) utf8.push_back(Cp949ToUtf8(s));
                g_pObserver->pfnChoice(utf8);
            }
            if (!g_bSkip) WriteResume();
            break;
        }
        case GM_CHOSEN: MarkHistoryChoice(n); break;
        case GM_TITLE:
            SetSkip(false);
            SetAuto(false);
            // Cleared only after SetSkip, which may still write a resume point and needs the
            // scene's name for it. From here MakeRecord refuses until an entry is shown again.
            g_sScene.clear();
            KeepSeen();
            break;
        default: break;
    }
}

// --- saves and loads ---

bool CanSaveHere() {
    // Only the answer matters here, so the place is asked for with 0 pieces and thrown away.
    // SaveSlot can still refuse afterwards, because MakeRecord also wants a scene name.
    SinPlace place;
    return !g_sFolder.empty() && GetSinPlace(&place, 0);
}

void SaveSlot(int nSlot) {
    const std::string sSlot = "\"slot\":" + std::to_string(nSlot);
    SaveRecord r;
    std::string sError;
    // Each failure only sets sError and falls through to the shared trace and note at the end; the
    // one successful path returns early. The reasons run from the most general to the particular,
    // so a missing folder is reported before a missing entry.
    if (g_sFolder.empty()) {
        sError = g_sStory.empty() ? "this story has no scene list to know it by" : "no folder to keep saves in";
    } else if (!MakeRecord(&r)) {
        sError = "nothing to save here: no entry is on screen";
    } else {
        const std::vector<uint16_t> thumb =
            lpDDSPrimary ? MakeThumbnail(lpDDSPrimary->Bits(), lpDDSPrimary->Width()) : std::vector<uint16_t>();
        if (WriteSave(SlotFile(g_sFolder, nSlot), r, thumb.empty() ? nullptr : &thumb, &sError)) {
            TracePlayer("save", sSlot);
            KeepSeen();
            Say(nSlot == 0 ? "빠른 저장을 했습니다." : std::to_string(nSlot) + "번에 저장했습니다.");
            return;
        }
    }
    TracePlayer("save", sSlot + ",\"error\":" + trace::Quote(sError));
    Say("저장하지 못했습니다: " + sError);
}

void CloseScreen();

BOOL StartLoad(win::HWND hWnd, const SaveRecord& r) {
    // The order matters. Closing the screen and ending skip come first, because ending skip writes
    // a resume point, which must still be the old place and must come before g_bReplaying blocks
    // it. The history is emptied before the replay, so that it holds only what the replay shows.
    CloseScreen();
    SetSkip(false);
    SetAuto(false);
    ClearHistory();
    g_bReplaying = true;
    ApplyGains();
    const BOOL bOk = StartGameAt(hWnd, r.place);
    // The flag drops first so that ApplyGains restores the gains, but the sounds begun silently
    // are stopped before that, or their tails would be heard. The resume point follows last and
    // only on success, since WriteResume does nothing while the flag is set.
    g_bReplaying = false;
    dsound::StopGroup(dsound::MIXGROUP_SOUND);
    ApplyGains();
    if (bOk) WriteResume();
    return bOk;
}

// Loads slot nSlot (-1: the resume point), or refuses saying why; while the
// menu slides in, the load waits for it.
void LoadSlot(win::HWND hWnd, int nSlot) {
    const char* szAction = nSlot < 0 ? "resume" : "load";
    const std::string sSlot = nSlot < 0 ? "" : "\"slot\":" + std::to_string(nSlot);
    // Traces the reason and shows it as a note. It returns nothing, so the checks below can refuse
    // and leave in one statement. The comma is added only when there is a slot field before the
    // error.
    auto refuse = [&](const std::string& sWhy) {
        TracePlayer(szAction, sSlot + (sSlot.empty() ? "" : ",") + "\"error\":" + trace::Quote(sWhy));
        Say("불러오지 못했습니다: " + sWhy);
    };
    if (g_sFolder.empty()) return refuse(g_sStory.empty() ? "this story has no scene list to know it by"
                                                           : "no folder to keep saves in");
    const std::string sFile = nSlot < 0 ? ResumeFile(g_sFolder) : SlotFile(g_sFolder, nSlot);
    std::error_code ec;
    if (!std::filesystem::exists(sFile, ec))
        return refuse(nSlot < 0 ? "no place to continue from" : nSlot == 0 ? "no quick save" : "slot " + std::to_string(nSlot) + " is empty");
    SaveRecord r;
    std::string sWhy;
    if (!ReadSave(sFile, &r, &sWhy)) return refuse(sWhy);
    // The story is compared before the place is looked up, so a record made in another story is
    // refused by name and its entry is never sought in this one's scenes.
    if (r.sStory != g_sStory) return refuse(sFile + ": a save of another story");
    if (!FindSavePlace(&r, &sWhy)) return refuse(sFile + ": " + sWhy);
    if (bMenuOn == TRUE && bMenuAnimateOn == TRUE) {
        // Only the slot number is kept, not the record. PlayerFrame calls LoadSlot again once the
        // menu stands, and the file is read and checked afresh. The trace line for the load is
        // written then, not now.
        g_nPendingLoad = nSlot;  // the menu is sliding in: loaded when it stands
        return;
    }
    TracePlayer(szAction, sSlot);
    StartLoad(hWnd, r);
}

// --- the screens ---

// A scene file's name as the player reads it: '/' for the story's '\\'
// (which the Korean face draws as a won sign), without a leading "./".
std::string SceneForDisplay(const std::string& sCp949) {
    // Changing single bytes is sound after the conversion, as no byte of a multi-byte UTF-8
    // character equals a backslash. The prefix is tested after the change: ".\a\b.txt" becomes
    // "./a/b.txt" and then "a/b.txt".
    std::string s = Cp949ToUtf8(sCp949);
    for (char& c : s)
        if (c == '\\') c = '/';
    if (s.rfind("./", 0) == 0) s.erase(0, 2);
    return s;
}

void TellScreen() {
    if (g_pObserver && g_pObserver->pfnScreen) g_pObserver->pfnScreen(g_nScreen);
}
void TellHighlight(const std::string& s) {
    if (g_pObserver && g_pObserver->pfnHighlight) g_pObserver->pfnHighlight(g_nScreen, s);
}

const char* ScreenName(int n) {
    switch (n) {
        case PS_HISTORY: return "history";
        case PS_SAVES: return "saves";
        case PS_SETTINGS: return "settings";
        default: return "";
    }
}

void CloseScreen() {
    if (g_nScreen == PS_NONE) return;
    // The screen is marked closed before anything is told, so the observer hears PS_NONE. The old
    // number is kept for the trace and for the settings, whose changes were in force already but
    // reach the file only here.
    const int n = g_nScreen;
    g_nScreen = PS_NONE;
    TracePlayer(ScreenName(n), "\"open\":false");
    if (n == PS_SETTINGS) {
        std::string sError;
        if (!PutPrefs(GetPrefs(), &sError)) Say("설정을 적지 못했습니다: " + sError);
    }
    TellScreen();
}

void OpenScreen(int n) {
    if (g_nScreen == n) return;
    // Closing the open screen first writes the settings when the save screen is opened from them.
    // The observer then hears PS_NONE followed by the new screen. Asking for the screen already
    // open does nothing.
    CloseScreen();
    g_nScreen = n;
    TracePlayer(ScreenName(n), "\"open\":true");
    TellScreen();
}

// History.
void ShowHistoryLine() {
    if (g_nHistoryTop < int(g_historyLines.size())) TellHighlight(Cp949ToUtf8(g_historyLines[size_t(g_nHistoryTop)].sText));
}

void OpenHistory() {
    g_historyLines = LayOutHistory(HistoryColumns());
    g_nHistoryTop = std::max(0, int(g_historyLines.size()) - HistoryRows());
    OpenScreen(PS_HISTORY);
    ShowHistoryLine();
}

void ScrollHistory(int nLines) {
    const int nMax = std::max(0, int(g_historyLines.size()) - HistoryRows());
    const int nTop = std::clamp(g_nHistoryTop + nLines, 0, nMax);
    // At either end nothing moves, so the highlight is not told a second time.
    if (nTop == g_nHistoryTop) return;
    g_nHistoryTop = nTop;
    ShowHistoryLine();
}

void HistoryKey(UINT vk) {
    switch (vk) {
        case win::VK_UP: ScrollHistory(-1); break;
        case win::VK_DOWN: ScrollHistory(1); break;
        case win::VK_PRIOR: ScrollHistory(-HistoryRows()); break;
        // Page Down closes the history from any position and does not scroll. Down moves by single
        // lines and stops at the newest, while the wheel closes only past that point.
        case win::VK_NEXT:
        case win::VK_ESCAPE:
        case win::VK_RBUTTON: CloseScreen(); break;
        default: break;
    }
}

// The save screen.
void LoadSlotsView() {
    // Rebuilt from the files each time, after a save or a deletion too. It holds SAVE_SLOTS
    // entries even without a folder, so g_nSlot can index it. A file that cannot be read shows as
    // an empty slot.
    g_savesView = SavesView{};
    g_savesView.bCanSave = CanSaveHere();
    for (int i = 0; i < SAVE_SLOTS; ++i) {
        SlotView v;
        SaveRecord r;
        if (!g_sFolder.empty() && ReadSave(SlotFile(g_sFolder, i), &r, nullptr)) {
            v.bUsed = true;
            v.sPlace = SceneForDisplay(r.sScene) + "  #" + std::to_string(r.place.nSin) +
                       (r.sStory == g_sStory ? "" : "  (다른 이야기)");
            v.sDate = DateText(r.nSaved);
            v.sText = r.sText;
            ReadThumbnail(ThumbFile(g_sFolder, i), &v.thumb);
        }
        g_savesView.slots.push_back(std::move(v));
    }
    // The player's wish counts only where saving is possible. Enter acts on this value, not on
    // g_bSaving.
    g_savesView.bSaving = g_bSaving && g_savesView.bCanSave;
    g_savesView.nSelected = g_nSlot;
}

void ShowSlot() {
    const SlotView& v = g_savesView.slots[size_t(g_nSlot)];
    const std::string sName = g_nSlot == 0 ? "빠른 저장" : std::to_string(g_nSlot) + "번";
    TellHighlight(sName + ", " + (v.bUsed ? v.sPlace + ", " + v.sDate + ", " + v.sText : "비어 있음"));
}

void OpenSaves() {
    g_bSaving = CanSaveHere();
    LoadSlotsView();
    OpenScreen(PS_SAVES);
    ShowSlot();
}

void SavesKey(win::HWND hWnd, UINT vk) {
    switch (vk) {
        case win::VK_UP:
        case win::VK_DOWN:
            // Up adds SAVE_SLOTS - 1 instead of taking one away, which keeps the remainder from
            // going negative. If there were 10 slots, Up from 0 would give 9 % 10 = 9, and Down
            // from 9 would give 10 % 10 = 0.
            g_nSlot = (g_nSlot + (vk == win::VK_UP ? SAVE_SLOTS - 1 : 1)) % SAVE_SLOTS;
            g_savesView.nSelected = g_nSlot;
            ShowSlot();
            break;
        case win::VK_LEFT:
        case win::VK_RIGHT:
        case win::VK_TAB:
            if (!g_savesView.bCanSave) break;
            g_bSaving = !g_bSaving;
            g_savesView.bSaving = g_bSaving;
            TellHighlight(g_bSaving ? "저장하기" : "불러오기");
            break;
        case win::VK_RETURN:
            if (g_savesView.bSaving) {
                SaveSlot(g_nSlot);
                LoadSlotsView();
                ShowSlot();
            } else {
                LoadSlot(hWnd, g_nSlot);  // the screen closes when it loads
            }
            break;
        case win::VK_DELETE: {
            // The view tells whether there is anything to delete, so it has to match the files; it
            // is read again right after the deletion.
            if (g_sFolder.empty() || !g_savesView.slots[size_t(g_nSlot)].bUsed) break;
            DeleteSave(SlotFile(g_sFolder, g_nSlot), ThumbFile(g_sFolder, g_nSlot));
            TracePlayer("delete", "\"slot\":" + std::to_string(g_nSlot));
            LoadSlotsView();
            ShowSlot();
            break;
        }
        case win::VK_ESCAPE:
        case win::VK_RBUTTON:
        case win::VK_F2: CloseScreen(); break;
        default: break;
    }
}

// The settings screen: each row a label, its value and what Left and Right
// (and Enter) do to it.
struct Setting {
    // The label is also the name in the trace's "set" line, so rewording it changes the trace. A
    // row with a null pfnChange holds no setting, and ChangeSetting leaves it alone.
    const char* szLabel;
    std::string (*pfnValue)(const Prefs& p);
    void (*pfnChange)(Prefs& p, int nStep);  // nStep: -1, +1, or 0 for Enter
};

std::string Percent(int n) { return std::to_string(n) + "%"; }
std::string YesNo(bool b) { return b ? "켜짐" : "꺼짐"; }
// Clamps to the limits, so an uneven value meets them: 95 with a step of +10 gives 100, and Left
// then gives 90. A step of 0, from Enter, changes nothing.
int Step(int n, int nStep, int nBy, int nMin, int nMax) { return std::clamp(n + nStep * nBy, nMin, nMax); }

// The screen shows the rows in this order. Switches flip on any step, and the window size treats
// Enter as one step up. The speech duck is a fraction shown in percent; adding 0.5 before the cut
// rounds it, so 0.299 reads as 30 and steps to 40 or 20.
const Setting aSettings[] = {
    {"전체 음량", [](const Prefs& p) { return Percent(p.nMasterVolume); },
     [](Prefs& p, int s) { p.nMasterVolume = Step(p.nMasterVolume, s, 10, 0, 100); }},
    {"음악", [](const Prefs& p) { return Percent(p.nMusicVolume); },
     [](Prefs& p, int s) { p.nMusicVolume = Step(p.nMusicVolume, s, 10, 0, 100); }},
    {"음성", [](const Prefs& p) { return Percent(p.nWaveVolume); },
     [](Prefs& p, int s) { p.nWaveVolume = Step(p.nWaveVolume, s, 10, 0, 100); }},
    {"효과음", [](const Prefs& p) { return Percent(p.nSoundVolume); },
     [](Prefs& p, int s) { p.nSoundVolume = Step(p.nSoundVolume, s, 10, 0, 100); }},
    {"음소거 (M)", [](const Prefs& p) { return YesNo(p.bMute); }, [](Prefs& p, int) { p.bMute = !p.bMute; }},
    {"자동 진행 대기", [](const Prefs& p) { return std::to_string(p.nAutoBaseMs) + " ms"; },
     [](Prefs& p, int s) { p.nAutoBaseMs = Step(p.nAutoBaseMs, s, 250, 0, 10000); }},
    {"글자마다 더", [](const Prefs& p) { return std::to_string(p.nAutoPerCharMs) + " ms"; },
     [](Prefs& p, int s) { p.nAutoPerCharMs = Step(p.nAutoPerCharMs, s, 10, 0, 1000); }},
    {"건너뛰기", [](const Prefs& p) { return std::string(p.bSkipUnseen ? "모든 글" : "읽은 글만"); },
     [](Prefs& p, int) { p.bSkipUnseen = !p.bSkipUnseen; }},
    {"전체 화면", [](const Prefs& p) { return YesNo(p.bFullScreen); }, [](Prefs& p, int) { p.bFullScreen = !p.bFullScreen; }},
    {"창 크기", [](const Prefs& p) { return std::to_string(p.nWindowScale) + "배"; },
     [](Prefs& p, int s) { p.nWindowScale = Step(p.nWindowScale, s == 0 ? 1 : s, 1, 1, 8); }},
    // Self-voicing: a synthesiser that cannot be had is said beside it.
    {"음성 안내 (V)",
     [](const Prefs&) { return YesNo(IsSelfVoicingOn()) + (VoiceMissingReason().empty() ? "" : " (합성기 없음)"); },
     [](Prefs& p, int) {
         SetSelfVoicing(!IsSelfVoicingOn());  // as V does; it keeps the choice in the settings
         // p was copied before the switch. Without reading the state back, SetPrefs(p) in
         // ChangeSetting would put the old choice over the new one.
         p.bSelfVoicing = IsSelfVoicingOn() != FALSE;
     }},
    {"말 빠르기", [](const Prefs& p) { return std::to_string(p.nSpeechRate) + " 단어/분"; },
     [](Prefs& p, int s) { p.nSpeechRate = Step(p.nSpeechRate, s, 25, 80, 450); }},
    {"음성 안내 음량", [](const Prefs& p) { return Percent(p.nSpeechVolume); },
     [](Prefs& p, int s) { p.nSpeechVolume = Step(p.nSpeechVolume, s, 10, 0, 100); }},
    {"음성 위에도 읽기", [](const Prefs& p) { return YesNo(p.bSpeakOverWaves); },
     [](Prefs& p, int) { p.bSpeakOverWaves = !p.bSpeakOverWaves; }},
    {"읽는 동안 배경 소리", [](const Prefs& p) { return Percent(int(p.fSpeechDuck * 100.0f + 0.5f)); },
     [](Prefs& p, int s) { p.fSpeechDuck = float(Step(int(p.fSpeechDuck * 100.0f + 0.5f), s, 10, 0, 100)) / 100.0f; }},
    {"저장·불러오기 화면", [](const Prefs&) { return std::string("Enter"); }, nullptr},
};
constexpr int SETTING_COUNT = int(sizeof aSettings / sizeof aSettings[0]);
// The row that opens the save screen must stay last in aSettings: SettingsKey knows it by this
// index, not by its label.
constexpr int SETTING_SAVES = SETTING_COUNT - 1;

// The keys, as the settings screen lists them.
const OverlayRow aKeyRows[] = {
    {"Space", "다음 글"},         {"Esc", "메뉴"},           {"Enter", "고르기"},
    {"PgUp · 휠 위", "지난 이야기"}, {"Ctrl · Tab", "건너뛰기"}, {"A", "자동 진행"},
    {"F5 · F9", "빠른 저장·불러오기"}, {"F2", "저장·불러오기 화면"}, {"F1", "설정"},
    {"M", "음소거"},              {"F11", "전체 화면"},       {"F12", "화면 사진"},
    {"V", "음성 안내"},           {"R", "다시 듣기 (음성 안내)"}, {"Shift+C", "글 복사 (음성 안내)"},
    {"Backspace", "끝내기"},
};

void ShowSetting() {
    const Setting& s = aSettings[g_nSetting];
    TellHighlight(std::string(s.szLabel) + ", " + s.pfnValue(GetPrefs()));
}

// Hands the window only what differs, so a volume step does not touch its size or mode. Without a
// device the settings still change, but nothing is applied here.
void ApplyWindow(const Prefs& before, const Prefs& after) {
    dev::Device* d = dev::GetDevice();
    if (!d) return;
    if (before.bFullScreen != after.bFullScreen) d->SetFullScreen(after.bFullScreen);
    if (before.nWindowScale != after.nWindowScale) d->SetWindowScale(after.nWindowScale);
}

void ChangeSetting(int nStep) {
    const Setting& s = aSettings[g_nSetting];
    if (!s.pfnChange) return;
    // A copy, not a reference: the row for self-voicing changes the settings in force from within
    // pfnChange, and the comparisons below need the values from before.
    const Prefs before = GetPrefs();
    Prefs p = before;
    s.pfnChange(p, nStep);
    // Compared in the form the settings take as text. A step against a limit, or Enter on a
    // volume, leaves the text equal and ends here without a trace or a new highlight.
    if (PrefsToText(p) == PrefsToText(before)) return;
    // In force at once; written to the file when the screen closes.
    SetPrefs(p);
    ApplyWindow(before, p);
    TracePlayer("set", "\"name\":" + trace::Quote(s.szLabel) + ",\"value\":" + trace::Quote(s.pfnValue(p)));
    if (before.bMute != p.bMute) TracePlayer("mute", "\"on\":" + OnOff(p.bMute));
    ShowSetting();
}

void SettingsKey(UINT vk) {
    switch (vk) {
        case win::VK_UP:
        case win::VK_DOWN:
            g_nSetting = (g_nSetting + (vk == win::VK_UP ? SETTING_COUNT - 1 : 1)) % SETTING_COUNT;
            ShowSetting();
            break;
        case win::VK_LEFT: ChangeSetting(-1); break;
        case win::VK_RIGHT: ChangeSetting(1); break;
        case win::VK_RETURN:
            if (g_nSetting == SETTING_SAVES) {
                OpenSaves();
            } else {
                ChangeSetting(0);
            }
            break;
        case win::VK_ESCAPE:
        case win::VK_RBUTTON:
        case win::VK_F1:
        case win::VK_MBUTTON: CloseScreen(); break;
        default: break;
    }
}

void ToggleMute() {
    Prefs p = GetPrefs();
    p.bMute = !p.bMute;
    std::string sError;
    // Written to the file at once, unlike a change on the settings screen, because M also works
    // when that screen is not open and no closing would write it.
    if (!PutPrefs(p, &sError)) std::fprintf(stderr, "morivel: cannot keep the settings: %s\n", sError.c_str());
    TracePlayer("mute", "\"on\":" + OnOff(p.bMute));
    if (g_nScreen == PS_SETTINGS) ShowSetting();
}

// --- what shows ---

bool MessageShows() { return !g_sMessage.empty() && int32_t(g_dwMessageUntil - Now()) > 0; }

bool TitleNoteShows() { return g_bResumeThere && uCntGameStatus == GS_TITLE && g_nScreen == PS_NONE; }

// Asked at every present, and Paint runs only when this is true. Whatever Paint learns to draw
// needs its condition here too, or it will not appear by itself.
bool Showing() { return g_nScreen != PS_NONE || g_bSkip || g_bAuto || MessageShows() || TitleNoteShows(); }

void Paint(uint16_t* p) {
    const std::string sMessage = MessageShows() ? g_sMessage : "";
    switch (g_nScreen) {
        case PS_HISTORY: PaintHistory(p, g_historyLines, g_nHistoryTop, sMessage); break;
        case PS_SAVES: PaintSaves(p, g_savesView, sMessage); break;
        case PS_SETTINGS: {
            SettingsView v;
            // The values are read from the settings at each painting, so a change made with M or V
            // shows without a rebuild.
            for (const Setting& s : aSettings) v.rows.push_back({s.szLabel, s.pfnValue(GetPrefs())});
            v.nSelected = g_nSetting;
            v.keys.assign(std::begin(aKeyRows), std::end(aKeyRows));
            PaintSettings(p, v, sMessage);
            break;
        }
        default: break;
    }
    // An open screen hides the marks, and skip wins over auto when both are on. The passing note
    // goes either to the screen's painter or to PaintMarks, never to both.
    const char* szMark = g_nScreen != PS_NONE ? nullptr : g_bSkip ? "SKIP" : g_bAuto ? "AUTO" : nullptr;
    PaintMarks(p, szMark, TitleNoteShows() ? "F9: 이어하기" : nullptr, g_nScreen == PS_NONE ? sMessage : "");
}

// The gate for skip, auto-advance and the history opened by wheel or right button. A choice list,
// the title or an entry not yet shown whole fails it.
bool InGameText() { return uCntGameStatus == GS_PLAYING && uKeyStatus == KS_PLAYING && bOneSinShow == TRUE; }

}  // namespace

// ---- the interface -----------------------------------------------------

void SetPlayerSetup(const PlayerSetup& setup) {
    // Has to come before PlayerBeginRun, which takes the data folder and the clock choice from
    // here.
    g_setup = setup;
    SetPrefsFile(setup.sConfigDir.empty() ? "" : setup.sConfigDir + "/settings.ini");
}

std::string PlayerFolder(const char* szVar, const char* szUnderHome, bool bHome) {
    // The variable counts only when it holds an absolute path; otherwise the home folder serves,
    // if bHome allows it. With HOME at /home/u and ".local/share" given, the result is
    // /home/u/.local/share/morivel. An empty result means there is no folder.
    const char* sz = std::getenv(szVar);
    if (sz && sz[0] == '/') return std::string(sz) + "/morivel";
    const char* szHome = std::getenv("HOME");
    if (bHome && szHome && szHome[0] == '/') return std::string(szHome) + "/" + szUnderHome + "/morivel";
    return "";
}

void PlayerBeginRun() {
    SetPrefsHook(OnPrefsChanged);
    g_sStory = StoryIdentity();
    // Without a story identity or a data folder this is empty, and that one value switches off
    // saves, loads, the resume point and the seen record for the whole run.
    g_sFolder = g_sStory.empty() || g_setup.sDataDir.empty() ? "" : StoryFolder(g_setup.sDataDir, g_sStory);
    std::error_code ec;
    g_bResumeThere = !g_sFolder.empty() && std::filesystem::exists(ResumeFile(g_sFolder), ec);
    g_seen = g_sFolder.empty() ? SeenRecord{} : ReadSeen(SeenFile(g_sFolder));
    g_nUnwrittenSeen = 0;
    g_sScene.clear();
    g_nPieces = g_nPrevStop = g_nPieceChars = 0;
    g_bSeenBefore = false;
    g_sPieceText.clear();
    g_bReplaying = g_bSkip = g_bCtrlHeld = g_bAuto = g_bAutoWaiting = false;
    g_nPendingLoad = -2;
    g_nScreen = PS_NONE;
    g_nSlot = 0;
    g_nSetting = 0;
    g_sMessage.clear();
    ClearHistory();
    ApplyGains();
    // The story hook and the overlay are set last, because their callbacks read the state reset
    // above.
    SetStoryHook(OnStoryMoment);
    BeginOverlay(Showing, Paint);
}

void PlayerEndRun() {
    KeepSeen();
    EndOverlay();
    SetStoryHook(nullptr);
    SetPrefsHook(nullptr);
    // The mixer outlives the run, so mute, skip or low volumes must not stay behind in its groups.
    for (int g = 0; g < dsound::MIXGROUP_COUNT; ++g) dsound::SetGroupGain(g, 1.0f);
    ClearHistory();
    g_nScreen = PS_NONE;
}

BOOL PlayerKeyDown(win::HWND hWnd, UINT vk) {
    // Ahead of the screens, so that mute works while one is open. TRUE means the layer has taken
    // the key; FALSE leaves it to the caller.
    if (vk == 'M') {
        ToggleMute();
        return TRUE;
    }
    if (g_nScreen != PS_NONE) {
        switch (g_nScreen) {
            case PS_HISTORY: HistoryKey(vk); break;
            case PS_SAVES: SavesKey(hWnd, vk); break;
            case PS_SETTINGS: SettingsKey(vk); break;
            default: break;
        }
        return TRUE;  // an open screen takes every key
    }
    switch (vk) {
        case win::VK_F1:
        case win::VK_MBUTTON:
            OpenScreen(PS_SETTINGS);
            ShowSetting();
            return TRUE;
        case win::VK_F2: OpenSaves(); return TRUE;
        case win::VK_F5: SaveSlot(0); return TRUE;
        case win::VK_F9:
            // On the title: where the story was left; in play: the quick save.
            LoadSlot(hWnd, uCntGameStatus == GS_TITLE && g_bResumeThere ? -1 : 0);
            return TRUE;
        case win::VK_PRIOR: OpenHistory(); return TRUE;
        // Taken even when no entry stands on screen, so the click goes no further in either case.
        case win::VK_RBUTTON:
            if (InGameText()) OpenHistory();
            return TRUE;
        case win::VK_TAB: SetSkip(!g_bSkip); return TRUE;
        case win::VK_CONTROL:
            // One press counts once. Without the flag, a repeated key-down would turn skip on
            // again right after it had stopped at an unread piece.
            if (!g_bCtrlHeld) {
                g_bCtrlHeld = true;
                SetSkip(true);
            }
            return TRUE;
        case 'A': SetAuto(!g_bAuto); return TRUE;
        default: return FALSE;
    }
}

BOOL PlayerDropsRepeat(UINT vk) {
    // Held down, Tab, A and M would flip their switches back and forth, and F5 would save over and
    // over.
    switch (vk) {
        case win::VK_F1:
        case win::VK_F2:
        case win::VK_F5:
        case win::VK_F9:
        case win::VK_TAB:
        case win::VK_CONTROL:
        case win::VK_DELETE:
        case 'A':
        case 'M':
        case 'R':
        case 'V': return TRUE;
        default: return FALSE;  // the game's keys repeat as they always have; lists scroll
    }
}

BOOL PlayerKeyUp(win::HWND, UINT vk) {
    if (vk != win::VK_CONTROL) return FALSE;
    // Releasing Ctrl ends skip even when Tab had turned it on before. If Ctrl went down while a
    // screen was open, the flag was never set and the release changes nothing.
    if (g_bCtrlHeld) {
        g_bCtrlHeld = false;
        SetSkip(false);
    }
    return TRUE;
}

BOOL PlayerWheel(win::HWND hWnd, int nNotches) {
    if (g_nScreen == PS_HISTORY) {
        // Turning down at the newest line leaves the history. When all lines fit, the top is 0 and
        // the right side is zero or less, so the first turn down closes it.
        if (nNotches < 0 && g_nHistoryTop >= int(g_historyLines.size()) - HistoryRows())
            CloseScreen();  // past the newest line: back to the story
        else
            ScrollHistory(-nNotches);
        return TRUE;
    }
    if (g_nScreen != PS_NONE) {
        // On the other screens a turn of the wheel moves the selection by one row, however many
        // notches it reports.
        PlayerKeyDown(hWnd, nNotches > 0 ? win::VK_UP : win::VK_DOWN);
        return TRUE;
    }
    if (nNotches > 0 && InGameText()) {
        OpenHistory();
        return TRUE;
    }
    return FALSE;
}

// Space is left out because a piece it brings up writes its own resume point in OnPiece. The
// observer is told of every key passed here, Space included.
void PlayerAfterGameKey(UINT vk) {
    // A choice moved or a menu item changed is part of the place too.
    if (!g_bSkip && vk != win::VK_SPACE) WriteResume();
    if (g_pObserver && g_pObserver->pfnGameKey) g_pObserver->pfnGameKey(vk);
}

void PlayerFrame(win::HWND hWnd) {
    if (g_nPendingLoad > -2 && !(bMenuOn == TRUE && bMenuAnimateOn == TRUE)) {
        const int n = g_nPendingLoad;
        // Cleared before the call, since LoadSlot may set it again if the menu has begun to slide
        // once more.
        g_nPendingLoad = -2;
        LoadSlot(hWnd, n);
    }
    // An open screen holds both skip and auto-advance without switching them off; they go on when
    // it closes.
    if (g_nScreen != PS_NONE || g_nPendingLoad > -2) return;
    if (g_bSkip) {
        if (uCntGameStatus == GS_CHOICE || uCntGameStatus == GS_TITLE || bMenuOn == TRUE || bGameOn == FALSE) {
            SetSkip(false);  // skip stops at a choice list, the menu and the end
        } else if (InGameText() && bKeyLockOn == FALSE) {
            if (!g_bSeenBefore && !GetPrefs().bSkipUnseen)
                SetSkip(false);  // a piece never seen before: read it
            else
                KeyProc(hWnd, win::VK_SPACE);
        }
        // Skip takes precedence: auto-advance may be on as well, but it does not count until skip
        // has ended. At most one Space is pressed per call.
        return;
    }
    if (g_bAuto && InGameText() && bKeyLockOn == FALSE && bMenuOn == FALSE) {
        // The piece shows whole at once; its voice is waited for.
        if (bIsWave == TRUE && IsWavePlaying(nWaveIndex)) {
            // Dropping the wait while the voice plays makes the pause start at its end, not when
            // the piece appeared.
            g_bAutoWaiting = false;
            return;
        }
        if (!g_bAutoWaiting) {
            g_bAutoWaiting = true;
            g_dwAutoFrom = Now();
        }
        const Prefs& p = GetPrefs();
        // With a base of 1500 ms and 50 ms a character, a piece of 40 characters waits 1500 + 2000
        // = 3500 ms. The elapsed time below is an unsigned difference, so it stays right when the
        // tick count wraps.
        const DWORD dwPause = DWORD(p.nAutoBaseMs) + DWORD(p.nAutoPerCharMs) * DWORD(g_nPieceChars);
        if (Now() - g_dwAutoFrom >= dwPause) {
            g_bAutoWaiting = false;
            KeyProc(hWnd, win::VK_SPACE);
        }
    }
}

UINT PlayerConfirmKey() { return g_nScreen != PS_NONE ? win::VK_RETURN : 0; }

BOOL PlayerPlaceNow(SaveRecord* pr) { return MakeRecord(pr) ? TRUE : FALSE; }

// Takes the record by value, so the lookup works on a copy and the caller's stays as it was.
// Unlike LoadSlot it does not wait for a sliding menu but refuses, and it does not compare the
// story. psWhy must not be null.
BOOL PlayerStartAtPlace(win::HWND hWnd, SaveRecord r, std::string* psWhy) {
    if (!FindSavePlace(&r, psWhy)) return FALSE;
    if (bMenuOn == TRUE && bMenuAnimateOn == TRUE) {
        *psWhy = "the menu is sliding";
        return FALSE;
    }
    if (StartLoad(hWnd, r)) return TRUE;
    *psWhy = "the game does not stand at the place after it";
    return FALSE;
}

int PlayerScreenOpen() { return g_nScreen; }

// Only the pointer is kept, so the observer must live until another, or null, is set. Null ends
// the reports, and each callback in it may be null as well.
void SetPlayerObserver(const PlayerObserver* pObserver) { g_pObserver = pObserver; }

std::vector<std::string> PlayerHistoryTexts() {
    std::vector<std::string> v;
    for (const HistoryItem& item : GetHistory()) {
        // A choice gives one text for each option, in order, with the chosen one marked; a piece
        // gives exactly one.
        if (item.options.empty()) {
            v.push_back(Cp949ToUtf8(item.sText));
            continue;
        }
        for (size_t i = 0; i < item.options.size(); ++i)
            v.push_back((int(i) == item.nChosen ? "▶ " : "") + Cp949ToUtf8(item.options[i]));
    }
    return v;
}
