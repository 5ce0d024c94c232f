// The present path with the player's overlays: while nothing of the layer
// shows, the device is given the story's own frame (no copy is made); while
// a mark or a screen shows, a copy with it drawn on, the story's surfaces
// left as they were.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/Draw.h"
#include "player/Player.h"
#include "story_fixture.h"

using namespace story;

namespace {

// Keeps what it is shown; the game's own device stands behind it for the rest.
class Recorder : public headless::HeadlessDevice {
public:
    Recorder() : HeadlessDevice(nullptr, nullptr) {}
    void Present(const uint16_t* pPixels, int nPitch) override {
        pShown = pPixels;
        shown.assign(pPixels, pPixels + size_t(nPitch) * dev::SCREEN_HEIGHT);
        HeadlessDevice::Present(pPixels, nPitch);
    }
    const uint16_t* pShown = nullptr;
    std::vector<uint16_t> shown;
};

}  // namespace

TEST(Overlay, OnlyAShowingOverlayCopiesTheFrame) {
    StoryDir d;
    OneSceneStory(d, Join({Entry(1, 0, -3, "t.st", ".\\SprInfo\\pics.st"), {"end."}}));
    Game g(d);
    Recorder rec;
    dev::SetDevice(&rec);
    g.MenuChoose(MI_START);
    g.Tick();
    ASSERT_EQ(uCntGameStatus, GS_PLAYING);
    EXPECT_EQ(rec.pShown, lpDDSPrimary->Bits()) << "nothing of the layer shows: the frame itself";
    const std::vector<uint16_t> plain = rec.shown;

    g.Key('A');  // auto-advance on: its mark shows in the corner
    g.Tick();
    EXPECT_NE(rec.pShown, lpDDSPrimary->Bits());
    const uint16_t* pStory = lpDDSPrimary->Bits();
    size_t nDiffer = 0, nOutsideCorner = 0;
    for (int y = 0; y < dev::SCREEN_HEIGHT; ++y)
        for (int x = 0; x < dev::SCREEN_WIDTH; ++x) {
            const size_t i = size_t(y) * dev::SCREEN_WIDTH + size_t(x);
            if (rec.shown[i] == pStory[i]) continue;
            ++nDiffer;
            if (y > 40 || x < 500) ++nOutsideCorner;
        }
    EXPECT_GT(nDiffer, 100u) << "the mark is drawn";
    EXPECT_EQ(nOutsideCorner, 0u) << "and nothing else";
    EXPECT_TRUE(std::vector<uint16_t>(pStory, pStory + plain.size()) == plain) << "the story's frame is untouched";

    g.Key(win::VK_F1);  // a screen over all of it
    g.Tick();
    EXPECT_NE(rec.shown[size_t(300) * dev::SCREEN_WIDTH + 320], pStory[size_t(300) * dev::SCREEN_WIDTH + 320]);
    g.Key(win::VK_ESCAPE);
    g.Key('A');
    g.Tick();
    EXPECT_EQ(rec.pShown, lpDDSPrimary->Bits()) << "all gone: the frame itself again";
    dev::SetDevice(&g.Device());
}
