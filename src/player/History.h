// The text history: the pieces shown since the story started or was loaded,
// and the choice lists with the option the player chose, laid out in lines
// for the history screen. Texts are the story's (CP949).
#pragma once
#include <string>
#include <vector>

struct HistoryItem {
    std::string sText;                 // a piece's text; empty for a choice list
    std::vector<std::string> options;  // a choice list's options
    int nChosen = -1;                  // the option chosen, from 0; -1 while none is
};

// At most this many items are kept; the oldest go first.
inline constexpr size_t HISTORY_MAX_ITEMS = 2000;

void ClearHistory();
void AddHistoryPiece(const std::string& sText);
void AddHistoryChoice(const std::vector<std::string>& options);
// Marks option n of the last choice list as chosen.
void MarkHistoryChoice(int n);
const std::vector<HistoryItem>& GetHistory();

// One line of the history screen: a piece's text (wrapped), an option
// (marked when chosen) or the gap between two items.
struct HistoryLine {
    enum Kind { TEXT, OPTION, CHOSEN, GAP } kind;
    std::string sText;
};
// The items in lines of at most nColumns characters (a character: one byte,
// or the two bytes of a CP949 character), as the text box counts them.
std::vector<HistoryLine> LayOutHistory(int nColumns);
