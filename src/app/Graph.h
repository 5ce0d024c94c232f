// morivel --graph: the story's map, drawn from its files alone with the
// game's own readers. Entries are nodes (id and the first words of their
// text), next ids and choice options are edges (an option's edge carries
// its text), each scene file is a cluster, the ends are marked and the
// entries no play reaches are red. Graphviz lays it out (its C library).
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

struct MapNode {
    enum Kind {
        ENTRY,       // an entry that is shown
        SCENE_END,   // an entry whose next id ends the scene file (never shown)
        GAME_END,    // an entry whose next id ends the game (never shown)
        STORY_END,   // past the last scene file: the scene list is played through
        BROKEN,      // where a lookup finds nothing: the game says so and goes back to the title
    } kind;
    int nScene;          // position of its scene file in the scene list (from 0); -1: none
    int nSin;            // the entry's id (ENTRY, SCENE_END, GAME_END)
    std::string sName;   // Graphviz name, also the SVG element's id: "s1e5", "end", ...
    std::string sWords;  // the first words of the entry's text, or what the node stands for (UTF-8)
    bool bReached = false;  // some play from the title gets here
};

struct MapEdge {
    int nFrom, nTo;        // node indices
    int nOption;           // the option's index (from 0), or -1 for a next id
    std::string sOption;   // the option's text (UTF-8)
};

struct StoryMap {
    std::vector<std::string> asScenes;  // the scene files as the scene list names them (UTF-8)
    std::vector<MapNode> aNodes;
    std::vector<MapEdge> aEdges;
};

// Reads the story in the current folder into the map. Each problem a reader
// met goes to asProblems ("FILE:LINE:COLUMN: error: ..."); what could be read
// is still mapped. FALSE when not even the scene list could be read.
BOOL ReadStoryMap(StoryMap& map, std::vector<std::string>& asProblems);
// The node of entry nSin of the nScene-th scene file; -1 when it has none.
int FindMapNode(const StoryMap& map, int nScene, int nSin);
// The node that next id nTarget leads to from the nScene-th scene file, found
// as the game finds it (the first entry whose id is not less); -1: none.
int MapLookup(const StoryMap& map, int nScene, int nTarget);

// How a map is drawn beyond what the files say (the explorer's report).
struct MapLook {
    std::vector<std::string> asImage;  // per node: a PNG file shown in the node, or ""
    std::vector<bool> abReached;       // per node, in place of the map's own reach
    std::vector<bool> abMarked;        // per node: a finding was met there
};
// Lays the map out and writes it as "svg" or "dot" (the graph with its
// attributes, not laid out). FALSE with *psError on failure.
BOOL RenderStoryMap(const StoryMap& map, const MapLook* pLook, const char* szFormat, std::string& sOut,
                    std::string* psError);

// Text made safe inside HTML and SVG markup and their quoted attributes.
std::string HtmlEscape(const std::string& s);

// --graph: the map of the story in the current folder, to szOut (".svg" or
// ".dot"; null: SVG on stdout). 0, or 1 when a file could not be read or
// the map not written.
int RunGraph(const char* szOut);
