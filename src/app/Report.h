// The explorer's report: what every path of a story met, as a summary on a
// terminal, as one self-contained page (the map with every entry's first
// frame, the findings with the paths and scripts that reach them) or as
// data for an author's CI.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "app/Graph.h"

// Something a path met, with the way there from the title.
struct ReportFinding {
    std::string sKind;   // "message box", "missing wave", "missing picture", "unseen text",
                         // "stuck", "unreached entry", "unreached ending", "crash", "no way on"
    bool bError = false;  // an error (else a warning)
    int nScene = -1;      // the scene file (from 0) and entry where it is met; -1: none
    int nSin = 0;
    std::string sText;                  // what was met, in words
    std::vector<std::string> asScript;  // a headless script that shows it (empty: no way there)
    std::vector<int> anPath;            // the map nodes on the way there
};

struct ReportEnding {
    std::string sKind;  // "end of the game", "end of the scene list", "back to the title", "quit"
    int nMapNode = -1;  // its node on the map, or -1
    int nScene = -1, nSin = 0;
    bool bReached = false;
    double dShortestMin = 0, dLongestMin = 0;  // reading time of the shortest and longest ways there
    std::vector<std::string> asScript;         // the fewest keys from the title
    std::vector<int> anPath;
};

struct ReportOption {
    std::string sText;
    bool bTaken = false;
    std::string sLeadsTo;  // where taking it goes, in words
};

struct ReportChoice {
    int nScene = -1, nSin = 0;
    std::vector<ReportOption> aOptions;
};

struct ReportEntry {
    int nMapNode = -1;
    int nScene = -1, nSin = 0;
    bool bReached = false;
    int nPieces = 0;                    // pieces (or steps) met
    std::string sThumb;                 // its first frame, small, as PNG bytes ("" if never shown)
    std::vector<std::string> asScript;  // the fewest keys from the title
};

struct ExploreReport {
    std::string sStory;
    int nReadingSpeed = 0;  // characters a minute
    int nSituations = 0, nSteps = 0, nRuns = 0;
    double dSeconds = 0;  // how long the exploration took
    StoryMap map;
    std::vector<std::string> asMapProblems;
    std::vector<ReportEntry> aEntries;  // one per shown entry of the map, in map order
    std::vector<ReportChoice> aChoices;
    std::vector<ReportEnding> aEndings;
    std::vector<ReportFinding> aFindings;
    int Errors() const;
    int Warnings() const;
};

// The lines of a script joined, one a line.
std::string ScriptText(const std::vector<std::string>& asScript);
// The keys of a script in a short form for a line of text ("RETURN, SPACE x3").
std::string KeysInBrief(const std::vector<std::string>& asScript, size_t nMaxGroups = 16);
void PrintSummary(const ExploreReport& r, FILE* f);
// Writes FILE.html or FILE.json; FALSE with *psError on failure.
bool WriteReport(const ExploreReport& r, const std::string& sPath, std::string* psError);
