// morivel --new DIR: writes a small, complete story for an author to edit
// (two scene files, a choice, texts with stops, pictures, a wave, a MIDI
// piece), in the files' own encoding (CP949, CR LF). It writes only into a
// new or empty folder, never over a file, and on failure removes what it made.
#pragma once

// Writes the story into szDir and prints what it wrote; messages to stderr.
// Returns the exit status: 0 when written, 1 when refused or failed.
int RunNewStory(const char* szDir);

// Test hook: after nFiles files have been written the next one fails as a
// full disk would (-1, the default: never).
void SetNewStoryFailAfterForTest(int nFiles);
