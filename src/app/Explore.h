// morivel --explore: plays the story headless from the title through every
// path, driving the real game in-process on the headless device and
// observing it, and reports what each path meets (see Report.h).
#pragma once
#include <string>

struct ExploreOptions {
    std::string sStory;       // the story folder as given, for the report
    std::string sReport;      // FILE.html or FILE.json, or "" for none
    std::string sShots;       // a folder for first frames and scripts, or ""
    int nReadingSpeed = 500;  // characters a minute, for reading times
    bool bWerror = false;     // warnings (unreached entries, stuck places, unseen text) fail too
};

// Explores the story in the current folder and prints the summary; writes
// the report and shots asked for. 0 when every ending is reached and no path
// meets an error (and, with bWerror, no warning); 1 otherwise.
int RunExplore(const ExploreOptions& o);
