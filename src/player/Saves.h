// Saved games: the save file (UTF-8 key=value lines that name the story's
// files and ids, never byte offsets), the story's identity, the folder of
// one story's saves with its slots, thumbnails and resume point, the record
// of the pieces seen, and where a save's place stands in the story now.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/Gameproc.h"
#include "platform/types.h"

// Slot 0 is the quick slot (F5, F9); 1 to 9 are the save screen's.
inline constexpr int SAVE_SLOTS = 10;
inline constexpr int THUMB_WIDTH = 160, THUMB_HEIGHT = 120;

struct SaveRecord {
    std::string sStory;  // the story's identity (StoryIdentity)
    std::string sScene;  // the scene file as the scene list names it (CP949)
    SinPlace place;      // place.nMadang: the scene file's place in the list when saved
    std::string sText;   // the first words on screen (UTF-8), for the save screen
    int64_t nSaved = 0;  // when, in seconds since 1970
};

// The text of a save file; its first line is "morivel save 1".
std::string SaveToText(const SaveRecord& r);
// Reads that text. FALSE for a text that is not such a save or is damaged,
// with *psWhy saying where ("LINE: ..."); *pr is then unusable.
BOOL SaveFromText(const std::string& sText, SaveRecord* pr, std::string* psWhy);

// The story in the current folder, known by its scene list: 16 hex digits,
// "" when the scene list cannot be read.
std::string StoryIdentity();
std::string IdentityOfSceneList(const std::string& sBytes);

// The files of one story's saves: the folder is DATA/stories/IDENTITY.
std::string StoryFolder(const std::string& sDataDir, const std::string& sStory);
std::string SlotFile(const std::string& sFolder, int nSlot);  // slotN.sav
std::string ThumbFile(const std::string& sFolder, int nSlot);  // slotN.bmp
std::string ResumeFile(const std::string& sFolder);            // resume.sav
std::string SeenFile(const std::string& sFolder);              // seen.txt

// Writes a save (and its thumbnail, when given, beside it as a BMP), each
// file through a temporary beside it, making the folder first. FALSE with
// "FILE: reason" in *psError when a file cannot be written.
BOOL WriteSave(const std::string& sFile, const SaveRecord& r, const std::vector<uint16_t>* pThumb,
               std::string* psError);
// Reads a save; FALSE with "FILE: why" (or "FILE:LINE: why") in *psWhy for a
// missing, unreadable, foreign or damaged file.
BOOL ReadSave(const std::string& sFile, SaveRecord* pr, std::string* psWhy);
// Removes a save and its thumbnail; TRUE when nothing of it is left.
BOOL DeleteSave(const std::string& sFile, const std::string& sThumb);

// Thumbnails: THUMB_WIDTH x THUMB_HEIGHT RGB565 pixels, each the mean of a
// 4x4 block of the 640x480 frame (nPitch in pixels), kept as 16-bit BMP files.
std::vector<uint16_t> MakeThumbnail(const uint16_t* pFrame, int nPitch);
std::string ThumbnailToBmp(const std::vector<uint16_t>& thumb);
// FALSE (and *pThumb empty) for bytes that are no thumbnail of that size.
BOOL ThumbnailFromBmp(const std::string& sBytes, std::vector<uint16_t>* pThumb);
// A thumbnail file; FALSE (and *pThumb empty) when it is missing or no thumbnail.
BOOL ReadThumbnail(const std::string& sFile, std::vector<uint16_t>* pThumb);

// The pieces seen of one story: for each scene file and entry, how many of
// its pieces, from the first, have been shown.
struct SeenRecord {
    std::map<std::pair<std::string, int>, int> counts;  // (scene file CP949, entry) -> pieces
    bool bChanged = false;  // since it was read or written
};
BOOL SeenBefore(const SeenRecord& seen, const std::string& sScene, int nSin, int nPiece);
void MarkSeen(SeenRecord* pSeen, const std::string& sScene, int nSin, int nPiece);
std::string SeenToText(const SeenRecord& seen);
// Lines it cannot read are left out (the record is a help, not a promise).
SeenRecord SeenFromText(const std::string& sText);
// The record's file, written as every file of the saves; a file that is not
// there or cannot be read gives an empty record.
BOOL WriteSeen(const std::string& sFile, const SeenRecord& seen, std::string* psError);
SeenRecord ReadSeen(const std::string& sFile);

// Where a save's place stands in the story as its files are now: the scene
// file by its name in the scene list (at its saved place if it is still
// there, else the first place that names it; place.nMadang is set to it)
// and the entry in that file as the game would reach it. Read with the
// game's own readers, apart from the lists of the game in play, which stay
// as they are. FALSE with *psWhy naming what is missing or broken.
BOOL FindSavePlace(SaveRecord* pr, std::string* psWhy);
