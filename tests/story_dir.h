// Test fixture for the scenario readers: a fresh story folder in a temporary
// directory (the current directory while a test runs), files written by the
// test itself, and a sink that collects what the readers report.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/Global.h"
#include "common/Sthooks.h"

struct CollectedDiag {
    std::string sText;
    BOOL bWarning;
    BOOL bOutOfMemory;
};

inline std::vector<CollectedDiag>& CollectedDiags() {
    static std::vector<CollectedDiag> v;
    return v;
}

inline void CollectDiag(const StDiag* p) {
    CollectedDiags().push_back({p->szText, p->bWarning, p->bOutOfMemory});
}

class StoryDir : public ::testing::Test {
protected:
    void SetUp() override {
        char szTemplate[] = "/tmp/morivel-story-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        dir_ = szTemplate;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        CollectedDiags().clear();
        StSetSink(CollectDiag);
        StSetCheckMode(FALSE);
        SetAllocFailAfter(-1);
        ResetFatalError();
    }
    void TearDown() override {
        SetAllocFailAfter(-1);
        StSetSink(nullptr);
        StSetCheckMode(FALSE);
        ResetFatalError();
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }

    // Writes the bytes exactly as given, creating directories on the way.
    static void Write(const std::string& sName, const std::string& sBytes) {
        std::filesystem::path p(sName);
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
        std::ofstream f(sName, std::ios::binary);
        f << sBytes;
    }

    // Every collected text, one per element, errors and warnings alike.
    static std::vector<std::string> Texts() {
        std::vector<std::string> v;
        for (const CollectedDiag& d : CollectedDiags()) v.push_back(d.sText);
        return v;
    }
    static int Count(bool bOutOfMemory) {
        int n = 0;
        for (const CollectedDiag& d : CollectedDiags())
            n += d.bOutOfMemory == (bOutOfMemory ? TRUE : FALSE);
        return n;
    }

    // Runs load with memory running out after 0, 1, 2, ... allocations, the
    // reports cleared before each run, until a run loads; check(nOk, bLoaded)
    // looks at what each run left. How many allocations the load needs.
    template <typename Load, typename Check>
    static int LoadWhileMemoryRunsOut(Load load, Check check) {
        for (int nOk = 0; nOk < 100; ++nOk) {
            SCOPED_TRACE(nOk);
            CollectedDiags().clear();
            SetAllocFailAfter(nOk);
            const BOOL bLoaded = load();
            SetAllocFailAfter(-1);
            check(nOk, bLoaded);
            if (bLoaded) return nOk;
        }
        ADD_FAILURE() << "the load still fails with 100 allocations";
        return -1;
    }

    std::filesystem::path dir_, old_;
};
