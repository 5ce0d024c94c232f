// Drawing the player's screens and marks: on a copy of the finished frame
// as it is presented, never on the story's surfaces, with the game's text
// font. While nothing of the layer shows, a frame is presented as it is,
// without a copy. Texts given here are UTF-8 unless they are the story's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

struct HistoryLine;

// Hooks the present path: at every present pfnShowing says whether anything
// of the layer shows; only then the frame is copied and pfnPaint draws on
// the copy (640x480 RGB565, 640 pixels a row). EndOverlay unhooks.
void BeginOverlay(bool (*pfnShowing)(), void (*pfnPaint)(uint16_t* pCanvas));
void EndOverlay();

// The screens and marks, painted onto the canvas; a screen shows the
// layer's passing note (sMessage, or empty) in its band of keys.
struct OverlayRow {
    std::string sLabel, sValue;
};
struct SettingsView {
    std::vector<OverlayRow> rows;
    int nSelected = 0;
    std::vector<OverlayRow> keys;  // key, what it does
};
void PaintSettings(uint16_t* pCanvas, const SettingsView& v, const std::string& sMessage);

struct SlotView {
    bool bUsed = false;
    std::string sPlace, sDate, sText;
    std::vector<uint16_t> thumb;  // THUMB_WIDTH x THUMB_HEIGHT, or empty
};
struct SavesView {
    bool bSaving = true;  // Enter saves (else loads)
    bool bCanSave = true;
    int nSelected = 0;
    std::vector<SlotView> slots;
};
void PaintSaves(uint16_t* pCanvas, const SavesView& v, const std::string& sMessage);

// The lines from nFirst on, as many as fit (HistoryRows()).
void PaintHistory(uint16_t* pCanvas, const std::vector<HistoryLine>& lines, int nFirst, const std::string& sMessage);
int HistoryRows();
int HistoryColumns();

// The corner mark ("AUTO", "SKIP" or null), the title's note (or null) and
// a passing message (or empty).
void PaintMarks(uint16_t* pCanvas, const char* szMark, const char* szNote, const std::string& sMessage);
