// The story's map: nodes and edges read from the files as the game reads
// them, and the drawing Graphviz makes of it.
#include "app/Graph.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>

#include "platform/cp949.h"
#include "run_binary.h"
#include "story_fixture.h"

namespace {

std::string Cp(const std::string& sUtf8) {
    std::string s;
    EXPECT_TRUE(Utf8ToCp949(sUtf8, s));
    return s;
}

// A story of two scene files: a choice whose second option leads back, an
// entry nothing leads to, and an option whose target the file lacks.
void MapStory(story::StoryDir& d) {
    using story::Entry;
    d.Put("G_m_info.st", story::Lines({"1,s1.st,", "2,s2.st,", "end."}));
    d.Put("s1.st", story::Lines(story::Join({Entry(1, 0, 2, "t1.st"), Entry(2, 1, 0, "t2.st"), Entry(3, 0, 4, "NULL", ".\\SprInfo\\pics.st"),
                                             Entry(4, 0, -2), Entry(5, 0, 4, "t1.st"), {"end."}})));
    d.Put("Choice/m1.st", story::Lines({"2;3;", Cp("가기;3;"), Cp("돌아가기;1;"), Cp("없는 곳;9;"), "end."}));
    d.Put("s2.st", story::Lines(story::Join({Entry(1, 0, 2, "t2.st"), Entry(2, 0, -3), {"end."}})));
    d.Put("Choice/m2.st", story::Lines({"end."}));
    d.Put("t1.st", story::Lines({Cp("해가 진다@바람이 분다#")}));
    d.Put("t2.st", story::Lines({Cp("길이 갈린다#")}));
}

struct Cwd {
    explicit Cwd(const std::string& dir) {
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    ~Cwd() { std::filesystem::current_path(old); }
    std::filesystem::path old;
};

std::set<std::string> DotEdges(const std::string& dot) {
    std::set<std::string> out;
    std::regex re(R"((\w+) -> (\w+))");
    for (auto it = std::sregex_iterator(dot.begin(), dot.end(), re); it != std::sregex_iterator(); ++it)
        out.insert((*it)[1].str() + ">" + (*it)[2].str());
    return out;
}

// The attribute block of one node in the .dot text.
std::string DotNode(const std::string& dot, const std::string& name) {
    size_t at = dot.find("\t" + name + "\t[");
    if (at == std::string::npos) return "";
    return dot.substr(at, dot.find("];", at) - at);
}

TEST(Graph, MapHasTheEntriesOptionsAndEndsOfTheFiles) {
    story::StoryDir d;
    MapStory(d);
    Cwd cwd(d.Root());
    StoryMap map;
    std::vector<std::string> problems;
    ASSERT_TRUE(ReadStoryMap(map, problems));
    EXPECT_TRUE(problems.empty()) << problems[0];
    std::string dot, err;
    ASSERT_TRUE(RenderStoryMap(map, nullptr, "dot", dot, &err)) << err;

    const std::set<std::string> want = {"s1e1>s1e2", "s1e2>s1e3", "s1e2>s1e1", "s1e3>s1e4", "s1e4>s2e1",
                                        "s1e5>s1e4", "s2e1>s2e2"};
    std::set<std::string> edges = DotEdges(dot);
    for (const std::string& e : want) EXPECT_TRUE(edges.count(e)) << e << "\n" << dot;
    // The option to entry 9 ends on a node that says what is missing.
    int nBroken = -1;
    for (size_t i = 0; i < map.aNodes.size(); ++i)
        if (map.aNodes[i].kind == MapNode::BROKEN) nBroken = int(i);
    ASSERT_GE(nBroken, 0);
    EXPECT_NE(map.aNodes[size_t(nBroken)].sWords.find("no entry 9"), std::string::npos);
    EXPECT_TRUE(edges.count("s1e2>" + map.aNodes[size_t(nBroken)].sName));
    EXPECT_EQ(edges.size(), want.size() + 1);

    // Options carry their text and number; the first words of a text stand in its node.
    EXPECT_NE(dot.find("label=\"2. 돌아가기\""), std::string::npos) << dot;
    EXPECT_NE(DotNode(dot, "s1e1").find("해가 진다"), std::string::npos);
    EXPECT_EQ(DotNode(dot, "s1e1").find("바람이"), std::string::npos) << "only the first piece";
    EXPECT_NE(DotNode(dot, "s1e3").find("(pictures)"), std::string::npos);
    // Scene files are clusters; the ends are marked; entry 5 is red.
    EXPECT_NE(dot.find("subgraph cluster_1"), std::string::npos);
    EXPECT_NE(dot.find("subgraph cluster_2"), std::string::npos);
    EXPECT_NE(DotNode(dot, "s2e2").find("doubleoctagon"), std::string::npos);
    EXPECT_NE(DotNode(dot, "s1e5").find("color=red"), std::string::npos);
    for (const char* sz : {"s1e1", "s1e2", "s1e3", "s1e4", "s2e1", "s2e2"})
        EXPECT_EQ(DotNode(dot, sz).find("color=red"), std::string::npos) << sz;

    // The game's lookup: the first entry whose id is not less.
    EXPECT_EQ(map.aNodes[size_t(MapLookup(map, 0, 5))].sName, "s1e5");
    EXPECT_EQ(map.aNodes[size_t(MapLookup(map, 1, 2))].sName, "s2e2");
    EXPECT_EQ(MapLookup(map, 0, 6), -1);
}

TEST(Graph, ProgramWritesSvgAndDotAndNamesWhatItCannotRead) {
    story::StoryDir d;
    MapStory(d);
    const std::string svg = d.Root() + "/map.svg", dot = d.Root() + "/map.dot";
    RunResult r = Morivel("--graph -o " + svg + " " + d.Root());
    EXPECT_EQ(r.status, 0) << r.err;
    std::string s = ReadFile(svg);
    EXPECT_EQ(s.rfind("<?xml", 0), 0u);
    EXPECT_NE(s.find("</svg>"), std::string::npos);
    EXPECT_NE(s.find("id=\"s1e2\""), std::string::npos);
    EXPECT_NE(s.find("돌아가기"), std::string::npos);
    EXPECT_NE(s.find("Baekmuk Dotum"), std::string::npos);
    // Without -o the SVG goes to standard output.
    RunResult out = Morivel("--graph " + d.Root());
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out, s);
    r = Morivel("--graph -o " + dot + " " + d.Root());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dot).rfind("digraph", 0), 0u);

    // A text that cannot be read is named with its place; the map is still drawn.
    d.Remove("t2.st");
    r = Morivel("--graph -o " + svg + " " + d.Root());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("t2.st"), std::string::npos) << r.err;
    EXPECT_NE(ReadFile(svg).find("</svg>"), std::string::npos);
    // No scene list: nothing to draw.
    d.Remove("G_m_info.st");
    r = Morivel("--graph " + d.Root());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("G_m_info.st"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(Morivel("--graph -o map.png " + d.Root()).status, 2);
}

}  // namespace
