/*
 * Turns what happens in a run into JSON lines and appends them to one output file. Each event
 * function builds its whole object as a string, quoting text through Quote, and passes it to Line,
 * which writes it under the lock. The open file pointer doubles as the on/off switch: Open sets
 * it, Close clears it. A failed write marks the file as failed, and later lines are then dropped.
 */
#include "platform/trace.h"

#include <cstdio>
#include <mutex>

#include "platform/outfile.h"

namespace trace {

// The open trace file: from Open to Close (the whole run with --trace).
static outfile::OutFile g_file;
static FILE* g_pFile = nullptr;
static std::string g_error;
// Lines may come from the wave-timer thread as well: one at a time.
static std::mutex g_lineLock;

bool Open(const char* szPath) {
    // Finishes a trace still open; this comes before the error is cleared, since a failing Close
    // sets it.
    Close();
    g_error.clear();
    if (!g_file.Open(szPath)) {
        g_error = g_file.Error();
        return false;
    }
    g_pFile = g_file.File();
    return true;
}

bool Close() {
    std::lock_guard<std::mutex> lock(g_lineLock);
    if (!g_pFile) return true;
    // Cleared under the lock before the commit, so a line from another thread finds no file
    // instead of writing to one being finished.
    g_pFile = nullptr;
    if (g_file.Commit()) return true;
    g_error = g_file.Error();
    return false;
}

std::string Error() { return g_error; }

std::string WritingPath() { return g_pFile ? g_file.WritingPath() : std::string(); }

bool IsOn() { return g_pFile != nullptr; }

std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += char(c);
                }
        }
    }
    return out + "\"";
}

static void Line(const std::string& s) {
    std::lock_guard<std::mutex> lock(g_lineLock);
    // Checked again under the lock, as Close may have run since the caller's own check.
    if (!g_pFile || g_file.Failed()) return;
    // Flushed at once, so that a full disk is noticed at the line it cuts.
    const std::string line = s + "\n";
    if (std::fwrite(line.data(), 1, line.size(), g_pFile) != line.size() || std::fflush(g_pFile) != 0)
        g_file.SetFailed();
}

static std::string NameOrNumber(const char* szName, uint32_t n) {
    return szName ? Quote(szName) : std::to_string(n);
}

void GameEvent(const char* szName, uint32_t uEvent, intptr_t lParam) {
    // Spares building the string when tracing is off.
    if (!g_pFile) return;
    Line("{\"event\":" + NameOrNumber(szName, uEvent) + ",\"lParam\":" + std::to_string(lParam) + "}");
}

void Key(const char* szName, uint32_t vk) {
    if (!g_pFile) return;
    Line("{\"key\":" + NameOrNumber(szName, vk) + "}");
}

void Sound(const char* szName, bool bPlayed) {
    if (!g_pFile) return;
    Line("{\"sound\":" + Quote(szName) + ",\"played\":" + (bPlayed ? "true" : "false") + "}");
}

void Wave(const char* szWhat, int n) {
    if (!g_pFile) return;
    Line("{\"wave\":" + Quote(szWhat) + ",\"n\":" + std::to_string(n) + "}");
}

void Music(const char* szWhat, const char* szFileUtf8) {
    if (!g_pFile) return;
    std::string s = "{\"music\":" + Quote(szWhat);
    if (szFileUtf8) s += ",\"file\":" + Quote(szFileUtf8);
    Line(s + "}");
}

void MessageBox(const std::string& caption, const std::string& text) {
    if (!g_pFile) return;
    Line("{\"messagebox\":{\"caption\":" + Quote(caption) + ",\"text\":" + Quote(text) + "}}");
}

void Player(const char* szAction, const std::string& sFields) {
    if (!g_pFile) return;
    // Action "load" with fields "slot":0 gives {"player":"load","slot":0}; sFields goes in
    // unescaped.
    Line("{\"player\":" + Quote(szAction) + (sFields.empty() ? "" : "," + sFields) + "}");
}

}  // namespace trace
