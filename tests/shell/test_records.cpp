// Mission records: the score of the end text, its markers, the high scores kept
// per level, and the loading screen's step count and dial needle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/Tessary/combat/Accuracy.h"
#include "game/Tessary/shell/LevelMap.h"
#include "datakit/missionrecords.h"
#include "shell_fixture.h"

namespace {

using namespace shelltest;

class Records : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        for (int l = 1; l <= 12; ++l) std::filesystem::create_directories(dir / ("level" + std::to_string(l)));
        ResetObjectives();
    }
    // A mission of the level that took the seconds, with the hits of the shots.
    void Play(int level, double seconds, int hits, int shots, bool won) {
        RunningLevel = level;
        StartGameTime();
        Advance(seconds);
        EndGameTime();
        gAccuracyHit = hits;
        gAccuracyFire = shots;
        ShowEndBrief = won ? 1 : 2;
    }
    // The end text's fields, one line each, with the pads turned blank.
    std::string Fix(const std::string& text) {
        char* out = FixEndBrfString(text.c_str());
        std::string s = out ? out : "(none)";
        std::free(out);
        return s;
    }
    static std::string Scores(int level) {
        int t, a, s;
        GetHiScores(&t, &a, &s, level);
        return std::to_string(t) + " " + std::to_string(a) + " " + std::to_string(s);
    }
    void TearDown() override {
        gAccuracyHit = gAccuracyFire = 0;
        ShellTest::TearDown();
    }
};

datakit::HiScores Best(int time, int accuracy, int score) {
    datakit::HiScores h;
    h.time = time, h.accuracy = accuracy, h.score = score;
    return h;
}
datakit::HiScores Lines(std::vector<std::string> lines) {
    datakit::HiScores h;
    h.lines = std::move(lines);
    return h;
}

// One marker per field, each on its own line.
const char* kFields = "L*\nT*\nA*\nS*\nBT*\nBA*\nBS*\n";

TEST_F(Records, ScoreOfAWonAndOfAFailedMission) {
    Play(2, 100.0, 12, 40, true);
    EXPECT_EQ(Fix(kFields), "L2\nT01:40 min\nA30%\nS22840 pts\nBT01:40 min\nBA30%\nBS22840 pts\n");
    EXPECT_EQ(Scores(2), "100 30 22840");

    // A failure scores by time, at most 1000 a level; it betters no best, and a
    // level never won has none to show.
    Play(3, 5000.0, 0, 0, false);
    EXPECT_EQ(Fix(kFields), "L3\nT83:20 min\nA0%\nS3000 pts\nBT--\nBA--\nBS--\n");
    EXPECT_EQ(Scores(3), "-1 -1 -1");
    // Failed after a win, faster, with a better accuracy and a higher score: the
    // won mission's bests stand.
    Play(2, 50.0, 2000, 2000, false);
    EXPECT_EQ(Fix(kFields), "L2\nT00:50 min\nA100%\nS40237 pts\nBT01:40 min\nBA30%\nBS22840 pts\n");
    EXPECT_EQ(Scores(2), "100 30 22840");
}

TEST_F(Records, AMissionUnderASecondCountsAsOne) {
    Play(1, 0.4, 0, 0, true);
    // (10000 / 1)^2 + 1000: above what an int holds for a higher level, so level 1.
    EXPECT_EQ(Fix("*\n*\n*\n*\n"), "1\n00:00 min\n0%\n100001000 pts\n");
}

TEST_F(Records, HugeScoresAreShownWholeAndStoredClamped) {
    Play(12, 0.2, 0, 0, true);
    const std::string text = Fix("*\n*\n*\n*\n*\n*\n*\n*\n");
    // 10^8 x 12 + 12000 does not fit in 32 bits.
    EXPECT_NE(text.find("\n1200012000 pts\n"), std::string::npos) << text;
    int t, a, s;
    GetHiScores(&t, &a, &s, 12);
    EXPECT_EQ(s, 1200012000);
    Play(12, 0.2, 1, 1, true);
    Fix("*\n*\n*\n*\n*\n*\n*\n*\n");
    GetHiScores(&t, &a, &s, 12);
    EXPECT_GT(s, 0);
}

TEST_F(Records, EndTextMarkersBoxesAndBests) {
    // The second of three objectives done on a failed mission: its box ticked, the others not.
    DoneObjective(2, 0);
    ASSERT_TRUE(datakit::WriteHiScores((dir / "level4/HiScores.dat"), Best(90, 75, 99999)));
    Play(4, 125.0, 0, 0, false);
    const std::string boxes = std::string(" ") + char(207) + " " + char(207) + " " + char(207);
    const std::string out = Fix("#MISSION#\nLEVEL *" + boxes + "\nTIME *##########\nACC *\nSC *\nB *\nB *\nB *\n");
    EXPECT_EQ(out, " MISSION \nLEVEL 4 \x01 \x02 \x01\nTIME 02:05 min  \nACC 0%\nSC 93 pts\nB 01:30 min\nB 75%\nB 99999 pts\n");
    EXPECT_EQ(Scores(4), "90 75 99999");

    // A won mission ticks every box.
    Play(4, 125.0, 0, 0, true);
    const std::string won = Fix("LEVEL *" + boxes + "\n");
    EXPECT_EQ(won, "LEVEL 4 \x02 \x02 \x02\n");
}

TEST_F(Records, LevelTwelveTotalIsReadBeforeTheMissionIsWritten) {
    ASSERT_TRUE(datakit::WriteHiScores((dir / "level1/HiScores.dat"), Best(100, 10, 500)));
    ASSERT_TRUE(datakit::WriteHiScores((dir / "level5/HiScores.dat"), Best(100, 10, 700)));
    ASSERT_TRUE(datakit::WriteHiScores((dir / "level12/HiScores.dat"), Best(100, 10, 300)));
    Play(12, 10000.0, 0, 0, true);  // scores 12012: a new best on level 12
    const std::string out = Fix("*\n*\n*\n*\n*\n*\n*\nTOTAL *\n");
    EXPECT_NE(out.find("TOTAL 1500 pts"), std::string::npos) << out;
    EXPECT_EQ(GetTotalScore(), 500 + 700 + 12012);
}

TEST_F(Records, BrokenTextsAreFilledWithoutWritingPastThem) {
    Play(2, 100.0, 12, 40, true);
    struct Case {
        const char* what;
        std::string in, out;
    };
    const Case cases[] = {
        {"no marker", "#JUST#TEXT#", " JUST TEXT "},
        {"ends at its marker", "L*", "L2"},
        // A field covers the label after its marker, never the next marker.
        {"markers run out", "L* T* A*", "L2 T01:40 min30%"},
        {"markers side by side", "***", "201:40 min30%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Fix(c.in), c.out);
    }
    Play(2, 6000.0, 0, 0, true);
    EXPECT_EQ(Fix("L*\nT*\n"), "L2\nT100:00 min\n");
}

TEST_F(Records, HighScoreFileRules) {
    const std::string path = (dir / "level6/HiScores.dat");
    struct Case {
        const char* what;
        datakit::HiScores file;
        const char* read;
    };
    const Case cases[] = {
        {"three lines", Best(50, 20, 3000), "50 20 3000"},
        {"CR LF lines", Lines({"50\r", "20\r", "3000\r"}), "50 20 3000"},
        {"short", Lines({"50"}), "50 -1 -1"},
        {"not numbers", Lines({"50", "fast", "3000"}), "50 -1 -1"},
        {"too big", Lines({"99999999999", "1", "1"}), "-1 -1 -1"},
        {"empty", Lines({}), "-1 -1 -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(datakit::WriteHiScores(path, c.file));
        EXPECT_EQ(Scores(6), c.read);
    }
    std::filesystem::remove(path);
    EXPECT_EQ(Scores(6), "-1 -1 -1");

    // Values below 0 are no best: shown as none and left as they are by a
    // failure; a won mission's own values replace them.
    ASSERT_TRUE(datakit::WriteHiScores(path, Best(-7, -1, -300)));
    Play(6, 10000.0, 0, 0, false);
    EXPECT_EQ(Fix("*\n*\n*\n*\n*\n*\n*\n"), "6\n166:40 min\n0%\n6000 pts\n--\n--\n--\n");
    EXPECT_EQ(Scores(6), "-7 -1 -300");
    Play(6, 10000.0, 0, 0, true);
    EXPECT_EQ(Fix("*\n*\n*\n*\n*\n*\n*\n"), "6\n166:40 min\n0%\n6006 pts\n166:40 min\n0%\n6006 pts\n");
    EXPECT_EQ(Scores(6), "10000 0 6006");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(Records, LoadCountBelowOneCountsAsNone) {
    RunningLevel = 3;
    const std::string path = (dir / "level3/loading.dat");
    struct Case {
        const char* what;
        int32_t count;
        int truncate;
        int expected;
    };
    const Case cases[] = {{"a count", 250, -1, 250}, {"zero", 0, -1, 0}, {"negative", -40, -1, 0},
                          {"short", 250, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.truncate >= 0)
            ASSERT_TRUE(datakit::WriteLoadCount(path, c.count, static_cast<size_t>(c.truncate)));
        else
            ASSERT_TRUE(datakit::WriteLoadCount(path, c.count));
        ShowLoading(1);
        EXPECT_EQ(LoadMaxCounter, c.expected);
        for (int k = 0; k < 7; ++k) IntShowLoading();
        ShowLoading(0);
        // This load's steps are kept for the next one.
        EXPECT_EQ(ReadFile(path), std::string("\x07\0\0\0", 4));
    }
}

TEST_F(Records, NeedleClimbsTowardTheFractionAndStopsAtNineTenths) {
    ASSERT_TRUE(datakit::WriteLoadingPictures(dir.path()));
    RunningLevel = 1;
    ShowLoading(1);  // no previous count: the needle's position starts at 0
    Quads().clear();
    ShowLoadGraphics(0.5f);
    std::vector<Quad> needle = QuadsOf("visare.tga");
    ASSERT_EQ(needle.size(), 1u);
    EXPECT_EQ(QuadsOf("load0.tga").size(), 1u);
    EXPECT_EQ(QuadsOf("load5.tga").size(), 1u);
    EXPECT_FLOAT_EQ(PrevPercent, 0.03f);
    // Corner 0 is the pivot; corner 1 is (44, 0) turned by 225 degrees less 0.03 of a turn.
    EXPECT_EQ(needle[0].q.x[0], 379);
    EXPECT_EQ(needle[0].q.y[0], 201);
    EXPECT_FLOAT_EQ(needle[0].q.alpha, 0.9f);

    for (int k = 0; k < 40; ++k) ShowLoadGraphics(0.5f);
    EXPECT_FLOAT_EQ(PrevPercent, 0.5f);
    ShowLoadGraphics(0.95f);
    EXPECT_FLOAT_EQ(PrevPercent, 0.9f);

    // At 0 of the dial the corner (44, 0) lands at (-31, -31) from the pivot,
    // scaled with the screen.
    SetResolution(1280, 960);
    PrevPercent = -0.03f;
    Quads().clear();
    ShowLoadGraphics(0.0f);
    needle = QuadsOf("visare.tga");
    ASSERT_EQ(needle.size(), 1u);
    EXPECT_EQ(needle[0].q.x[1], (379 - 31) * 2);
    EXPECT_EQ(needle[0].q.y[1], (201 - 31) * 2);
    ShowLoading(0);
}

}  // namespace
