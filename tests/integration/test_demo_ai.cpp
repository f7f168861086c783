// The demo's two soldiers, played by the game program itself on replayed input:
// the patrol ("seeplayer 1") notices the player who walks out into the open but
// not the one who stays behind the hut, the guard at the post
// ("heardfiring 2") hears a knife used near him, and the same input ends in the
// same world, run after run. Each replay ends the game: after its last frame the
// lobby sends the end of the game, at which the game logs its world checksum.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "datakit/framefile.h"
#include "rig/level.h"
#include "testutil.h"
#include "demofeed.h"

namespace {

// A stretch of frames holding the same controls: Yaw +7 steps left, -7 right;
// Speed +7 runs forward, -7 back; Flags 1 uses the weapon in hand (the knife).
struct Hold {
    int frames;
    int yaw, speed;
    uint8_t flags;
};

std::vector<datakit::InputFrame> Frames(const std::vector<Hold>& holds) {
    std::vector<datakit::InputFrame> frames;
    for (const Hold& h : holds) {
        datakit::InputFrame f;
        f.PlayersAction[0].Yaw = h.yaw;
        f.PlayersAction[0].Speed = h.speed;
        f.PlayersAction[0].Flags = h.flags;
        frames.insert(frames.end(), static_cast<size_t>(h.frames), f);
    }
    return frames;
}

struct GameRun {
    int exitCode = -1;
    std::string log;
};

// Writes the replay and the event feed that plays level 1 from the menu
// through the briefing.
void PrepareReplay(const TempDir& dir, const std::vector<Hold>& holds) {
    ASSERT_TRUE(datakit::WriteFrameFile(dir / "replay.lbf", Frames(holds)));
    WriteFile(dir / "run.txt", std::string(demofeed::kBriefing) + demofeed::kCloseAtLast);
}

// The game on the prepared replay; it ends when the lobby has sent the last frame.
GameRun PlayReplay(const std::string& dir) {
    std::string cmd = "cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u MENU_SCRIPT_STEP " +
                      "MENU_SCRIPT=headless/menu.txt GAME_EVENT_FEED=run.txt LOBBY_REPLAY=replay.lbf " +
                      demofeed::kTimeout + "'" + std::string(TEST_BINARY_DIR) + "/game' >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    GameRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.log = ReadFile(dir + "/error.log");
    return run;
}

// Two prepared games at once, each in its own folder (the pair takes the time
// of one).
std::pair<GameRun, GameRun> PlayBoth(const TempDir& a, const TempDir& b) {
    auto first = std::async(std::launch::async, PlayReplay, a.path());
    GameRun second = PlayReplay(b.path());
    return {first.get(), second};
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The log line of the world checksum at the end of the replay.
std::string Checksum(const std::string& log) {
    size_t at = log.find("World checksum at ");
    if (at == std::string::npos) return "";
    return log.substr(at, log.find('\n', at) - at);
}

// The replay ran out (rather than the mission ending or the run going astray).
void ExpectEndedByTheReplay(const GameRun& run) {
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(Has(run.log, "\nGot ENDGAME message!\n")) << "the lobby ended the game";
    EXPECT_FALSE(Has(run.log, "Error:"));
    EXPECT_FALSE(Has(run.log, "LUMDoneObjective")) << "the player reached the gate";
    EXPECT_FALSE(Checksum(run.log).empty());
}

// From the start: a step left past the gate, up the road and right toward the
// post, where the knife is used, 110 units from the guard; then a wait while
// the guard answers.
const std::vector<Hold> kKnifeAtThePost = {{1, 0, 0, 0},  {50, 7, 0, 0}, {85, 0, 7, 0}, {72, -7, 0, 0},
                                           {30, 0, 0, 0}, {20, 0, 0, 1}, {200, 0, 0, 0}};

}  // namespace

// The patrol walks south past the tower while the player runs back across the
// open ground west of it: it sees him. Led round the north of the gate (out of
// the patrol's view) to stand by the hut's west wall instead, the player has the
// hut between himself and every point of the patrol's round: it turns to him
// when it comes within hearing at the end of the round, but its line meets the
// hut. Neither run fires a shot, so nobody hears one.
TEST(DemoAI, ThePatrolSeesThePlayerInTheOpenButNotBehindTheHut) {
    TempDir open, hidden;
    ASSERT_TRUE(rig::WriteDemo(open.path()));
    std::filesystem::copy(open.path(), hidden.path(), std::filesystem::copy_options::recursive);
    PrepareReplay(open, {{36, 0, 0, 0}, {200, 0, -7, 0}, {500, 0, 0, 0}});
    // Left past the gate, up the road, right to the hut and back to its west
    // wall; there for a whole round of the patrol.
    PrepareReplay(hidden, {{1, 0, 0, 0}, {50, 7, 0, 0}, {57, 0, 7, 0}, {106, -7, 0, 0}, {30, 0, -7, 0}, {1000, 0, 0, 0}});
    auto [seen, unseen] = PlayBoth(open, hidden);

    ExpectEndedByTheReplay(seen);
    EXPECT_TRUE(Has(seen.log, "seeplayer 1.000000\n"));
    EXPECT_FALSE(Has(seen.log, "heardfiring"));

    ExpectEndedByTheReplay(unseen);
    EXPECT_TRUE(Has(unseen.log, "patrolend 1.000000\n")) << "the patrol went round";
    EXPECT_FALSE(Has(unseen.log, "seeplayer 1.000000\n"));
    EXPECT_TRUE(Has(unseen.log, "seeplayer 2.000000\n")) << "the post sees him on his way";
    EXPECT_FALSE(Has(unseen.log, "heardfiring"));
}

// The knife used near the post is heard there, and only there: the patrol is
// far off at the tower.
TEST(DemoAI, TheGuardAtThePostHearsAKnifeUsedNearHim) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    PrepareReplay(dir, kKnifeAtThePost);
    GameRun run = PlayReplay(dir.path());
    ExpectEndedByTheReplay(run);
    EXPECT_TRUE(Has(run.log, "heardfiring 2.000000\n"));
    EXPECT_FALSE(Has(run.log, "heardfiring 1.000000\n"));
}

// The guards' choices draw on the game's random numbers and follow the player:
// the same frames give the same world at the end, in two folders at once.
TEST(DemoAI, TwoReplaysOfTheSameInputEndInTheSameWorld) {
    TempDir first, second;
    ASSERT_TRUE(rig::WriteDemo(first.path()));
    std::filesystem::copy(first.path(), second.path(), std::filesystem::copy_options::recursive);
    PrepareReplay(first, kKnifeAtThePost);
    PrepareReplay(second, kKnifeAtThePost);
    auto [a, b] = PlayBoth(first, second);
    ExpectEndedByTheReplay(a);
    ExpectEndedByTheReplay(b);
    EXPECT_EQ(Checksum(a.log), Checksum(b.log));
    // The guard shot at the player: the checksum covers a busy world.
    EXPECT_TRUE(Has(a.log, "heardfiring 2.000000\n"));
}
