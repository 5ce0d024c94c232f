// The player's settings and settings.ini: see Prefs.h. The file is plain
// UTF-8 key=value lines so that a player can read and mend it by hand; what
// it does not hold, or holds wrongly, keeps its default.
#include "player/Prefs.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/outfile.h"

namespace {

// The settings in force and their file: from SetPrefsFile to the next one.
Prefs g_prefs;
std::string g_sPrefsFile;
// One hook at a time. SetPrefs calls it, so PutPrefs does too, but SetPrefsFile does not: settings
// read from a file have to be applied by whoever named the file.
void (*g_pfnPrefsChanged)() = nullptr;

// One key of the file: its name and where its value lives in the record.
struct IntKey {
    const char* szName;
    int Prefs::*pValue;
    int nMin, nMax;
};
struct BoolKey {
    const char* szName;
    bool Prefs::*pValue;
};

// Both PrefsToText and PrefsFromText walk these rows, so one row is enough to write and read a
// setting. The limits are checked on reading only: a value out of range set by code is written as
// it is and refused at the next load.
const IntKey aIntKeys[] = {
    {"master_volume", &Prefs::nMasterVolume, 0, 100},
    {"music_volume", &Prefs::nMusicVolume, 0, 100},
    {"wave_volume", &Prefs::nWaveVolume, 0, 100},
    {"sound_volume", &Prefs::nSoundVolume, 0, 100},
    {"auto_base_ms", &Prefs::nAutoBaseMs, 0, 10000},
    {"auto_per_char_ms", &Prefs::nAutoPerCharMs, 0, 1000},
    {"window_scale", &Prefs::nWindowScale, 1, 8},
    {"speech_rate", &Prefs::nSpeechRate, 80, 450},
    {"speech_volume", &Prefs::nSpeechVolume, 0, 100},
};
const BoolKey aBoolKeys[] = {
    {"mute", &Prefs::bMute},
    {"skip_unseen", &Prefs::bSkipUnseen},
    {"fullscreen", &Prefs::bFullScreen},
    {"self_voicing", &Prefs::bSelfVoicing},
    {"speak_over_waves", &Prefs::bSpeakOverWaves},
};
// The one float has no table; its key is handled by hand in both PrefsToText and PrefsFromText,
// which must agree.
const char szDuckKey[] = "speech_duck";

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    // A blank string has to leave here, as substr throws when its start is npos.
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool ParseInt(const std::string& s, long* pn) {
    // strtol would stop at the end of an empty string and pass it as 0.
    if (s.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would refuse
    // a good number.
    errno = 0;
    *pn = std::strtol(s.c_str(), &end, 10);
    return *end == '\0' && errno == 0;
}

bool ParseBool(const std::string& s, bool* pb) {
    // Whole words in lower case only: "True" matches neither list, and *pb is left as it was.
    for (const char* sz : {"1", "true", "yes", "on"})
        if (s == sz) return *pb = true, true;
    for (const char* sz : {"0", "false", "no", "off"})
        if (s == sz) return *pb = false, true;
    return false;
}

}  // namespace

std::string PrefsToText(const Prefs& p) {
    std::string s = "# morivel settings: volumes in percent, times in milliseconds\n";
    auto line = [&s](const char* szName, const std::string& sValue) { s += std::string(szName) + "=" + sValue + "\n"; };
    for (const IntKey& k : aIntKeys) line(k.szName, std::to_string(p.*k.pValue));
    for (const BoolKey& k : aBoolKeys) line(k.szName, p.*k.pValue ? "1" : "0");
    char szDuck[32];
    std::snprintf(szDuck, sizeof szDuck, "%.2f", double(p.fSpeechDuck));
    line(szDuckKey, szDuck);
    return s;
}

Prefs PrefsFromText(const std::string& sText, const std::string& sName, std::string* psProblems) {
    Prefs p;
    std::istringstream in(sText);
    int nLine = 0;
    // Takes nLine by reference, so each report carries the number of the line being read.
    auto problem = [&](const std::string& sWhat) {
        if (psProblems) *psProblems += sName + ":" + std::to_string(nLine) + ": " + sWhat + "\n";
    };
    for (std::string sRaw; std::getline(in, sRaw);) {
        ++nLine;
        const std::string s = Trim(sRaw);
        // A comment needs a line of its own: in "mute=1 # x" the value is "1 # x", which is
        // refused.
        if (s.empty() || s[0] == '#' || s[0] == ';' || s[0] == '[') continue;
        const size_t eq = s.find('=');
        if (eq == std::string::npos) {
            problem("expected key=value");
            continue;
        }
        // Cut at the first '=', then trimmed: "mute = yes" gives "mute" and "yes", and "a=b=c"
        // gives the value "b=c".
        const std::string sKey = Trim(s.substr(0, eq)), sValue = Trim(s.substr(eq + 1));
        bool bKnown = false;
        for (const IntKey& k : aIntKeys) {
            if (sKey != k.szName) continue;
            // Set before the value is checked, so a bad value is not reported as an unknown
            // setting too.
            bKnown = true;
            long n = 0;
            // The range is tested as a long, before the cast to int. After window_scale=3, a later
            // window_scale=9 is reported and 3 stays; a later good value would replace it.
            if (!ParseInt(sValue, &n) || n < k.nMin || n > k.nMax)
                problem(sKey + " takes a whole number from " + std::to_string(k.nMin) + " to " +
                        std::to_string(k.nMax) + ", not '" + sValue + "'");
            else
                p.*k.pValue = int(n);
        }
        for (const BoolKey& k : aBoolKeys) {
            if (sKey != k.szName) continue;
            bKnown = true;
            bool b = false;
            if (!ParseBool(sValue, &b))
                problem(sKey + " takes 0 or 1, not '" + sValue + "'");
            else
                p.*k.pValue = b;
        }
        if (sKey == szDuckKey) {
            bKnown = true;
            char* end = nullptr;
            const double f = std::strtod(sValue.c_str(), &end);
            // Written as a negated range so that "nan", which strtod accepts, fails as well.
            if (sValue.empty() || *end != '\0' || !(f >= 0.0 && f <= 1.0))
                problem(sKey + " takes a number from 0 to 1, not '" + sValue + "'");
            else
                p.fSpeechDuck = float(f);
        }
        if (!bKnown) problem("unknown setting '" + sKey + "'");
    }
    return p;
}

BOOL LoadPrefs(const std::string& sPath, Prefs* p, std::string* psProblems) {
    *p = Prefs();
    std::error_code ec;
    if (!std::filesystem::exists(sPath, ec)) return TRUE;
    std::ifstream in(sPath, std::ios::binary);
    std::ostringstream ss;
    if (in) ss << in.rdbuf();
    // Opening a directory as a stream can succeed on some systems, hence the separate test. An
    // empty file passes and gives the defaults.
    if (!in || std::filesystem::is_directory(sPath, ec)) {
        if (psProblems) *psProblems += sPath + ": cannot be read: " + std::strerror(errno ? errno : EIO) + "\n";
        return FALSE;
    }
    *p = PrefsFromText(ss.str(), sPath, psProblems);
    return TRUE;
}

BOOL SavePrefs(const std::string& sPath, const Prefs& p, std::string* psError) {
    return outfile::WriteWholeFile(sPath, PrefsToText(p), psError) ? TRUE : FALSE;
}

void SetPrefsFile(const std::string& sPath) {
    g_sPrefsFile = sPath;
    // Reset before the early return, so that nothing from an earlier file carries over.
    g_prefs = Prefs();
    if (sPath.empty()) return;
    std::string sProblems;
    LoadPrefs(sPath, &g_prefs, &sProblems);
    if (!sProblems.empty()) std::fprintf(stderr, "%s", sProblems.c_str());
}

const std::string& GetPrefsFile() { return g_sPrefsFile; }

// Refers to the live record, which later calls change; copy it to edit.
const Prefs& GetPrefs() { return g_prefs; }

void SetPrefs(const Prefs& p) {
    g_prefs = p;
    // Called after the assignment, so a hook that reads GetPrefs sees the new values.
    if (g_pfnPrefsChanged) g_pfnPrefsChanged();
}

BOOL PutPrefs(const Prefs& p, std::string* psError) {
    SetPrefs(p);
    if (g_sPrefsFile.empty()) return TRUE;
    return SavePrefs(g_sPrefsFile, p, psError);
}

void SetPrefsHook(void (*pfnChanged)()) { g_pfnPrefsChanged = pfnChanged; }
