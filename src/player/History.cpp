// The text history: see History.h.
#include "player/History.h"

#include <algorithm>

namespace {

// The history: from the story's start or a load to the next; the oldest
// items drop out past HISTORY_MAX_ITEMS.
std::vector<HistoryItem> g_items;

// Drops the oldest item before adding, so the list never exceeds HISTORY_MAX_ITEMS.
void Keep(HistoryItem item) {
    if (g_items.size() >= HISTORY_MAX_ITEMS) g_items.erase(g_items.begin());
    g_items.push_back(std::move(item));
}

// Splits CP949 text into lines of at most nColumns characters.
void Wrap(const std::string& s, int nColumns, HistoryLine::Kind kind, std::vector<HistoryLine>& out) {
    // Options arrive with two columns taken off, which can leave 0 or less; n would then never
    // meet the limit again and the text would stay unbroken.
    nColumns = std::max(nColumns, 1);
    std::string sLine;
    int n = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t cb = (static_cast<unsigned char>(s[i]) >= 0x80 && i + 1 < s.size()) ? 2 : 1;
        // Breaking before the next character leaves no empty line after a full one: four
        // characters at two columns give two lines. Empty text still gives one.
        if (n == nColumns) {
            out.push_back({kind, sLine});
            sLine.clear();
            n = 0;
        }
        sLine.append(s, i, cb);
        ++n;
        i += cb;
    }
    out.push_back({kind, sLine});
}

}  // namespace

void ClearHistory() { g_items.clear(); }

void AddHistoryPiece(const std::string& sText) { Keep(HistoryItem{sText, {}, -1}); }

void AddHistoryChoice(const std::vector<std::string>& options) { Keep(HistoryItem{"", options, -1}); }

void MarkHistoryChoice(int n) {
    for (auto it = g_items.rbegin(); it != g_items.rend(); ++it) {
        if (it->options.empty()) continue;
        // An index out of range leaves the newest list unmarked; the search does not go on to
        // older lists.
        if (n >= 0 && n < int(it->options.size())) it->nChosen = n;
        return;
    }
}

const std::vector<HistoryItem>& GetHistory() { return g_items; }

std::vector<HistoryLine> LayOutHistory(int nColumns) {
    std::vector<HistoryLine> out;
    for (const HistoryItem& item : g_items) {
        if (!out.empty()) out.push_back({HistoryLine::GAP, ""});
        if (item.options.empty()) {
            Wrap(item.sText, nColumns, HistoryLine::TEXT, out);
            continue;
        }
        // Options lose two columns because PaintHistory draws them two cells further in, beside
        // the mark.
        for (size_t i = 0; i < item.options.size(); ++i)
            Wrap(item.options[i], nColumns - 2, int(i) == item.nChosen ? HistoryLine::CHOSEN : HistoryLine::OPTION, out);
    }
    return out;
}
