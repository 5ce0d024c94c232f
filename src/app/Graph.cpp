/*
 * Reads the story in the current folder into a StoryMap of nodes and edges, marks what the story's
 * start can reach, and draws it through Graphviz. RunGraph drives it: ReadStoryMap copies each
 * scene file out of the readers' global lists, makes all entry nodes before any edge, then follows
 * the edges; RenderStoryMap turns the finished map into text or image bytes. Edges and a MapLook
 * refer to nodes by their index in aNodes, so that order must not change once built. The two
 * callbacks reach their caller's storage through file-level pointers, so neither step may run
 * twice at once.
 */
#include "app/Graph.h"

#include <graphviz/gvc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/Global.h"
#include "common/Sthooks.h"
#include "game/Gameproc.h"
#include "platform/cp949.h"
#include "platform/outfile.h"
#include "scenario/Choice.h"
#include "scenario/Madang.h"
#include "scenario/Textread.h"

namespace {

// What the readers report while a map is read: from ReadStoryMap's start to its end.
std::vector<std::string>* pMapProblems = nullptr;

// Warnings are dropped here, so they neither get printed nor turn RunGraph's exit status to 1.
void CollectMapProblem(const StDiag* pDiag) {
    if (!pDiag->bWarning && pMapProblems) pMapProblems->push_back(pDiag->szText);
}

// The face the game draws its text in, and the next Korean faces; Graphviz
// measures with the first that fontconfig has, and the SVG names them all.
const char kFont[] = "Baekmuk Dotum,UnDotum,NanumGothic,sans-serif";
constexpr size_t kWordsShown = 18;  // characters of an entry's text in its node
constexpr size_t kOptionShown = 24;  // characters of an option's text on its edge

// The first characters of a text, cut at kMax with an ellipsis.
std::string Shorten(const std::u32string& s, size_t nMax) {
    // The cut counts UTF-32 characters, so it cannot split one in its UTF-8 bytes. The ellipsis
    // comes on top: with nMax 18, a text of 18 stays whole and one of 19 becomes 18 and "…".
    return Utf32ToUtf8(s.size() > nMax ? s.substr(0, nMax) + U"…" : s);
}

// The first piece of a document's text (up to its first stop), as the
// document reader reads it; "" when it cannot be read (the reader reported).
std::string FirstWords(const char* szDoc) {
    std::string sCp949;
    if (LoadDoc(szDoc) && pDocHead) {
        for (DocChar* p = pDocHead->pChHead; p; p = p->pNext) {
            // An "@" at the very start is skipped and one further on ends the piece, while "#"
            // ends it anywhere: "@", "a", "b", "@", "c" gives "ab".
            if (std::strcmp(p->szCh, "@") == 0 && p != pDocHead->pChHead) break;
            if (std::strcmp(p->szCh, "#") == 0) break;
            if (std::strcmp(p->szCh, "@") != 0) sCp949 += p->szCh;
        }
    }
    FreeDocs();
    return Shorten(Cp949ToUtf32(sCp949), kWordsShown);
}

// The option's pieces are joined as CP949 first and converted once, so the length limit applies to
// the whole text.
std::string OptionText(const ChoiceItem* pItem) {
    std::string s;
    for (const ChoiceChar* c = pItem->pCharHead; c; c = c->pNext) s += c->szCh;
    return Shorten(Cp949ToUtf32(s), kOptionShown);
}

bool IsEndCode(int n) { return n == SIN_END_MADANG || n == SIN_END_GAME; }

// One scene file as read: its entries, and its choice blocks' options.
struct SceneRead {
    struct Entry {
        int nSin, bJump, nNextSin;
        std::string sWords;
        // Kept apart from an empty aOptions: a missing block is drawn as a broken target, a block
        // without options is not.
        bool bHasBlock = false;
        std::vector<std::pair<int, std::string>> aOptions;  // target, text
    };
    bool bRead = false;
    std::vector<Entry> aEntries;
};

// Copies what the map needs into a SceneRead, because the readers' lists are freed before it
// returns. When the scene file cannot be loaded the result has no entries, which ReadStoryMap
// takes as a scene without a first node.
SceneRead ReadScene(const Madang* m, int n) {
    SceneRead sr;
    if (!LoadOneSins(m->szFileName)) return sr;
    sr.bRead = true;
    char szChoice[MAX_PATH];
    // The choice file is found by the scene's place in the list, counted from 0, and not by the
    // scene file's name.
    ChoiceFileName(n, szChoice);
    LoadChoices(szChoice);
    for (OneSin* p = pOneSinHead; p; p = p->pNext) {
        SceneRead::Entry e{p->nSin, p->bJump, p->nNextSin, "", false, {}};
        // The first entry is played even when its next id is an end code, so its words are read.
        // Later entries with an end code are markers that get a fixed label in ReadStoryMap, and
        // their documents need not be loaded.
        const bool bShown = p == pOneSinHead || !IsEndCode(p->nNextSin);
        if (bShown) {
            if (!IsNull(p->szDoc))
                e.sWords = FirstWords(p->szDoc);
            else
                e.sWords = !IsNull(p->szSprInfo) ? "(pictures)" : !IsNull(p->szWaveInfo) ? "(waves)" : "";
        }
        // The first block with the entry's id is taken; the break leaves out later blocks with the
        // same id.
        for (Choice* c = pChoiceHead; c; c = c->pNext)
            if (c->nSin == p->nSin) {
                e.bHasBlock = true;
                for (ChoiceItem* it = c->pItemHead; it; it = it->pNext)
                    e.aOptions.push_back({it->nNextSin, OptionText(it)});
                break;
            }
        sr.aEntries.push_back(std::move(e));
    }
    FreeChoices();
    FreeOneSins();
    return sr;
}

// Returns the new node's index, which is what edges store. The node starts as not reached.
int AddNode(StoryMap& map, MapNode::Kind kind, int nScene, int nSin, const std::string& sName,
            const std::string& sWords) {
    map.aNodes.push_back({kind, nScene, nSin, sName, sWords, false});
    return int(map.aNodes.size()) - 1;
}

}  // namespace

// Exact match on the id; among repeated ids the first in file order is found. Story-end and broken
// nodes belong to no scene and carry a dummy id 0, so they are passed over.
int FindMapNode(const StoryMap& map, int nScene, int nSin) {
    for (size_t i = 0; i < map.aNodes.size(); ++i) {
        const MapNode& n = map.aNodes[i];
        if (n.nScene == nScene && n.nSin == nSin && n.kind != MapNode::STORY_END && n.kind != MapNode::BROKEN)
            return int(i);
    }
    return -1;
}

// Takes the first entry in file order with an id at or above the target, which need not be the
// nearest: with ids 10, 30, 20, a target of 15 finds 30. End markers count too, so a lookup may
// land on one.
int MapLookup(const StoryMap& map, int nScene, int nTarget) {
    // Nodes of a scene file stand in its file order, so the first whose id
    // is not less is the game's.
    for (size_t i = 0; i < map.aNodes.size(); ++i) {
        const MapNode& n = map.aNodes[i];
        if (n.nScene == nScene && n.kind != MapNode::STORY_END && n.kind != MapNode::BROKEN && n.nSin >= nTarget)
            return int(i);
    }
    return -1;
}

// Returns FALSE only when the scene list itself cannot be loaded. Other errors are appended to
// asProblems and the map is still built, with broken nodes where a target is missing. asProblems
// is not cleared first.
BOOL ReadStoryMap(StoryMap& map, std::vector<std::string>& asProblems) {
    map = StoryMap{};
    pMapProblems = &asProblems;
    StSetSink(CollectMapProblem);
    BOOL bList = LoadMadangs("G_m_info.st");
    std::vector<SceneRead> aScenes;
    if (bList) {
        int n = 0;
        // Each scene adds one item to both asScenes and aScenes, even when it could not be read,
        // so index k means the same scene in both and n stays in step with the list.
        for (Madang* m = pMadangsHead; m; m = m->pNext, ++n) {
            map.asScenes.push_back(Cp949ToUtf8(m->szFileName));
            aScenes.push_back(ReadScene(m, n));
        }
    }
    FreeMadangs();
    // The sink is removed before its pointer is cleared; asProblems belongs to the caller and must
    // not be written to after this function returns.
    StSetSink(nullptr);
    pMapProblems = nullptr;
    if (!bList) return FALSE;

    // Nodes: every entry of every scene file, in file order, then the end
    // of the story; each scene's first node is its first entry.
    std::vector<int> anFirst(aScenes.size(), -1);
    for (size_t k = 0; k < aScenes.size(); ++k) {
        const auto& entries = aScenes[k].aEntries;
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            MapNode::Kind kind = MapNode::ENTRY;
            if (i > 0 && e.nNextSin == SIN_END_MADANG) kind = MapNode::SCENE_END;
            if (i > 0 && e.nNextSin == SIN_END_GAME) kind = MapNode::GAME_END;
            // Graphviz hands back the existing node when a name is used again, so names must
            // differ. Id 10 in the first scene is "s1e10"; a repeat of it at position 3 becomes
            // "s1e10_3".
            std::string sName = "s" + std::to_string(k + 1) + "e" + std::to_string(e.nSin);
            // Ids may repeat in a file: later ones get a suffix of their own.
            if (FindMapNode(map, int(k), e.nSin) >= 0) sName += "_" + std::to_string(i);
            int nNode = AddNode(map, kind, int(k), e.nSin, sName,
                                kind == MapNode::SCENE_END  ? "end of the scene file"
                                : kind == MapNode::GAME_END ? "end of the game"
                                                            : e.sWords);
            if (i == 0) anFirst[k] = nNode;
        }
    }
    // Made on first use and then shared, so a story that does not run off its scene list shows no
    // such node.
    int nStoryEnd = -1;
    auto storyEnd = [&] {
        if (nStoryEnd < 0) nStoryEnd = AddNode(map, MapNode::STORY_END, -1, 0, "end", "end of the scene list");
        return nStoryEnd;
    };
    // Nodes are shared by their text: several edges to the same missing target meet at one broken
    // node. The node count in the name keeps it unique.
    auto broken = [&](const std::string& sWhat) {
        for (size_t i = 0; i < map.aNodes.size(); ++i)
            if (map.aNodes[i].kind == MapNode::BROKEN && map.aNodes[i].sWords == sWhat) return int(i);
        return AddNode(map, MapNode::BROKEN, -1, 0, "broken" + std::to_string(map.aNodes.size()), sWhat);
    };
    // Where a scene file's end leads: the next scene file's first entry.
    auto nextScene = [&](size_t k) {
        // After the last scene comes the story's end. anFirst is -1 when the next file gave no
        // entry, and the edge then goes to a broken node.
        if (k + 1 >= aScenes.size()) return storyEnd();
        if (anFirst[k + 1] < 0) return broken("scene file " + map.asScenes[k + 1] + " cannot be read");
        return anFirst[k + 1];
    };
    // Targets are looked up within the entry's own scene. With ids 10, 20, 30, target 15 leads to
    // 20 and target 40 to a broken node.
    auto target = [&](size_t k, int nTarget) {
        int j = MapLookup(map, int(k), nTarget);
        if (j < 0) return broken(map.asScenes[k] + ": no entry " + std::to_string(nTarget) + " (or above)");
        return j;
    };
    // Walks the entries in the same order that made their nodes, so nNode is the index of entry i.
    // Nodes added from here on go to the end of aNodes and leave those indices alone.
    size_t nNode = 0;
    for (size_t k = 0; k < aScenes.size(); ++k) {
        const auto& entries = aScenes[k].aEntries;
        for (size_t i = 0; i < entries.size(); ++i, ++nNode) {
            const auto& e = entries[i];
            const int nFrom = int(nNode);
            // Copied, not referenced: adding an end or broken node below may move aNodes in
            // memory.
            const MapNode::Kind kind = map.aNodes[nNode].kind;
            if (kind == MapNode::SCENE_END) {
                map.aEdges.push_back({nFrom, nextScene(k), -1, ""});
            } else if (kind == MapNode::GAME_END) {
                // the game ends here
            } else if (i > 0 && e.bJump) {
                if (!e.bHasBlock)
                    map.aEdges.push_back({nFrom, broken(map.asScenes[k] + ": no choice block for entry " +
                                                        std::to_string(e.nSin)),
                                          -1, ""});
                // A jump entry's own next id is not followed; its edges come from the options,
                // numbered from 0. Other edges carry -1.
                for (size_t o = 0; o < e.aOptions.size(); ++o)
                    map.aEdges.push_back({nFrom, target(k, e.aOptions[o].first), int(o), e.aOptions[o].second});
            } else {
                // The first entry also comes here when its jump flag is set, so it follows its
                // next id and not a choice.
                int nTo = target(k, e.nNextSin);
                // A next id found on an end marker ends there; the lookup of
                // an end code itself (a first entry's) does the same.
                map.aEdges.push_back({nFrom, nTo, -1, ""});
            }
        }
    }
    // Reach: from the first entry of the first scene file.
    std::vector<int> aTodo;
    if (!anFirst.empty() && anFirst[0] >= 0) {
        map.aNodes[size_t(anFirst[0])].bReached = true;
        aTodo.push_back(anFirst[0]);
    }
    // A node is marked when it is put on the list, not when taken off, so it enters at most once
    // and loops in the story end.
    while (!aTodo.empty()) {
        int n = aTodo.back();
        aTodo.pop_back();
        for (const MapEdge& e : map.aEdges)
            if (e.nFrom == n && !map.aNodes[size_t(e.nTo)].bReached) {
                map.aNodes[size_t(e.nTo)].bReached = true;
                aTodo.push_back(e.nTo);
            }
    }
    return TRUE;
}

namespace {


// Graphviz's own messages, kept for the caller: while a map is rendered.
std::string* psGraphvizError = nullptr;
// Messages are appended, since Graphviz may report more than one during a drawing.
int KeepGraphvizError(char* szMessage) {
    if (psGraphvizError && szMessage) *psGraphvizError += szMessage;
    return 0;
}

// agsafeset declares the attribute with an empty default when the graph lacks it, so other objects
// are unaffected. The casts are there because Graphviz's interface takes plain char pointers.
void Set(void* pObj, const char* szName, const std::string& sValue) {
    agsafeset(pObj, const_cast<char*>(szName), const_cast<char*>(sValue.c_str()), const_cast<char*>(""));
}

// A plain label: Graphviz reads backslashes in it as escapes (\N, \l...).
std::string PlainLabel(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A scene file's name as the cluster shows it: Korean faces draw a backslash
// as the won sign, so the path is shown with slashes, without its leading ".\".
std::string SceneLabel(const std::string& sFile) {
    // For example ".\a\b.st" becomes "a/b.st". No backslash is left, so the cluster label needs no
    // PlainLabel.
    std::string s = sFile.rfind(".\\", 0) == 0 ? sFile.substr(2) : sFile;
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// The string must be made by agstrdup_html, or Graphviz would show the tags as text. The attribute
// keeps its own reference, so the one made here is given back.
void SetHtml(Agraph_t* g, void* pObj, const char* szName, const std::string& sHtml) {
    char* sz = agstrdup_html(g, const_cast<char*>(sHtml.c_str()));
    agsafeset(pObj, const_cast<char*>(szName), sz, const_cast<char*>(""));
    agstrfree(g, sz);
}

// The node's label: its id and first words, under its picture when it has one.
std::string NodeLabel(const MapNode& n, const std::string& sImage) {
    // Story-end and broken nodes have no real id, so they show only their words. Those are not
    // empty, so each table has at least one row, as Graphviz requires.
    std::string sTitle = n.kind == MapNode::ENTRY || n.kind == MapNode::SCENE_END || n.kind == MapNode::GAME_END
                             ? std::to_string(n.nSin)
                             : "";
    std::string sText = HtmlEscape(n.sWords);
    std::string s = "<TABLE BORDER=\"0\" CELLBORDER=\"0\" CELLSPACING=\"0\" CELLPADDING=\"1\">";
    if (!sImage.empty()) s += "<TR><TD><IMG SRC=\"" + HtmlEscape(sImage) + "\"/></TD></TR>";
    if (!sTitle.empty()) s += "<TR><TD><B>" + sTitle + "</B></TD></TR>";
    if (!sText.empty()) s += "<TR><TD>" + sText + "</TD></TR>";
    return s + "</TABLE>";
}

Agraph_t* BuildGraph(const StoryMap& map, const MapLook* pLook) {
    Agraph_t* g = agopen(const_cast<char*>("story"), Agdirected, nullptr);
    agattr(g, AGRAPH, const_cast<char*>("fontname"), const_cast<char*>(kFont));
    agattr(g, AGRAPH, const_cast<char*>("rankdir"), const_cast<char*>("TB"));
    agattr(g, AGRAPH, const_cast<char*>("nodesep"), const_cast<char*>("0.3"));
    agattr(g, AGNODE, const_cast<char*>("fontname"), const_cast<char*>(kFont));
    agattr(g, AGNODE, const_cast<char*>("fontsize"), const_cast<char*>("11"));
    agattr(g, AGNODE, const_cast<char*>("shape"), const_cast<char*>("box"));
    agattr(g, AGNODE, const_cast<char*>("style"), const_cast<char*>("rounded"));
    agattr(g, AGEDGE, const_cast<char*>("fontname"), const_cast<char*>(kFont));
    agattr(g, AGEDGE, const_cast<char*>("fontsize"), const_cast<char*>("10"));
    std::vector<Agraph_t*> aClusters;
    for (size_t k = 0; k < map.asScenes.size(); ++k) {
        // The name must begin with "cluster" for the dot layout to draw a frame around the
        // subgraph.
        Agraph_t* sg = agsubg(g, const_cast<char*>(("cluster_" + std::to_string(k + 1)).c_str()), 1);
        Set(sg, "label", SceneLabel(map.asScenes[k]));
        Set(sg, "style", "dashed");
        aClusters.push_back(sg);
    }
    std::vector<Agnode_t*> aNodes;
    for (size_t i = 0; i < map.aNodes.size(); ++i) {
        const MapNode& n = map.aNodes[i];
        // Nodes without a scene go straight into the root graph. Those made in a cluster belong to
        // the root as well, so edges can all be made in g.
        Agraph_t* owner = n.nScene >= 0 && size_t(n.nScene) < aClusters.size() ? aClusters[size_t(n.nScene)] : g;
        Agnode_t* an = agnode(owner, const_cast<char*>(n.sName.c_str()), 1);
        aNodes.push_back(an);
        Set(an, "id", n.sName);
        const std::string sImage = pLook && i < pLook->asImage.size() ? pLook->asImage[i] : "";
        SetHtml(g, an, "label", NodeLabel(n, sImage));
        // The look's reached flags replace the map's own where given; its lists may be shorter
        // than the node list. Unreached red wins over the mark below.
        const bool bReached = pLook && i < pLook->abReached.size() ? pLook->abReached[i] : n.bReached;
        const bool bMarked = pLook && i < pLook->abMarked.size() && pLook->abMarked[i];
        switch (n.kind) {
            case MapNode::ENTRY: break;
            case MapNode::SCENE_END: Set(an, "shape", "cds"); Set(an, "style", "solid"); break;
            case MapNode::GAME_END:
            case MapNode::STORY_END: Set(an, "shape", "doubleoctagon"); Set(an, "style", "bold"); break;
            case MapNode::BROKEN: Set(an, "shape", "octagon"); Set(an, "style", "dashed"); break;
        }
        if (!bReached) {
            Set(an, "color", "red");
            Set(an, "fontcolor", "red");
        } else if (bMarked) {
            Set(an, "color", "darkorange");
            Set(an, "penwidth", "3");
        }
    }
    for (const MapEdge& e : map.aEdges) {
        // With no key in a non-strict graph each call makes a new edge, so two options with the
        // same target stay two arrows.
        Agedge_t* ae = agedge(g, aNodes[size_t(e.nFrom)], aNodes[size_t(e.nTo)], nullptr, 1);
        if (e.nOption >= 0) {
            Set(ae, "label", PlainLabel(std::to_string(e.nOption + 1) + ". " + e.sOption));
            Set(ae, "style", "bold");
        }
        if (map.aNodes[size_t(e.nTo)].kind == MapNode::BROKEN) Set(ae, "color", "red");
    }
    return g;
}

}  // namespace

BOOL RenderStoryMap(const StoryMap& map, const MapLook* pLook, const char* szFormat, std::string& sOut,
                    std::string* psError) {
    sOut.clear();
    std::string sError;
    psGraphvizError = &sError;
    agseterrf(KeepGraphvizError);
    agseterr(AGERR);
    GVC_t* gvc = gvContext();
    Agraph_t* g = BuildGraph(map, pLook);
    BOOL bOk = FALSE;
    // "dot" writes the graph as built, without a layout; the other formats need positions first.
    if (std::strcmp(szFormat, "dot") == 0) {
        char* pBuf = nullptr;
        size_t cb = 0;
        if (FILE* f = open_memstream(&pBuf, &cb)) {
            bOk = agwrite(g, f) == 0 ? TRUE : FALSE;
            // The stream's buffer and size are settled only once it is closed, so this comes
            // before the copy. The buffer is then ours to free.
            std::fclose(f);
            if (pBuf) sOut.assign(pBuf, cb);
            std::free(pBuf);
        }
    } else if (gvLayout(gvc, g, "dot") == 0) {
        char* pData = nullptr;
        unsigned int cb = 0;
        if (gvRenderData(gvc, g, szFormat, &pData, &cb) == 0 && pData) {
            sOut.assign(pData, cb);
            bOk = TRUE;
        }
        // Graphviz allocated this buffer, so its own function frees it. The layout goes next,
        // while graph and context still exist.
        if (pData) gvFreeRenderData(pData);
        gvFreeLayout(gvc, g);
    }
    agclose(g);
    gvFreeContext(gvc);
    agseterrf(nullptr);
    // sError is local, so the pointer must not outlive this call.
    psGraphvizError = nullptr;
    if (!bOk && psError) *psError = sError.empty() ? std::string("Graphviz could not draw the map") : sError;
    return bOk;
}

// One pass over the input, so an "&" it has written is not escaped again: "a<b&c" gives
// "a&lt;b&amp;c".
std::string HtmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

int RunGraph(const char* szOut) {
    std::string sFormat = "svg";
    if (szOut) {
        std::string s = szOut;
        // The last three characters name the Graphviz format: "map.png" gives "png". Without a
        // file name the map is SVG on standard output.
        sFormat = s.size() > 4 ? s.substr(s.size() - 3) : "";
    }
    StoryMap map;
    std::vector<std::string> asProblems;
    SetTextBoxGeometry(nullptr);
    const BOOL bRead = ReadStoryMap(map, asProblems);
    // Printed before the result is tested, so that a failed read still shows its reasons.
    for (const std::string& s : asProblems) std::fprintf(stderr, "%s\n", s.c_str());
    if (!bRead) return 1;
    std::string sOut, sError;
    if (!RenderStoryMap(map, nullptr, sFormat.c_str(), sOut, &sError)) {
        std::fprintf(stderr, "morivel: cannot draw the map: %s\n", sError.c_str());
        return 1;
    }
    if (!szOut) {
        // fwrite may only fill the buffer; a full disk or closed pipe can show first at the flush,
        // so both are checked.
        if (std::fwrite(sOut.data(), 1, sOut.size(), stdout) != sOut.size() || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "morivel: cannot write the map to standard output: %s\n", std::strerror(errno));
            return 1;
        }
    } else {
        if (!outfile::WriteWholeFile(szOut, sOut, &sError)) {
            std::fprintf(stderr, "morivel: cannot write the map %s\n", sError.c_str());
            return 1;
        }
    }
    // The map has been written even when problems were found; the exit status alone tells that it
    // may have gaps.
    return asProblems.empty() ? 0 : 1;
}
