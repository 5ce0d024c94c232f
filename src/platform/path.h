// The story-path resolver: every file a story names is found through it.
// Names arrive as code page 949 bytes with '\' separators, relative to the
// current directory (the story folder). Stories were made on a file system
// that ignores case and stores names in CP949, so a name is tried as its bytes,
// then converted to UTF-8, then matched component by component without case.
#pragma once
#include <cstdio>
#include <string>

namespace win {

enum class PathFound {
    Exact,     // the bytes as written (after '\' -> '/') name the file
    Encoding,  // found only after converting the name to UTF-8
    Case,      // found only by a case-insensitive match of a component
    Missing,   // no such file
};

// Resolves szName. sPath receives the path to open, or for Missing the path
// that was tried (the UTF-8 form of the name). A directory is not a file.
PathFound ResolveStoryPath(const char* szName, std::string& sPath);

// Resolves and opens for binary reading; NULL when missing or unreadable.
// sPath is the path opened or tried; pFound (optional) tells how.
std::FILE* OpenStoryFile(const char* szName, std::string& sPath, PathFound* pFound);

// A resolved path in UTF-8 for messages (paths that are not valid UTF-8 are
// taken as CP949).
std::string PathForDisplay(const std::string& sPath);

}  // namespace win
