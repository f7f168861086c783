// The demo mission played by the game program itself, headless: the menu script
// starts level 1, the event feed turns the briefing's pages, ends the tour, takes
// a screenshot, opens the in-game menu (answered "resume") and leaves the end
// screen; the lobby replays a recorded run: the winning one (up the shore to the
// tower unseen, a fight with the guard at the post, both crates searched for the
// radio parts, west to the pick-up point), or the one in which the guards see the
// player and shoot him dead.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "game/Tessary/Kv_tsy.h"
#include "datakit/binary.h"
#include "datakit/demomission.h"
#include "datakit/tga.h"
#include "demofeed.h"
#include "rig/level.h"
#include "testutil.h"

namespace {

// The lobby's pace of a replay: real time (36.4 ticks a second) as a player meets
// it, or as fast as the game takes the ticks (the world is the same, tick by tick).
constexpr const char* kReal = "LOBBY_PACE=real ";
constexpr const char* kFast = "LOBBY_PACE=fast ";

int RunGame(const TempDir& dir, const char* feed, const char* menu = "headless/menu.txt", const char* pace = kFast,
            const char* replay = "headless/walk.lbf") {
    WriteFile(dir / "run.txt", feed);
    std::string cmd = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u MENU_SCRIPT_STEP " + pace +
                      "MENU_SCRIPT=" + menu + " GAME_EVENT_FEED=run.txt LOBBY_REPLAY=" + replay + " " +
                      demofeed::kTimeout + "'" + std::string(TEST_BINARY_DIR) + "/game' >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int PlayDemo(const TempDir& dir, const char* menu = "headless/menu.txt", const char* pace = kFast,
             const char* replay = "headless/walk.lbf", const char* endScreen = "Succesful mission brief",
             int endKey = 1, bool inGameMenu = true) {
    // The pages and the tour's end; in play, once the display has faded in and
    // before the run starts (4 s into play), a screenshot and, once it is
    // written, the in-game menu (the script answers "resume"); ESC (or the key
    // given) on the end screen.
    const std::string key = std::to_string(endKey);
    std::string feed = std::string(demofeed::kBriefing) + demofeed::kPlaying + demofeed::kFadedIn +
                       "2200 key 88 down\n2300 key 88 up\n2300 wait opening file: shot\n" +
                       std::string(inGameMenu ? "2400 key 1 down\n2500 key 1 up\n" : "") +
                       "2500 wait " + std::string(endScreen) + "\n3300 key " + key + " down\n3400 key " + key + " up\n" +
                       demofeed::kCloseAtLast;
    return RunGame(dir, feed.c_str(), menu, pace, replay);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The screenshot of play shows the land and the health gauge's red cross, and
// no dark bar stands at the right edge (a weapon model seen from an eye beside
// it): the edge is dark only where the picture beside it is.
void ExpectPlayShot(const std::filesystem::path& path) {
    datakit::TgaImage shot;
    ASSERT_TRUE(datakit::ReadTga(path, &shot)) << path;
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    auto grass = datakit::GetPixel(shot, 100, 400);
    EXPECT_GT(grass[1], grass[0]) << "green land at (100, 400)";
    EXPECT_GT(grass[1], grass[2]);
    auto cross = datakit::GetPixel(shot, 318, 437);
    EXPECT_GT(cross[0], 150) << "the gauge's cross at (318, 437)";
    EXPECT_LT(cross[1], 80);
    auto dark = [&](int x, int y) {
        auto p = datakit::GetPixel(shot, x, y);
        return p[0] < 24 && p[1] < 24 && p[2] < 24;
    };
    int edgeRows = 0;
    for (int y = 100; y <= 200; ++y)
        if (dark(639, y) && !dark(620, y)) ++edgeRows;
    EXPECT_EQ(edgeRows, 0) << "rows 100 to 200 of the right edge are dark where the picture beside them is not";
}

}  // namespace

// The winning run at the game's own pace, from the menu to the success screen:
// the three objectives met in their order (the tower reached unseen), the radio
// set found in the crates and carried (the second objective asks the inventory
// for both), a fight on the way, the level marked won and its scores written.
TEST(DemoMission, PlaysFromTheMenuThroughTheBriefingToTheSuccessScreen) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    ASSERT_EQ(PlayDemo(dir, "headless/menu.txt", kReal), 0);
    std::string log = ReadFile(dir / "error.log");
    for (const char* line : {"MenuRetParam==0\n", "srand at 0\n", "LoadAllCacheFiles() took", "AI loaded in",
                             "DoBriefing finished!", "RED loaded in", "First frame took", "TotalLoadTime=",
                             "Got EndGameStatus=1 health=100\n", "FrameRate="})
        EXPECT_TRUE(Has(log, line)) << line;
    size_t at = 0;
    // Each objective met is also said over the radio as the dialogue window's line.
    for (const char* step : {"LUMDoneObjective: 1 0\n", "LUMPlayDLG(mo03)\n", "Found radio set 1.000000\n",
                             "Found radio set 2.000000\n", "LUMDoneObjective: 2 0\n", "LUMPlayDLG(mr02)\n",
                             "LUMDoneObjective: 3 0\n", "Got EndGameStatus=1"}) {
        size_t next = log.find(step, at);
        ASSERT_NE(next, std::string::npos) << step << " after " << log.substr(at, 300)
                                           << (Has(log, "seen on the way") ? "\n(the tower was reached, but seen)" : "")
                                           << "\n... the log's end:\n"
                                           << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
        at = next;
    }
    EXPECT_FALSE(Has(log, "Didn't find Dialoge"));
    // The guard at the post up the road sees the player on his way. The guard at
    // the crates, taken from behind, first hears the shots, then turns and sees
    // him and calls the patrol, which comes down from the ridge and sees him too;
    // the player wins the fight unhurt and gets away.
    EXPECT_TRUE(Has(log, "seeplayer 2.000000\n")) << "the road post guard's script line";
    EXPECT_FALSE(Has(log, "Seen before the tower"));
    size_t heard = log.find("heardfiring 4.000000\n");
    ASSERT_NE(heard, std::string::npos) << "the crates' guard";
    EXPECT_LT(heard, log.find("seeplayer 4.000000\n")) << "he never saw the player before the fight";
    EXPECT_LT(log.find("LUMDoneObjective: 1 0\n"), heard);
    EXPECT_TRUE(Has(log, "seeplayer 3.000000\n")) << "the patrol, called to the fight";
    // The menu at start and the one opened in the level.
    size_t first = log.find("MenuRetParam==0\n");
    EXPECT_NE(log.find("MenuRetParam==0\n", first + 1), std::string::npos);

    // Level 1 is marked won; the scores, the caches and the load count are written.
    KV_LoadInfoDat("menuinfo.dat");  // the test runs in the folder
    EXPECT_EQ(LevelsDone()->LevelArr[0], 0xFF);
    std::string scores = ReadFile(dir / "LEVEL1/HiScores.dat");
    int t = -1, acc = -1, score = -1;
    ASSERT_EQ(std::sscanf(scores.c_str(), "%d\n%d\n%d\n", &t, &acc, &score), 3) << scores;
    EXPECT_GE(t, 0);
    EXPECT_GT(acc, 0) << "the fight's hits";
    EXPECT_GT(score, 1000);
    for (const char* name : {"scrcache.dat", "acache.dat", "scache.dat", "ocache.dat", "texcache.dat", "faccache.dat"})
        EXPECT_TRUE(std::filesystem::exists(dir / (std::string("LEVEL1/") + name))) << name;
    std::string count = ReadFile(dir / "LEVEL1/loading.dat");
    ASSERT_EQ(count.size(), 4u);
    EXPECT_GT(datakit::GetI32(count, 0), 0);

    ExpectPlayShot(dir / "shot1.tga");

    // The next start preloads what this run used. SPACE on the success screen
    // finishes the demo with its farewell, a normal end of the program.
    EXPECT_FALSE(Has(log, "Preload Ani:"));
    // (At this pace the run can be won within the moment between the shot and
    // an ESC for the in-game menu, which the success screen would then take:
    // this run opens no menu.)
    ASSERT_EQ(PlayDemo(dir, "headless/menu.txt", kFast, "headless/walk.lbf", "Succesful mission brief", 57, false), 0)
        << "the farewell ends the program normally";
    log = ReadFile(dir / "error.log");
    EXPECT_TRUE(Has(log, "Preload Ani:"));
    EXPECT_TRUE(Has(log, "Got EndGameStatus=1 health=100\n")) << "won again, at a faster pace";
    EXPECT_TRUE(Has(log, "MessageBox [Vantrel demo]: Thank you for playing"))
        << "the farewell; the log's end:\n" << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "shot2.tga")) << "the next free number";
    EXPECT_FALSE(std::filesystem::exists(dir / "shot3.tga"));
}

// Closing the window ends the run wherever it is: in the introduction's pages
// and in the tour, as in play.
TEST(DemoMission, ClosingTheWindowDuringTheBriefingEndsTheRun) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    for (const char* feed : {"0 wait ------------PRE BRIEF\n300 close\n",
                             "0 wait ------------PRE BRIEF\n300 key 1 down\n400 key 1 up\n"
                             "400 wait ------------BRIEF\n900 close\n"}) {
        SCOPED_TRACE(feed);
        ASSERT_EQ(RunGame(dir, feed), 0);
        std::string log = ReadFile(dir / "error.log");
        EXPECT_TRUE(Has(log, "Got EndGameStatus=-1")) << "the play loop saw the window gone";
        EXPECT_TRUE(Has(log, "FrameRate="));
        EXPECT_FALSE(Has(log, "Succesful mission brief"));
    }
}

// The same mission through the other back end, chosen in the options.
TEST(DemoMission, PlaysUnderTheGlideBackEnd) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    WriteFile(dir / "headless/glide.txt", "0 Level=1 DriverAPI=0\n0\n");
    ASSERT_EQ(PlayDemo(dir, "headless/glide.txt", kReal), 0);
    std::string log = ReadFile(dir / "error.log");
    EXPECT_TRUE(Has(log, "3dfx initialize ok"));
    EXPECT_TRUE(Has(log, "Got EndGameStatus=1"));
    EXPECT_TRUE(Has(log, "End3DFX called"));
    EXPECT_FALSE(Has(log, "MathError"));
    // F12 in play: the screenshot read back from the Glide window's front buffer.
    ExpectPlayShot(dir / "shot1.tga");
}

// The run in which the player walks into the guards' sight and, without firing
// a shot, goes on to the tower: being seen is enough. The patrol sees him first
// and calls the post; they shoot him dead, the failure screen shows, and the
// level is not marked won. The tower was reached, but seen on the way: the first
// objective is missed for good, and no other is met.
TEST(DemoMission, ThePlayerSeenByTheGuardsIsShotDeadAndSeesTheFailureScreen) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    ASSERT_EQ(PlayDemo(dir, "headless/menu.txt", kFast, "headless/die.lbf", "Mission Fail"), 0);
    std::string log = ReadFile(dir / "error.log");
    size_t seen = log.find("seeplayer 3.000000\n");
    ASSERT_NE(seen, std::string::npos) << "the patrol's script line";
    for (const char* later : {"heardfiring 3.000000\n", "heardfiring 4.000000\n", "seeplayer 4.000000\n"})
        EXPECT_GT(log.find(later), seen) << later << " (seen first, not heard)";
    EXPECT_TRUE(Has(log, "Seen before the tower by guard 3.000000\n"));
    EXPECT_GT(log.find("LUMPlayDLG(mg01)\n"), seen) << "the guard's call when he sees the player";
    EXPECT_NE(log.find("LUMPlayDLG(mg01)\n"), std::string::npos);
    EXPECT_FALSE(Has(log, "LUMPlayDLG(mo03)")) << "the tower was not reached unseen";
    EXPECT_FALSE(Has(log, "Didn't find Dialoge"));
    EXPECT_TRUE(Has(log, "The tower reached, but seen on the way"));
    EXPECT_TRUE(Has(log, "Got EndGameStatus=2 health=0\n"));
    EXPECT_TRUE(Has(log, "Mission Fail\n"));
    EXPECT_FALSE(Has(log, "Found radio set"));
    EXPECT_FALSE(Has(log, "LUMDoneObjective"));
    KV_LoadInfoDat("menuinfo.dat");
    EXPECT_NE(LevelsDone()->LevelArr[0], 0xFF) << "not won";

    // The failure screen of a level never won shows no bests, and the failure
    // keeps none.
    size_t screen = log.find("Setting up a Briefing dialogue", log.find("Mission Fail\n"));
    ASSERT_NE(screen, std::string::npos);
    std::string text = log.substr(screen, 600);
    for (const char* line : {"\nBEST TIME --", "\nBEST ACCURACY --", "\nBEST SCORE --"})
        EXPECT_TRUE(Has(text, line)) << line << " in " << text;
    EXPECT_FALSE(std::filesystem::exists(dir / "LEVEL1/HiScores.dat"));

    // After a win the bests stand however the next failure went: the same run
    // again, faster than the best time, leaves them.
    WriteFile(dir / "LEVEL1/HiScores.dat", "600\n0\n0\n");
    ASSERT_EQ(PlayDemo(dir, "headless/menu.txt", kFast, "headless/die.lbf", "Mission Fail"), 0);
    log = ReadFile(dir / "error.log");
    screen = log.find("Setting up a Briefing dialogue", log.find("Mission Fail\n"));
    ASSERT_NE(screen, std::string::npos);
    text = log.substr(screen, 600);
    for (const char* line : {"\nBEST TIME 10:00 min", "\nBEST ACCURACY 0%", "\nBEST SCORE 0 pts"})
        EXPECT_TRUE(Has(text, line)) << line << " in " << text;
    EXPECT_EQ(ReadFile(dir / "LEVEL1/HiScores.dat"), "600\n0\n0\n");
}

// The winning run, stopped by the lobby once both crates are searched, twice at
// once in two folders: the same frames give the same world, fight and all.
TEST(DemoMission, TwoRunsThroughTheFightAndTheCratesEndInTheSameWorld) {
    TempDir first, second;
    ASSERT_TRUE(rig::WriteDemo(first.path()));
    std::filesystem::copy(first.path(), second.path(), std::filesystem::copy_options::recursive);
    auto run = [](const TempDir* dir) {
        return RunGame(*dir, (std::string(demofeed::kBriefing) + demofeed::kCloseAtLast).c_str(), "headless/menu.txt",
                       "LOBBY_PACE=fast LOBBY_END_AFTER=1250 ");
    };
    auto a = std::async(std::launch::async, run, &first);
    int b = run(&second);
    EXPECT_EQ(a.get(), 0) << "ended by the lobby";
    EXPECT_EQ(b, 0);
    std::string sums[2];
    const TempDir* dirs[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        std::string log = ReadFile(*dirs[i] / "error.log");
        EXPECT_TRUE(Has(log, "\nGot ENDGAME message!\n"));
        EXPECT_TRUE(Has(log, "LUMDoneObjective: 2 0\n")) << "both parts carried";
        EXPECT_FALSE(Has(log, "LUMDoneObjective: 3")) << "not yet at the pick-up point";
        size_t at = log.find("World checksum at ");
        ASSERT_NE(at, std::string::npos);
        sums[i] = log.substr(at, log.find('\n', at) - at);
    }
    EXPECT_EQ(sums[0], sums[1]);
}

// The run a person would play (headless/hand.lbf: keys pressed for 80 ms and
// more, a moment between letting one go and pressing the next, the trigger in
// bursts, the mouse's travel in every frame) wins the mission the long way
// round: to the tower unseen, both crates searched after the fight, the pick-up
// point. Stopped by the lobby on the way there, after the crates, two runs of
// it at once end in the same world.
TEST(DemoMission, ARunPlayedAsAPersonPlaysWinsTheLongWayRoundAndTwiceEndsInTheSameWorld) {
    TempDir won, first, second;
    ASSERT_TRUE(rig::WriteDemo(won.path()));
    for (const TempDir* dir : {&first, &second})
        std::filesystem::copy(won.path(), dir->path(), std::filesystem::copy_options::recursive);
    // The frame after the last burst of fire: on the way west to the pick-up point.
    std::vector<datakit::InputFrame> frames = datakit::LiveLikeRun();
    size_t last = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        const datakit::FrameAction& a = frames[k].PlayersAction[0];
        if (a.Flags & 1) last = k;
        EXPECT_LE(std::abs(a.Roll), 37) << "frame " << k << ": beyond the lobby's 29 pixels";
        EXPECT_LE(std::abs(a.Pitch), 37) << "frame " << k;
    }
    const std::string endAfter = "LOBBY_PACE=fast LOBBY_END_AFTER=" + std::to_string(last + 40) + " ";
    auto run = [&endAfter](const TempDir* dir) {
        return RunGame(*dir, (std::string(demofeed::kBriefing) + demofeed::kCloseAtLast).c_str(), "headless/menu.txt",
                       endAfter.c_str(), "headless/hand.lbf");
    };
    auto a = std::async(std::launch::async, run, &first);
    auto b = std::async(std::launch::async, run, &second);
    ASSERT_EQ(PlayDemo(won, "headless/menu.txt", kFast, "headless/hand.lbf"), 0);
    EXPECT_EQ(a.get(), 0) << "ended by the lobby";
    EXPECT_EQ(b.get(), 0);

    std::string log = ReadFile(won / "error.log");
    size_t at = 0;
    for (const char* step : {"LUMDoneObjective: 1 0\n", "Found radio set 1.000000\n", "Found radio set 2.000000\n",
                             "LUMDoneObjective: 2 0\n", "LUMDoneObjective: 3 0\n", "Got EndGameStatus=1"}) {
        size_t next = log.find(step, at);
        ASSERT_NE(next, std::string::npos) << step << " after " << log.substr(at, 300)
                                           << (Has(log, "seen on the way") ? "\n(the tower was reached, but seen)" : "")
                                           << "\n... the log's end:\n"
                                           << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
        at = next;
    }
    EXPECT_TRUE(Has(log, "seeplayer 4.000000\n")) << "a fight at the crates";
    EXPECT_FALSE(Has(log, "Seen before the tower"));

    std::string sums[2];
    const TempDir* dirs[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        std::string partial = ReadFile(*dirs[i] / "error.log");
        EXPECT_TRUE(Has(partial, "LUMDoneObjective: 2 0\n")) << "both parts carried";
        EXPECT_FALSE(Has(partial, "LUMDoneObjective: 3")) << "not yet at the pick-up point";
        size_t c = partial.find("World checksum at ");
        ASSERT_NE(c, std::string::npos);
        sums[i] = partial.substr(c, partial.find('\n', c) - c);
    }
    EXPECT_EQ(sums[0], sums[1]);
}

// The software device of the options plays the same mission on the demo's
// palette and 8-bit pictures, and its screenshot shows the sky over the land.
TEST(DemoMission, PlaysUnderTheSoftwareDevice) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    WriteFile(dir / "headless/software.txt", "0 Level=1 DriverAPI=2\n0\n");
    ASSERT_EQ(PlayDemo(dir, "headless/software.txt", kReal), 0);
    std::string log = ReadFile(dir / "error.log");
    EXPECT_TRUE(Has(log, "SetOptions(): Use software renderer.\n"));
    EXPECT_TRUE(Has(log, "All D3D initialized!\n"));
    EXPECT_FALSE(Has(log, "Error open")) << "every picture is there";
    EXPECT_FALSE(Has(log, "createtexture("));
    EXPECT_TRUE(Has(log, "Got EndGameStatus=1"));
    EXPECT_TRUE(Has(log, "Succesful mission brief"));
    EXPECT_FALSE(Has(log, "Error:"));
    EXPECT_FALSE(Has(log, "MathError"));
    ExpectPlayShot(dir / "shot1.tga");
    datakit::TgaImage shot;
    ASSERT_TRUE(datakit::ReadTga(dir / "shot1.tga", &shot));
    for (auto [x, y] : {std::pair{60, 100}, std::pair{600, 60}}) {
        auto sky = datakit::GetPixel(shot, x, y);
        EXPECT_GT(sky[2], 40) << "blue sky at " << x << "," << y;
        EXPECT_GT(sky[2], sky[0]);
        EXPECT_GT(sky[2], sky[1]);
    }
}
