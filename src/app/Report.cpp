/*
 * Turns a finished ExploreReport into a terminal summary, a JSON document or a self-contained HTML
 * page. PrintSummary and WriteReport are the ways in; WriteReport picks Json or HtmlPage by the
 * path's ending and touches the disk only once the whole text stands in memory. The three outputs
 * take their totals from Count, and the map's node names serve as ids that tie endings, findings
 * and paths to the map. HtmlPage has MapSvg lay out the map first, so a failed layout ends the
 * work before any page text is made. The report itself is only read, so one report can be printed
 * and written in either order.
 */
#include "app/Report.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/outfile.h"
#include "platform/trace.h"

// bError adds as 0 or 1. The count is taken anew on each call, so it follows the list of findings
// while that still grows.
int ExploreReport::Errors() const {
    int n = 0;
    for (const ReportFinding& f : aFindings) n += f.bError;
    return n;
}

// Whatever is not an error is a warning, so the two counts sum to the number of findings: 5
// findings with 2 errors give 3 warnings.
int ExploreReport::Warnings() const { return int(aFindings.size()) - Errors(); }

// The last line gets its newline too; an empty script gives an empty string.
std::string ScriptText(const std::vector<std::string>& asScript) {
    std::string s;
    for (const std::string& l : asScript) s += l + "\n";
    return s;
}

// Reads only the lines that start with "key " and skips the rest of the script. "key SPACE 3"
// becomes "SPACE x3", a line without a count becomes the bare name, and neighbouring lines with
// the same key stay separate groups.
std::string KeysInBrief(const std::vector<std::string>& asScript, size_t nMaxGroups) {
    std::vector<std::string> groups;
    size_t nKeys = 0;
    for (const std::string& l : asScript) {
        if (l.rfind("key ", 0) != 0) continue;
        std::istringstream in(l.substr(4));
        std::string name;
        // Starts at 1 because a line that ends after the name leaves n untouched by the read
        // below.
        int n = 1;
        in >> name >> n;
        // A count that is no number is read as 0; that, like a negative one, is taken as one press
        // here and shows as the bare name below.
        nKeys += size_t(n > 0 ? n : 1);
        groups.push_back(n > 1 ? name + " x" + std::to_string(n) : name);
    }
    std::string s;
    for (size_t i = 0; i < groups.size() && i < nMaxGroups; ++i) {
        s += i ? ", " : "";
        s += groups[i];
    }
    // The total covers every group, the named ones too. With nMaxGroups 2 and the lines A, B 3 and
    // C the result is "A, B x3, ... (5 keys in all)".
    if (groups.size() > nMaxGroups) s += ", ... (" + std::to_string(nKeys) + " keys in all)";
    // PrintSummary compares against this exact text to leave out a keys line, so the wording has
    // to change in both places at once.
    return s.empty() ? "no keys" : s;
}

namespace {

// nScene counts from 0, the fallback label from 1: index 4 in a list of three names gives "scene
// file 5". Place and EndingWhere sort out negative numbers before they call this.
std::string SceneName(const ExploreReport& r, int nScene) {
    return nScene >= 0 && size_t(nScene) < r.map.asScenes.size() ? r.map.asScenes[size_t(nScene)]
                                                                  : "scene file " + std::to_string(nScene + 1);
}

// Empty for an ending that belongs to no scene file; PrintSummary then drops the comma before the
// place as well.
std::string EndingWhere(const ExploreReport& r, const ReportEnding& e) {
    if (e.nScene >= 0) return SceneName(r, e.nScene) + " entry " + std::to_string(e.nSin);
    return "";
}

// Rounds to one decimal and does no conversion of units, which is why the exploration's seconds
// can go through it too.
std::string Minutes(double d) {
    char sz[32];
    std::snprintf(sz, sizeof sz, "%.1f", d);
    return sz;
}

// Packs three bytes into 24 bits and cuts them into four 6-bit indexes into the table: "abc"
// becomes "YWJj". The casts to uint8_t matter where char is signed, since a byte above 127 would
// otherwise spread ones over the higher bits.
std::string Base64(const std::string& s) {
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((s.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap to a huge number for an input shorter
    // than two bytes.
    for (; i + 2 < s.size(); i += 3) {
        unsigned v = unsigned(uint8_t(s[i])) << 16 | unsigned(uint8_t(s[i + 1])) << 8 | uint8_t(s[i + 2]);
        out += k[v >> 18];
        out += k[(v >> 12) & 63];
        out += k[(v >> 6) & 63];
        out += k[v & 63];
    }
    // One or two bytes are left over. The missing bits are filled with zeros and the group is
    // padded to four characters: "a" gives "YQ==", "ab" gives "YWI=".
    if (i < s.size()) {
        unsigned v = unsigned(uint8_t(s[i])) << 16 | (i + 1 < s.size() ? unsigned(uint8_t(s[i + 1])) << 8 : 0);
        out += k[v >> 18];
        out += k[(v >> 12) & 63];
        out += i + 1 < s.size() ? k[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Html(const std::string& s) { return HtmlEscape(s); }

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a kind is added. A value outside the enumeration gives an empty string.
const char* Kind(const MapNode& n) {
    switch (n.kind) {
        case MapNode::ENTRY: return "entry";
        case MapNode::SCENE_END: return "end of the scene file";
        case MapNode::GAME_END: return "end of the game";
        case MapNode::STORY_END: return "end of the scene list";
        case MapNode::BROKEN: return "broken";
    }
    return "";
}

// --- JSON ---

std::string Q(const std::string& s) { return trace::Quote(s); }

std::string List(const std::vector<std::string>& a) {
    std::string s = "[";
    for (size_t i = 0; i < a.size(); ++i) {
        s += i ? "," : "";
        s += Q(a[i]);
    }
    return s + "]";
}

// Turns node indexes into node names. Indexes outside the map are dropped, so the list can be
// shorter than the path it came from.
std::string Nodes(const ExploreReport& r, const std::vector<int>& an) {
    std::vector<std::string> a;
    for (int n : an)
        if (n >= 0 && size_t(n) < r.map.aNodes.size()) a.push_back(r.map.aNodes[size_t(n)].sName);
    return List(a);
}

// Returns two members without braces, for the caller to set inside an object of its own. Without a
// scene both are null rather than absent, so a reader of the JSON finds the same keys in either
// case.
std::string Place(const ExploreReport& r, int nScene, int nSin) {
    if (nScene < 0) return "\"scene\":null,\"entry\":null";
    return "\"scene\":" + Q(SceneName(r, nScene)) + ",\"entry\":" + std::to_string(nSin);
}

// What the summary counts: entries and endings reached, options taken of all.
struct Tally {
    // Json, HtmlPage and PrintSummary unpack this with structured bindings, which go by position.
    // Changing the order of the fields would swap totals without a compile error.
    int nReached = 0, nEndReached = 0, nOptions = 0, nTaken = 0;
};

// The flags add as 0 or 1. Options are summed over all the choice lists: two lists of 2 and 3
// options give nOptions 5.
Tally Count(const ExploreReport& r) {
    Tally t;
    for (const ReportEntry& e : r.aEntries) t.nReached += e.bReached;
    for (const ReportEnding& e : r.aEndings) t.nEndReached += e.bReached;
    for (const ReportChoice& c : r.aChoices)
        for (const ReportOption& op : c.aOptions) {
            ++t.nOptions;
            t.nTaken += op.bTaken;
        }
    return t;
}

// Builds the text by hand: strings go through Q for quoting, and a separator is written before
// each element except the first, so no array ends in a comma. The shape is read by programs, so
// renaming or moving a key changes the format for them.
std::string Json(const ExploreReport& r) {
    std::ostringstream o;
    const auto [nReached, nEndReached, nOptions, nTaken] = Count(r);
    o << "{\n\"story\":" << Q(r.sStory) << ",\n\"reading_speed\":" << r.nReadingSpeed << ",\n\"summary\":{"
      << "\"entries\":" << r.aEntries.size() << ",\"entries_reached\":" << nReached
      << ",\"choices\":" << r.aChoices.size() << ",\"options\":" << nOptions << ",\"options_taken\":" << nTaken
      << ",\"endings\":" << r.aEndings.size() << ",\"endings_reached\":" << nEndReached
      << ",\"situations\":" << r.nSituations << ",\"steps\":" << r.nSteps << ",\"runs\":" << r.nRuns
      << ",\"seconds\":" << Minutes(r.dSeconds) << ",\"errors\":" << r.Errors() << ",\"warnings\":" << r.Warnings()
      << "},\n\"endings\":[";
    for (size_t i = 0; i < r.aEndings.size(); ++i) {
        const ReportEnding& e = r.aEndings[i];
        o << (i ? ",\n" : "\n") << "{\"kind\":" << Q(e.sKind) << "," << Place(r, e.nScene, e.nSin)
          << ",\"reached\":" << (e.bReached ? "true" : "false");
        // Reading times, script and path are written only for a reached ending. A reader has to
        // look at "reached" before it asks for them.
        if (e.bReached)
            o << ",\"minutes_shortest\":" << Minutes(e.dShortestMin) << ",\"minutes_longest\":" << Minutes(e.dLongestMin)
              << ",\"script\":" << List(e.asScript) << ",\"path\":" << Nodes(r, e.anPath);
        o << "}";
    }
    o << "],\n\"findings\":[";
    for (size_t i = 0; i < r.aFindings.size(); ++i) {
        const ReportFinding& f = r.aFindings[i];
        o << (i ? ",\n" : "\n") << "{\"kind\":" << Q(f.sKind) << ",\"severity\":" << (f.bError ? "\"error\"" : "\"warning\"")
          << "," << Place(r, f.nScene, f.nSin) << ",\"text\":" << Q(f.sText) << ",\"script\":" << List(f.asScript)
          << ",\"path\":" << Nodes(r, f.anPath) << "}";
    }
    o << "],\n\"choices\":[";
    for (size_t i = 0; i < r.aChoices.size(); ++i) {
        const ReportChoice& c = r.aChoices[i];
        o << (i ? ",\n" : "\n") << "{" << Place(r, c.nScene, c.nSin) << ",\"options\":[";
        for (size_t k = 0; k < c.aOptions.size(); ++k)
            o << (k ? "," : "") << "{\"text\":" << Q(c.aOptions[k].sText)
              << ",\"taken\":" << (c.aOptions[k].bTaken ? "true" : "false") << ",\"leads_to\":" << Q(c.aOptions[k].sLeadsTo)
              << "}";
        o << "]}";
    }
    o << "],\n\"entries\":[";
    for (size_t i = 0; i < r.aEntries.size(); ++i) {
        // Each entry must have a valid nMapNode by now, because it is used as an index directly;
        // the default of -1 is not allowed here.
        const ReportEntry& e = r.aEntries[i];
        o << (i ? ",\n" : "\n") << "{" << Place(r, e.nScene, e.nSin) << ",\"node\":"
          << Q(r.map.aNodes[size_t(e.nMapNode)].sName) << ",\"reached\":" << (e.bReached ? "true" : "false")
          << ",\"pieces\":" << e.nPieces << ",\"script\":" << List(e.asScript) << "}";
    }
    o << "],\n\"map\":{\"nodes\":[";
    for (size_t i = 0; i < r.map.aNodes.size(); ++i) {
        const MapNode& n = r.map.aNodes[i];
        o << (i ? ",\n" : "\n") << "{\"id\":" << Q(n.sName) << ",\"kind\":" << Q(Kind(n)) << ","
          << Place(r, n.nScene, n.nSin) << ",\"words\":" << Q(n.sWords) << "}";
    }
    o << "],\n\"edges\":[";
    for (size_t i = 0; i < r.map.aEdges.size(); ++i) {
        // Both ends of an edge must be valid indexes into aNodes, as they are looked up without a
        // range test.
        const MapEdge& e = r.map.aEdges[i];
        o << (i ? ",\n" : "\n") << "{\"from\":" << Q(r.map.aNodes[size_t(e.nFrom)].sName)
          << ",\"to\":" << Q(r.map.aNodes[size_t(e.nTo)].sName);
        // nOption counts from 0 and is shown from 1, so the first option is 1. A negative value
        // marks an edge that comes from no option, and its object then has neither key.
        if (e.nOption >= 0) o << ",\"option\":" << e.nOption + 1 << ",\"text\":" << Q(e.sOption);
        o << "}";
    }
    o << "]},\n\"problems\":" << List(r.asMapProblems) << "\n}\n";
    return o.str();
}

// --- HTML ---

// The map as SVG with every entry's first frame in its node. Graphviz sizes
// pictures from files, so the frames are put in a temporary folder for the
// layout and then written into the SVG as data.
bool MapSvg(const ExploreReport& r, std::string& sSvg, std::string* psError) {
    // mkdtemp writes the folder's real name over the X's, so this has to be a writable array and
    // not a pointer to a literal.
    char szDir[] = "/tmp/morivel-map-XXXXXX";
    if (!mkdtemp(szDir)) {
        if (psError) *psError = "cannot make a temporary folder for the map's pictures";
        return false;
    }
    MapLook look;
    // The three lists run parallel to aNodes and are indexed by node number, so they get their
    // full size before any of the loops below writes to them.
    look.asImage.assign(r.map.aNodes.size(), "");
    look.abReached.assign(r.map.aNodes.size(), false);
    look.abMarked.assign(r.map.aNodes.size(), false);
    std::vector<std::pair<std::string, std::string>> aFiles;  // path, PNG bytes
    for (const ReportEntry& e : r.aEntries) {
        // Set before the test for a picture, so an entry without a first frame still gets its
        // reached mark.
        look.abReached[size_t(e.nMapNode)] = e.bReached;
        if (e.sThumb.empty()) continue;
        std::string sPath = std::string(szDir) + "/" + r.map.aNodes[size_t(e.nMapNode)].sName + ".png";
        // Only files that were really written are noted, for the layout and for the clean-up
        // alike. If a write fails, that node has no picture and the map is still made.
        if (outfile::WriteWholeFile(sPath, e.sThumb)) {
            look.asImage[size_t(e.nMapNode)] = sPath;
            aFiles.push_back({sPath, e.sThumb});
        }
    }
    for (const ReportEnding& e : r.aEndings)
        if (e.nMapNode >= 0) look.abReached[size_t(e.nMapNode)] = e.bReached;
    // Ends of scene files count as reached when their next scene file is.
    for (const MapEdge& e : r.map.aEdges)
        if (r.map.aNodes[size_t(e.nFrom)].kind == MapNode::SCENE_END && look.abReached[size_t(e.nTo)])
            look.abReached[size_t(e.nFrom)] = true;
    // A broken node takes the flag the map itself holds for it, replacing whatever the passes
    // above set.
    for (size_t i = 0; i < r.map.aNodes.size(); ++i)
        if (r.map.aNodes[i].kind == MapNode::BROKEN) look.abReached[i] = r.map.aNodes[i].bReached;
    // Findings without a scene file, or with a place that has no node on the map, mark nothing;
    // they still appear in the page's list.
    for (const ReportFinding& f : r.aFindings)
        if (f.nScene >= 0) {
            int m = FindMapNode(r.map, f.nScene, f.nSin);
            if (m >= 0) look.abMarked[size_t(m)] = true;
        }
    // The result is kept instead of returned at once, so that the pictures and the folder are
    // removed after a failed layout too.
    bool bOk = RenderStoryMap(r.map, &look, "svg", sSvg, psError);
    // Swaps each file reference for the picture's own bytes, which lets the page stand without the
    // temporary folder.
    for (const auto& [sPath, sPng] : aFiles) {
        const std::string sFrom = "xlink:href=\"" + sPath + "\"";
        const std::string sTo = "xlink:href=\"data:image/png;base64," + Base64(sPng) + "\"";
        // Searching from the start each time still comes to an end: the replacement goes on with
        // "data:" where the searched text has the file's path, so it cannot match again.
        for (size_t at; (at = sSvg.find(sFrom)) != std::string::npos;) sSvg.replace(at, sFrom.size(), sTo);
        std::remove(sPath.c_str());
    }
    // rmdir removes only an empty folder, so this has to come after the pictures are gone.
    rmdir(szDir);
    // Inline in the page: from the <svg element on.
    size_t at = sSvg.find("<svg");
    // What precedes the element, such as an XML declaration, has no place in the middle of an HTML
    // body.
    if (at != std::string::npos) sSvg.erase(0, at);
    return bOk;
}

// The script is there twice: escaped for reading, and as a base64 data link that saves it without
// a second file. sName goes into the markup unescaped, which holds because HtmlPage forms the
// names itself from a fixed word and a number. An empty script gives no block at all.
std::string ScriptBlock(const std::vector<std::string>& asScript, const std::string& sName) {
    if (asScript.empty()) return "";
    const std::string sText = ScriptText(asScript);
    return "<details><summary>script (" + Html(KeysInBrief(asScript, 8)) + ")</summary><pre>" + Html(sText) +
           "</pre><a download=\"" + sName + "\" href=\"data:text/plain;charset=utf-8;base64," + Base64(sText) +
           "\">save " + sName + "</a> and run <code>morivel --headless --script " + sName +
           " --trace trace.txt STORY</code></details>";
}

// Joins the node names with single spaces for a data-path attribute. The page's script splits at
// the spaces and looks up each part as an element id, so a node name must not contain a space.
std::string PathAttr(const ExploreReport& r, const std::vector<int>& an) {
    std::string s;
    for (int n : an)
        if (n >= 0 && size_t(n) < r.map.aNodes.size()) {
            s += s.empty() ? "" : " ";
            s += r.map.aNodes[size_t(n)].sName;
        }
    return s;
}

// The class hl is not in the page as written; the script sets it on the nodes of the path that was
// clicked.
const char kStyle[] = R"(
body { font-family: "Baekmuk Dotum", UnDotum, NanumGothic, sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.4em; } h2 { font-size: 1.15em; margin-top: 1.6em; }
table { border-collapse: collapse; } td, th { border: 1px solid #ccc; padding: 0.25em 0.6em; text-align: left; }
.error { color: #b00020; font-weight: bold; } .warning { color: #a15c00; font-weight: bold; } .ok { color: #17702c; }
li { margin: 0.4em 0; } li[data-path] { cursor: pointer; } pre { background: #f4f4f4; padding: 0.5em; }
#map { overflow: auto; border: 1px solid #ccc; max-height: 90vh; }
g.node.hl > polygon, g.node.hl > path, g.node.hl > ellipse { stroke: #0a6cff; stroke-width: 5px; }
)";

// Clicks inside a details block are ignored, so opening or saving a script does not move the map.
// Otherwise the old highlight is cleared, the path's nodes are lit and the last one found is
// scrolled into view. An empty path splits into one empty id, which matches nothing.
const char kScript[] = R"(
document.querySelectorAll('[data-path]').forEach(function (li) {
  li.addEventListener('click', function (ev) {
    if (ev.target.closest('details')) return;
    document.querySelectorAll('g.node.hl').forEach(function (n) { n.classList.remove('hl'); });
    var last = null;
    li.dataset.path.split(' ').forEach(function (id) {
      var n = document.getElementById(id);
      if (n) {
          n.classList.add('hl');
          last = n;
      }
    });
    if (last) last.scrollIntoView({block: 'center', inline: 'center'});
  });
});
)";

// sOut is assigned only at the end, so it stays as it was when the map fails; the reason is then
// left to MapSvg to put into psError.
bool HtmlPage(const ExploreReport& r, std::string& sOut, std::string* psError) {
    std::string sSvg;
    if (!MapSvg(r, sSvg, psError)) return false;
    std::ostringstream o;
    const auto [nReached, nEndReached, nOptions, nTaken] = Count(r);
    o << "<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\"><title>" << Html(r.sStory)
      << ": every path</title><style>" << kStyle << "</style></head><body>\n";
    o << "<h1>" << Html(r.sStory) << ": every path played</h1>\n<table>"
      << "<tr><th>entries reached</th><td>" << nReached << " of " << r.aEntries.size() << "</td></tr>"
      << "<tr><th>options taken</th><td>" << nTaken << " of " << nOptions << " (" << r.aChoices.size()
      << " choice lists)</td></tr>"
      << "<tr><th>endings reached</th><td>" << nEndReached << " of " << r.aEndings.size() << "</td></tr>"
      << "<tr><th>findings</th><td><span class=\"" << (r.Errors() ? "error" : "ok") << "\">" << r.Errors()
      << (r.Errors() == 1 ? " error" : " errors") << "</span>, <span class=\"" << (r.Warnings() ? "warning" : "ok")
      << "\">" << r.Warnings() << (r.Warnings() == 1 ? " warning" : " warnings") << "</span></td></tr>"
      << "<tr><th>reading speed</th><td>" << r.nReadingSpeed << " characters a minute, with the waves' lengths</td></tr>"
      << "<tr><th>explored</th><td>" << r.nSituations << " situations, " << r.nSteps << " steps, in "
      << Minutes(r.dSeconds) << " s</td></tr></table>\n";

    o << "<h2>Findings</h2>\n";
    if (r.aFindings.empty()) o << "<p class=\"ok\">Every path plays through cleanly.</p>\n";
    o << "<ol>\n";
    for (size_t i = 0; i < r.aFindings.size(); ++i) {
        const ReportFinding& f = r.aFindings[i];
        char szName[64];
        // Numbered from 1 with at least two digits: the first is finding-01.txt, the hundredth
        // finding-100.txt.
        std::snprintf(szName, sizeof szName, "finding-%02zu.txt", i + 1);
        o << "<li data-path=\"" << PathAttr(r, f.anPath) << "\"><span class=\"" << (f.bError ? "error" : "warning")
          << "\">" << (f.bError ? "error" : "warning") << ": " << Html(f.sKind) << "</span> " << Html(f.sText)
          << ScriptBlock(f.asScript, szName) << "</li>\n";
    }
    o << "</ol>\n<h2>Endings</h2>\n<table><tr><th>ending</th><th>where</th><th>reading time</th><th>fewest keys</th></tr>\n";
    for (size_t i = 0; i < r.aEndings.size(); ++i) {
        const ReportEnding& e = r.aEndings[i];
        char szName[64];
        std::snprintf(szName, sizeof szName, "ending-%02zu.txt", i + 1);
        // The row carries data-path like the findings do, so the page's script makes it clickable
        // without any code of its own.
        o << "<tr data-path=\"" << PathAttr(r, e.anPath) << "\"><td>" << Html(e.sKind) << "</td><td>"
          << Html(EndingWhere(r, e)) << "</td><td>";
        // Both branches close the third cell and open the fourth, which the line after them
        // closes; an edit to one has to keep that balance.
        if (e.bReached)
            o << Minutes(e.dShortestMin) << " to " << Minutes(e.dLongestMin) << " min</td><td>"
              << ScriptBlock(e.asScript, szName);
        else
            o << "<span class=\"error\">never reached</span></td><td>";
        o << "</td></tr>\n";
    }
    o << "</table>\n<h2>Choices</h2>\n<ul>\n";
    for (const ReportChoice& c : r.aChoices) {
        o << "<li>" << Html(SceneName(r, c.nScene)) << " entry " << c.nSin << "<ol>";
        for (const ReportOption& op : c.aOptions)
            o << "<li>" << Html(op.sText) << ": " << (op.bTaken ? "taken, leads to " + Html(op.sLeadsTo) : "never taken")
              << "</li>";
        o << "</ol></li>\n";
    }
    // The map goes in unescaped because it is markup. The script stands after everything it works
    // on, since it looks for the data-path elements as soon as it runs.
    o << "</ul>\n<h2>Map</h2>\n<p>Each entry shows its first frame; red: never reached; orange: a finding. "
         "Click a finding or an ending to see its way there.</p>\n<div id=\"map\">"
      << sSvg << "</div>\n<script>" << kScript << "</script>\n</body></html>\n";
    sOut = o.str();
    return true;
}

}  // namespace

void PrintSummary(const ExploreReport& r, FILE* f) {
    const auto [nReached, nEndReached, nOptions, nTaken] = Count(r);
    std::fprintf(f, "explored %s: %d situations, %d steps, %d runs, %.1f s\n", r.sStory.c_str(), r.nSituations,
                 r.nSteps, r.nRuns, r.dSeconds);
    std::fprintf(f, "entries reached: %d of %zu; options taken: %d of %d in %zu choice list%s\n", nReached,
                 r.aEntries.size(), nTaken, nOptions, r.aChoices.size(), r.aChoices.size() == 1 ? "" : "s");
    std::fprintf(f, "endings reached: %d of %zu (reading times at %d characters a minute, with the waves)\n",
                 nEndReached, r.aEndings.size(), r.nReadingSpeed);
    for (const ReportEnding& e : r.aEndings) {
        std::string sWhere = EndingWhere(r, e);
        if (e.bReached)
            std::fprintf(f, "  %s%s%s: %s to %s min; keys: %s\n", e.sKind.c_str(), sWhere.empty() ? "" : ", ",
                         sWhere.c_str(), Minutes(e.dShortestMin).c_str(), Minutes(e.dLongestMin).c_str(),
                         KeysInBrief(e.asScript).c_str());
        else
            std::fprintf(f, "  %s%s%s: never reached\n", e.sKind.c_str(), sWhere.empty() ? "" : ", ", sWhere.c_str());
    }
    for (const ReportFinding& x : r.aFindings) {
        std::fprintf(f, "%s: %s: %s\n", x.bError ? "error" : "warning", x.sKind.c_str(), x.sText.c_str());
        // A finding can have a script without a single key line; its keys line is then left out.
        if (!x.asScript.empty() && KeysInBrief(x.asScript) != "no keys")
            std::fprintf(f, "  keys: %s\n", KeysInBrief(x.asScript).c_str());
    }
    std::fprintf(f, "%d error%s, %d warning%s\n", r.Errors(), r.Errors() == 1 ? "" : "s", r.Warnings(),
                 r.Warnings() == 1 ? "" : "s");
    // Pushes the buffered text out before returning, so it comes ahead of whatever the program
    // prints next on another stream.
    std::fflush(f);
}

bool WriteReport(const ExploreReport& r, const std::string& sPath, std::string* psError) {
    std::string sOut;
    // The length is tested first because size() - 5 would wrap for a shorter path. "out.html" has
    // 8 characters and is compared from position 3. The test is case-sensitive, and any other
    // ending, ".HTML" included, gives JSON.
    const bool bHtml = sPath.size() >= 5 && sPath.compare(sPath.size() - 5, 5, ".html") == 0;
    if (bHtml) {
        if (!HtmlPage(r, sOut, psError)) return false;
    } else {
        sOut = Json(r);
    }
    return outfile::WriteWholeFile(sPath, sOut, psError);
}
