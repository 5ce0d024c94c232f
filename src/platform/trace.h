// The event journal (--trace FILE): one JSON object per line, in order.
// Everything is a no-op while no trace file is open. Strings are UTF-8.
// The file appears under its name only when Close has written all of it.
#pragma once
#include <cstdint>
#include <string>

namespace trace {

bool Open(const char* szPath);
// False when any line could not be written (the target is then untouched).
bool Close();
// "FILE: reason" of the first failure of Open or of a write.
std::string Error();
// The file the lines go to until Close (a temporary beside the target).
std::string WritingPath();
bool IsOn();

// szName: the code's name, or null to print the number.
void GameEvent(const char* szName, uint32_t uEvent, intptr_t lParam);
void Key(const char* szName, uint32_t vk);
void Sound(const char* szName, bool bPlayed);
void Wave(const char* szWhat, int n);           // "play" / "stop"
void Music(const char* szWhat, const char* szFileUtf8);  // file may be null
void MessageBox(const std::string& caption, const std::string& text);
// A player action: {"player":ACTION} followed by sFields, which are further
// members already in JSON ("\"slot\":0"), or empty.
void Player(const char* szAction, const std::string& sFields);

// JSON string literal (with quotes) of a UTF-8 string.
std::string Quote(const std::string& s);

}  // namespace trace
