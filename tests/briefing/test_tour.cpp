// The pre-mission tour: the intro pages, the camera's flight from stop to stop
// with each stop's line spoken on arrival, the SPACE latch, ESC as the only way
// out, the actors and decorations hidden meanwhile, and the camera's step and
// turn.
#include <algorithm>
#include <cmath>

#include "briefing/briefing_fixture.h"

using namespace brieftest;

namespace {

class Tour : public BriefingTest {
protected:
    // Presses ESC and lets it go a little later (the tour waits for that).
    static void PressEsc() {
        InputSetKey(KEY_ESC, true);
        ASSERT_TRUE(LoadEventFeedText("40 key 1 up\n"));
    }
    // Skips the intro pages with ESC at the start.
    static void EscapeTheIntro() { ASSERT_TRUE(LoadEventFeedText("0 key 1 down\n60 key 1 up\n")); }

    static std::vector<Frame> TourFrames() {
        std::vector<Frame> out;
        for (const Frame& f : Frames())
            if (f.touring) out.push_back(f);
        return out;
    }
    // The lines spoken, in order, each once per stop.
    static std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (const Frame& f : TourFrames())
            if (!f.line.empty() && (lines.empty() || lines.back() != f.line)) lines.push_back(f.line);
        return lines;
    }
    void TurnThePages(bool tap);
    static Vec3 Offset(float dist, float yaw, float tilt) {
        return {std::sin(yaw) * dist * std::cos(tilt), std::sin(tilt) * dist, -std::cos(yaw) * dist * std::cos(tilt)};
    }
};

struct Step {
    const char* what;
    Vec3 center, wanted, current;
    float speed;
    Vec3 out;
};
void PrintTo(const Step& c, std::ostream* os) { *os << c.what; }

const Step kSteps[] = {
    {"FarFromTheTargetMoves70", {0, 0, 0}, {0, 0, 0}, {10000, 0, 0}, 1.0f, {9930, 0, 0}},
    {"At700Moves70", {0, 0, 0}, {0, 0, 0}, {700, 0, 0}, 1.0f, {630, 0, 0}},
    {"FasterByModspeed", {0, 0, 0}, {0, 0, 0}, {700, 0, 0}, 1.5f, {595, 0, 0}},
    {"NearTheTargetStepsShrink", {0, 0, 0}, {0, 0, 0}, {10, 0, 0}, 1.0f, {8.4293f, 0, 0}},
    {"AtTheTargetStays", {100, 0, 0}, {5, 5, 5}, {5, 5, 5}, 1.0f, {105, 5, 5}},
    {"RoundTheCenterPlusTheWantedOffset", {100, -20, 50}, {0, -10, 30}, {700, -10, 30}, 1.0f, {730, -30, 80}},
    {"TurnsTowardPlusX", {0, 0, 0}, {0, 0, 0}, {0, 0, 700}, 1.0f, {0.1255f, 0, 630}},
    {"FromBehindTurnsTowardPlusX", {0, 0, 0}, {0, 0, 0}, {-700, 0, 0}, 1.0f, {-630, 0, -0.1775f}},
    {"FromAboveTurnsTowardTheHorizontal", {0, 0, 0}, {0, 0, 0}, {0, -700, 0}, 1.0f, {0.6274f, -629.9997f, 0}},
    {"Oblique", {0, 0, 0}, {0, 0, 0}, {300, -300, 300}, 1.0f, {262.9684f, -262.6791f, 262.9068f}},
};

class CameraSteps : public testing::TestWithParam<Step> {};

TEST_P(CameraSteps, MoveThePointOneStepTowardItsTarget) {
    const Step& s = GetParam();
    VertexStruct c = AsR(s.center), w = AsR(s.wanted), k = AsR(s.current), out{};
    BriefingInterpolateWithCamera(&c, &w, &k, &out, s.speed);
    EXPECT_NEAR(out.RX, s.out.x, 2e-3f);
    EXPECT_NEAR(out.RY, s.out.y, 2e-3f);
    EXPECT_NEAR(out.RZ, s.out.z, 2e-3f);
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraSteps, testing::ValuesIn(kSteps), NamedByWhat());

TEST(CameraStep, ClosesInByAtMost70TimesModspeedUntilItConverges) {
    for (float speed : {1.0f, 1.5f}) {
        VertexStruct c = AsR({40, -5, 10}), w = AsR({30, -20, -40}), k = AsR({-3000, -900, 2500}), out{};
        Vec3 target = GetR(c) + GetR(w);
        float before = Length(GetR(c) + GetR(k) - target);
        int passes = 0;
        for (; passes < 2000 && before > 0.01f; ++passes) {
            BriefingInterpolateWithCamera(&c, &w, &k, &out, speed);
            float after = Length(GetR(out) - target);
            ASSERT_LT(after, before);
            ASSERT_LE(before - after, 70.0f * speed + 1e-2f);
            before = after;
            SetR(k, GetR(out) - GetR(c));
        }
        EXPECT_LT(before, 0.01f) << speed;
        EXPECT_GT(passes, 4000 / (70 * speed)) << speed;  // at full speed over the long way
    }
}

TEST_F(Tour, LookAtPosTurnsTheCameraWithUnitLevelAxes) {
    OrgProjectStruct* cam = Pro[0];
    SetR(cam->Position, 10, -20, 30);
    // Skewed axes as a long flight leaves them.
    SetR(cam->Up, 0.0f, 2.0f, 0.1f);
    SetR(cam->Right, 3.0f, 0.0f, 0.0f);
    struct Target {
        Vec3 at;
    };
    for (Target t : {Target{{110, -20, 30}}, Target{{10, -20, -70}}, Target{{15, -220, 30}}, Target{{60, 30, 80}}}) {
        LookAtPos(t.at.x, t.at.y, t.at.z);
        Vec3 want = t.at - GetR(cam->Position);
        want = want * (1.0f / Length(want));
        EXPECT_NEAR(Dot(GetR(cam->Dof), want), 1.0f, 1e-4f);
        EXPECT_NEAR(Length(GetR(cam->Up)), 1.0f, 1e-4f);
        EXPECT_NEAR(Length(GetR(cam->Right)), 1.0f, 1e-4f);
        EXPECT_NEAR(Dot(GetR(cam->Up), GetR(cam->Dof)), 0.0f, 1e-4f);
        EXPECT_NEAR(Dot(GetR(cam->Right), GetR(cam->Dof)), 0.0f, 1e-4f);
        EXPECT_NEAR(cam->Right.RY, 0.0f, 1e-4f);  // level
    }
    // Its own position changes nothing.
    Vec3 dof = GetR(cam->Dof);
    LookAtPos(10, -20, 30);
    EXPECT_EQ(GetR(cam->Dof).x, dof.x);
}

TEST_F(Tour, JumpsToTheFirstStopFliesToTheNextSkipsMapObjectsAndWrapsUntilEsc) {
    World({At("tower", 0, 0, 0), At("Box_1", 600, 0, 200), At("Box_2", -600, 0, 0)});
    StartDisplay({{"aa01", "First line."}, {"bb01", "Second line."}});
    AddBriefing("aa01", "tower", 50, 0.0f, -0.2f, 0);
    AddBriefing("", "box.2", 0, 0, 0, 18);  // a map object, passed over
    AddBriefing("bb01", "box.1", 40, 1.0f, -0.3f, 0);
    gPacketCounter = 500;
    EscapeTheIntro();
    int laps = 0;
    OnFrame() = [&] {
        // ESC once the tour has come round to the first stop's line again.
        auto lines = Lines();
        if (lines.size() >= 3 && !laps++) PressEsc();
    };
    std::string log = RunBriefing();
    EXPECT_NE(log.find("Start Pre Briefing\n"), std::string::npos);
    EXPECT_NE(log.find("InitBriefing\n"), std::string::npos);
    EXPECT_NE(log.find("DoBriefing finished!\n"), std::string::npos);

    EXPECT_EQ(Lines(), (std::vector<std::string>{"aa01", "bb01", "aa01"}));
    auto frames = TourFrames();
    ASSERT_GT(frames.size(), 10u);
    // The clock stood still throughout.
    std::vector<int> sent = SentKinds();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), DP_FREEZE), 1);
    // The land view starts over on the jump and at the end, never on a flight.
    EXPECT_TRUE(frames[0].landReset);
    for (size_t i = 1; i < frames.size(); ++i) ASSERT_FALSE(frames[i].landReset) << i;
    EXPECT_EQ(pFirstViewFace, nullptr);
    // The first stop is reached by a jump, looking at the object's centre.
    Vec3 tower{0, 0, 0};
    Vec3 first = tower + Offset(50, 0.0f, -0.2f);
    EXPECT_NEAR(frames[0].camera.x, first.x, 1e-3f);
    EXPECT_NEAR(frames[0].camera.y, first.y, 1e-3f);
    EXPECT_NEAR(frames[0].camera.z, first.z, 1e-3f);
    Vec3 look = tower + Vec3{0, 1, 0} - first;
    EXPECT_NEAR(Dot(frames[0].dof, look * (1.0f / Length(look))), 1.0f, 1e-4f);
    // The later ones by flight: no step longer than the flight's most, and never
    // near the map object.
    Vec3 box2{-600, 0, 0};
    for (size_t i = 1; i < frames.size(); ++i) {
        ASSERT_LE(Length(frames[i].camera - frames[i - 1].camera), 72.0f) << i;
        ASSERT_GT(Length(frames[i].camera - box2), 300.0f) << i;
    }
    // Each line starts once the camera is within dist x 1.5 + 1 of its object.
    Vec3 box1{600, 0, 200};
    for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].line == "bb01" && frames[i - 1].line != "bb01") {
            EXPECT_LT(Length(frames[i].camera - box1), 61.0f);
        }
        ASSERT_FALSE(frames[i].muted) << i;
    }
    // The way out: the tick counter from 0, sounds muted, the tour over.
    EXPECT_EQ(gPacketCounter, 0);
    EXPECT_EQ(DoNotPlayAnySounds, 1);
    EXPECT_EQ(BriefingRunning, 0);
    EXPECT_EQ(Pro[0]->LandFace, nullptr);
    EXPECT_EQ(CheckCurrentDlgSystem(), INTF_NONE);
}

TEST_F(Tour, SpaceSkipsTheLineBeingSpokenOncePerPress) {
    World({At("tower", 0, 0, 0), At("Box_1", 100, 0, 0)});
    // Lines long enough to outlast the test unless skipped.
    shelltest::WriteLineSound(dir.path(), "aa01", 60.0);
    shelltest::WriteLineSound(dir.path(), "bb01", 60.0);
    StartDisplay({{"aa01", "First line."}, {"bb01", "Second line."}});
    AddBriefing("aa01", "tower", 50, 0, 0, 0);
    AddBriefing("bb01", "box.1", 50, 0, 0, 0);
    EscapeTheIntro();
    size_t pressedAt = 0, sawSecond = 0;
    OnFrame() = [&] {
        size_t n = TourFrames().size();
        const Frame& f = Frames().back();
        // SPACE goes down while the first line shows and stays down.
        if (!pressedAt && f.line == "aa01" && f.state == DLG_STATE_SHOWING) {
            pressedAt = n;
            InputSetKey(KEY_SPACE, true);
        }
        if (!sawSecond && f.line == "bb01" && f.state == DLG_STATE_SHOWING) sawSecond = n;
        if (sawSecond && n == sawSecond + 400) PressEsc();
    };
    RunBriefing();
    ASSERT_GT(pressedAt, 0u);
    ASSERT_GT(sawSecond, pressedAt);
    EXPECT_LT(sawSecond - pressedAt, 200u);  // the first line was cut short
    // SPACE held from before did not skip the second line: it is still showing.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"aa01", "bb01"}));
    EXPECT_EQ(TourFrames().back().line, "bb01");
}

// Turns the intro pages with SPACE, pressed a while after each page came up:
// for 40 ms, or tapped (down and up before the next pass looks).
void Tour::TurnThePages(bool tap) {
    datakit::LanguageTexts texts;
    texts.sections = {"PAGE ONE@PAGE TWO@PAGE THREE"};
    ASSERT_TRUE(datakit::WriteLanguageTexts(dir / "LEVEL1/mission.dat", texts));
    World({At("tower", 0, 0, 0)});
    StartDisplay({{"aa01", "Line."}});
    AddBriefing("aa01", "tower", 50, 0, 0, 0);
    std::vector<std::string> pages;
    int sinceChange = 0;
    bool ended = false;
    OnFrame() = [&] {
        const Frame& f = Frames().back();
        if (f.touring) {
            if (!ended) PressEsc();
            ended = true;
            return;
        }
        // The page's own text, without the prompt that fades in beside it.
        std::string text = shelltest::GlyphText();
        size_t page = text.find("PAGE");
        if (page != std::string::npos) text = text.substr(page);
        if (page != std::string::npos && (pages.empty() || pages.back() != text)) {
            pages.push_back(text);
            sinceChange = 0;
        }
        // A short press a while after each page came up.
        if (++sinceChange == 20) {
            InputSetKey(KEY_SPACE, true);
            if (tap)
                InputSetKey(KEY_SPACE, false);
            else
                ASSERT_TRUE(LoadEventFeedText("40 key 57 up\n"));
        }
        if (sinceChange == 300) PressEsc();  // a press that was lost: leave the pages

    };
    RunBriefing();
    ASSERT_EQ(pages.size(), 3u) << testing::PrintToString(pages);
    EXPECT_NE(pages[0].find("PAGE ONE"), std::string::npos);
    EXPECT_NE(pages[1].find("PAGE TWO"), std::string::npos);
    EXPECT_NE(pages[2].find("PAGE THREE"), std::string::npos);
    EXPECT_TRUE(ended);  // SPACE on the last page went on to the tour
    EXPECT_EQ(ShowEndBrief, 0);
}

TEST_F(Tour, IntroPagesTurnOnePerSpacePressAndTheLastPageEndsThem) { TurnThePages(false); }

TEST_F(Tour, IntroPagesTurnOnQuickTapsToo) { TurnThePages(true); }

TEST_F(Tour, AnEmptyListEndsTheTourAtOnceAndAStopWithoutItsObjectWaitsForEsc) {
    StartDisplay({{"aa01", "Line."}});
    EscapeTheIntro();
    std::string log = RunBriefing();
    EXPECT_NE(log.find("DoBriefing finished!\n"), std::string::npos);
    EXPECT_TRUE(TourFrames().empty());

    AddBriefing("aa01", "missing", 50, 0, 0, 0);
    AddBriefing("aa01", "tower", 50, 0, 0, 0);
    World({At("tower", 0, 0, 0)});
    SetR(Pro[0]->Position, 7, 8, 9);
    EscapeTheIntro();
    Frames().clear();
    OnFrame() = [&] {
        if (TourFrames().size() == 300) PressEsc();
    };
    RunBriefing();
    auto frames = TourFrames();
    ASSERT_GE(frames.size(), 300u);
    EXPECT_EQ(Lines(), std::vector<std::string>{});  // nothing spoken, nothing passed on
    EXPECT_EQ(frames.back().camera.x, 7.0f);
}

TEST_F(Tour, HidesAIsPolesAndLooseItemsButKeepsTrainsShipsAndBunkers) {
    World({At("tower", 0, 0, 0), At("pole1", 10, 0, 0), At("poled", 20, 0, 0), At("medkit", 30, 0, 0),
           At("tree", 40, 0, 0)});
    Named("tree")->ExplodeFunction = TreeExplodeFunction;
    OrgProjectStruct* item = Named("medkit");
    ASSERT_NE(item, nullptr);
    item->Flag |= PRO_WORLDITEM;
    OrgProjectStruct* carried = Pro[GetProject("medkit", 0)];
    carried->Flag |= PRO_WORLDITEM;
    AddChildToProject(Named("tower"), carried);  // an item someone holds is no loose item
    OrgPlayerStruct* guard = Actor(6, true, 100, 0, 0);
    OrgPlayerStruct* human = Actor(5, false, 200, 0, 0);
    std::vector<OrgPlayerStruct*> kept;
    for (int type : {18, 21, 24, 28, 29, 47, 48}) kept.push_back(Actor(type, true, 300, 0, 0));
    auto visible = [](const OrgProjectStruct* p) { return (p->Flag & PRO_VISIBLE) != 0; };

    HideAllAIs();
    for (int i = 0; i < guard->nProjects; ++i) EXPECT_FALSE(visible(Pro[guard->pProjects[i]])) << i;
    EXPECT_TRUE(visible(actortest::BodyOf(human)));
    for (OrgPlayerStruct* p : kept) EXPECT_TRUE(visible(actortest::BodyOf(p))) << int(p->Type);
    EXPECT_FALSE(visible(Named("pole1")));
    EXPECT_FALSE(visible(Named("poled")));
    EXPECT_FALSE(visible(Named("tree")));
    EXPECT_FALSE(visible(item));
    EXPECT_TRUE(visible(carried));
    EXPECT_TRUE(visible(Named("tower")));

    ShowAllAIs();
    for (int i = 0; i < guard->nProjects; ++i) EXPECT_TRUE(visible(Pro[guard->pProjects[i]])) << i;
    EXPECT_TRUE(visible(Named("pole1")));
    EXPECT_TRUE(visible(Named("tree")));
    EXPECT_TRUE(visible(item));
}

TEST_F(Tour, EverythingHiddenIsVisibleAgainAfterTheTour) {
    World({At("tower", 0, 0, 0), At("pole2", 10, 0, 0)});
    OrgPlayerStruct* guard = Actor(6, true, 100, 0, 0);
    StartDisplay({{"aa01", "Line."}});
    AddBriefing("aa01", "tower", 50, 0, 0, 0);
    EscapeTheIntro();
    bool hiddenMeanwhile = false;
    OnFrame() = [&] {
        if (!Frames().back().touring) return;
        hiddenMeanwhile = !(Named("pole2")->Flag & PRO_VISIBLE) && !(actortest::BodyOf(guard)->Flag & PRO_VISIBLE);
        if (TourFrames().size() == 5) PressEsc();
    };
    RunBriefing();
    EXPECT_TRUE(hiddenMeanwhile);
    EXPECT_TRUE(Named("pole2")->Flag & PRO_VISIBLE);
    EXPECT_TRUE(actortest::BodyOf(guard)->Flag & PRO_VISIBLE);
}

TEST_F(Tour, ALibraryWithoutThePolesIsFatal) {
    // The engine's own library has none of them.
    EXPECT_FATAL(
        {
            ResetEngine();
            std::filesystem::current_path(enginetest::LibraryFolder());
            OpenObjectFile();
            GetProject(nullptr, 0);
            HideAllAIs();
        },
        "GetDataIndex\\(\\) Projectname not found: pole1");
}

}  // namespace
