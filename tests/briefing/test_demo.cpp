// The demo level's briefing: its tour runs from the tower to the crates to the
// pick-up point until ESC, and its map marks the pick-up point.
#include <algorithm>
#include <cmath>

#include "briefing/briefing_fixture.h"
#include "rig/level.h"

using namespace brieftest;

namespace {

class DemoBriefing : public BriefingTest {
protected:
    // The demo's library, world, briefing, map files, dialogue and interface, as
    // a level start reads them.
    void StartDemo() {
        ASSERT_TRUE(rig::WriteDemo(dir.path()));
        QuietLog quiet;
        FreeWorldObjects();
        ResetEngine();
        OpenObjectFile();
        GetProject(nullptr, 0);  // the camera
        RunningLevel = 1;
        LoadWorld("LEVEL1\\World.DAT");
        LoadDefaultBriefings();
        AddDefaultMapObjects();
        SetupLevelMap();
        InitDialogueSystem();
        ASSERT_NE(SetUpInterface(), nullptr);
        DrawGraphicsFunc = TourFrame;
    }
};

TEST_F(DemoBriefing, TheTourVisitsEveryStopUntilEscAndTheMapShowsTheExit) {
    StartDemo();
    ASSERT_EQ(Entries().size(), 5u);  // three stops and two map objects
    ASSERT_TRUE(LoadEventFeedText("0 key 1 down\n60 key 1 up\n"));  // past the intro pages
    std::vector<std::string> lines;
    bool polesHidden = false, escaped = false;
    OnFrame() = [&] {
        const Frame& f = Frames().back();
        if (!f.touring) return;
        if (!f.line.empty() && (lines.empty() || lines.back() != f.line)) lines.push_back(f.line);
        if (!escaped && lines.size() == 3 && f.line == "mr01" && f.state == DLG_STATE_SHOWING) {
            escaped = true;
            polesHidden = !(Pro[FindProjectIndex("pole1.1")]->Flag & PRO_VISIBLE);
            InputSetKey(KEY_ESC, true);
            ASSERT_TRUE(LoadEventFeedText("40 key 1 up\n"));
        }
    };
    RunBriefing();
    EXPECT_TRUE(escaped);
    EXPECT_EQ(lines, (std::vector<std::string>{"mo01", "mo02", "mr01"}));
    EXPECT_TRUE(polesHidden);
    EXPECT_TRUE(Pro[FindProjectIndex("pole1.1")]->Flag & PRO_VISIBLE);
    EXPECT_EQ(BriefingRunning, 0);
    EXPECT_EQ(gPacketCounter, 0);

    // The map: the four tiles of the demo's pictures and the pick-up point's marker.
    shelltest::Quads().clear();
    DoLevelMap();
    for (int tile = 0; tile < 4; ++tile) {
        std::string name = "map1" + std::to_string(tile) + ".tga";
        EXPECT_EQ(shelltest::QuadsOf(name).size(), 1u) << name;
        EXPECT_TRUE(std::filesystem::exists(dir / ("24bits/" + name))) << name;
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "24bits/mapmark.tga"));
    auto markers = shelltest::QuadsOf("mapmark.tga");
    auto exit = std::find_if(markers.begin(), markers.end(), [](const shelltest::Quad& q) {
        return q.q.u[0] == 0.75f && q.q.v[0] == 0.5f;
    });
    ASSERT_NE(exit, markers.end());
    const OrgProjectStruct* flag = Pro[FindProjectIndex("exitflag.1")];
    float mx = mappingMtx[0][0] * flag->Position.RX + mappingMtx[0][1] * flag->Position.RZ + mappingMtx[0][2];
    float my = mappingMtx[1][0] * flag->Position.RX + mappingMtx[1][1] * flag->Position.RZ + mappingMtx[1][2];
    EXPECT_NEAR(exit->CentreX(), mx + 64.0f, 1.5f);
    EXPECT_NEAR(exit->CentreY(), my, 1.5f);
    EXPECT_LT(my, 240.0f);  // north of the middle of the map
}

}  // namespace
