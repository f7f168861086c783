// What the in-game display shows, played by the game program itself headless:
// the event feed takes screenshots (F12) at moments the log and the pictures
// drawn mark, and the pictures are read back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "datakit/demomission.h"
#include "datakit/framefile.h"
#include "datakit/tga.h"
#include "datakit/vehiclekit.h"
#include "rig/level.h"
#include "testutil.h"
#include "demofeed.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using demofeed::kBriefing;

// The game on the replay in the folder, with the event feed; it ends after the
// replay's last frame. The lobby sends each tick once the game has taken the
// last, so that a screenshot asked for at a tick (the feed's "tick <n>") is
// taken a tick or two later, whatever the machine's pace.
int PlayAtPaceWith(const TempDir& dir, const std::string& feed, const std::string& menu) {
    WriteFile(dir / "run.txt", feed);
    std::string cmd = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u MENU_SCRIPT_STEP " +
                      "LOBBY_PACE=fast MENU_SCRIPT=" + menu + " GAME_EVENT_FEED=run.txt " +
                      "LOBBY_REPLAY=replay.lbf " + demofeed::kTimeout + "'" + std::string(TEST_BINARY_DIR) +
                      "/game' >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int PlayAtPace(const TempDir& dir, const std::string& feed) { return PlayAtPaceWith(dir, feed, "headless/menu.txt"); }

// The yellow digits of the ammunition gauge's number, bottom right of the
// 640 x 480 screen.
int AmmunitionDigitPixels(const std::filesystem::path& shot) {
    datakit::TgaImage picture;
    if (!datakit::ReadTga(shot, &picture) || picture.width != 640 || picture.height != 480) return -1;
    int n = 0;
    for (int y = 420; y < 456; ++y)
        for (int x = 540; x < 612; ++x) {
            auto p = datakit::GetPixel(picture, x, y);
            if (p[0] > 180 && p[1] > 160 && p[2] < 100) ++n;
        }
    return n;
}

// The white of the list of objectives met, top left of the map's picture: in
// the rows of its first line, or of its second.
int ObjectiveListPixels(const std::filesystem::path& shot, int line) {
    datakit::TgaImage picture;
    if (!datakit::ReadTga(shot, &picture) || picture.width != 640 || picture.height != 480) return -1;
    int n = 0;
    for (int y = 6 + 22 * line; y < 24 + 22 * line; ++y)
        for (int x = 70; x < 250; ++x) {
            auto p = datakit::GetPixel(picture, x, y);
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++n;
        }
    return n;
}

// The near-black pixels round the player's yellow arrow on the map: in its
// bounding box grown by 6 pixels (-1 without an arrow).
int BlackRoundTheArrow(const std::filesystem::path& shot) {
    datakit::TgaImage picture;
    if (!datakit::ReadTga(shot, &picture) || picture.width != 640 || picture.height != 480) return -1;
    int left = 640, right = -1, top = 480, bottom = -1;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            auto p = datakit::GetPixel(picture, x, y);
            if (p[0] > 200 && p[1] > 170 && p[2] < 80)
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    if (right < 0 || right - left > 40 || bottom - top > 40) return -1;
    int n = 0;
    for (int y = std::max(0, top - 6); y <= std::min(479, bottom + 6); ++y)
        for (int x = std::max(0, left - 6); x <= std::min(639, right + 6); ++x) {
            auto p = datakit::GetPixel(picture, x, y);
            if (std::max({p[0], p[1], p[2]}) < 16) ++n;
        }
    return n;
}

// Where the player stands in the picture: the pixels of his red jacket (its
// count, and the topmost and lowest rows it fills; -1 without any), in the
// middle of the picture, where the camera looks at him, above the gauges. A row
// counts from 8 red pixels on: the odd reddish pixel at the edge of his brown
// hair, there in some phases of his breathing, is not the jacket.
struct Figure {
    int pixels = 0, top = -1, bottom = -1;
};

Figure PlayerInShot(const std::filesystem::path& shot) {
    Figure f;
    datakit::TgaImage picture;
    if (!datakit::ReadTga(shot, &picture) || picture.width != 640 || picture.height != 480) return f;
    for (int y = 0; y < 400; ++y) {
        int row = 0;
        for (int x = 200; x < 440; ++x) {
            auto p = datakit::GetPixel(picture, x, y);
            if (p[0] >= 80 && p[1] * 20 <= p[0] * 9 && p[2] * 20 <= p[0] * 9) ++row;
        }
        f.pixels += row;
        if (row < 8) continue;
        if (f.top < 0) f.top = y;
        f.bottom = y;
    }
    return f;
}

// The skin-coloured pixels in the 30 rows above the top of the jacket: his face
// (and neck) where the camera sees his front, his neck alone from behind.
int SkinAboveJacket(const std::filesystem::path& shot) {
    Figure f = PlayerInShot(shot);
    datakit::TgaImage picture;
    if (f.top < 0 || !datakit::ReadTga(shot, &picture)) return -1;
    int n = 0;
    for (int y = std::max(0, f.top - 30); y < f.top; ++y)
        for (int x = 200; x < 440; ++x) {
            auto p = datakit::GetPixel(picture, x, y);
            if (p[0] > 120 && p[0] > p[1] && p[1] > p[2] && p[1] * 20 > p[0] * 13 && p[2] * 20 > p[0] * 9 &&
                p[2] * 4 < p[0] * 3)
                ++n;
        }
    return n;
}

}  // namespace

// The views of the view keys, each looked at in a screenshot forty pictures
// after its key: in first person (F1) the player is not in the picture; the
// chase behind him (F2), the chase in front (F3) and the outside view (F9) show
// him whole, his jacket well down from the top edge with his head above it; and
// after he was shot dead (the death's outside view looks from far away) and
// plays again, the outside view shows him near as before. His face shows from
// the front only: from behind the chase sees the back of his head.
TEST(DemoDisplay, TheViewsShowTheWholePlayer) {
    TempDir walk, retry;
    ASSERT_TRUE(rig::WriteDemo(walk.path()));
    std::filesystem::copy(walk.path(), retry.path(), std::filesystem::copy_options::recursive);
    std::vector<datakit::InputFrame> frames;
    datakit::HoldControls(frames, 36 * 30, 0, 0);  // standing at the start
    ASSERT_TRUE(datakit::WriteFrameFile(walk / "replay.lbf", frames));
    ASSERT_TRUE(datakit::WriteFrameFile(retry / "replay.lbf", datakit::DyingRun()));

    const struct {
        const char* key;  // scan code
        const char* view;
    } keys[] = {{"60", "behind"}, {"61", "in front"}, {"67", "outside"}, {"59", "first person"}};
    std::string feed = std::string(kBriefing) + demofeed::kPlaying + demofeed::kFadedIn;
    for (size_t k = 0; k < std::size(keys); ++k) {
        feed += std::string("2100 key ") + keys[k].key + " down\n2100 key " + keys[k].key + " up\n" +
                "2100 frames 40\n2100 key 88 down\n2100 key 88 up\n2100 wait opening file: shot" +
                std::to_string(k + 1) + "\n";
    }
    feed += demofeed::kCloseAtLast;
    auto walked = std::async(std::launch::async, PlayAtPace, std::cref(walk), feed);
    int retried = PlayAtPace(retry, std::string(kBriefing) +
                                        "2100 wait Mission Fail\n3000 key 57 down\n3100 key 57 up\n"
                                        "3100 wait Initing ingame Status\n3100 frames 10\n3100 key 67 down\n"
                                        "3100 key 67 up\n3100 frames 40\n3100 key 88 down\n3100 key 88 up\n"
                                        "3100 wait opening file: shot1\n3100 close\n");
    ASSERT_EQ(walked.get(), 0);
    ASSERT_EQ(retried, 0);

    for (size_t k = 0; k < std::size(keys); ++k) {
        Figure f = PlayerInShot(walk / ("shot" + std::to_string(k + 1) + ".tga"));
        if (std::string(keys[k].view) == "first person") {
            EXPECT_LT(f.pixels, 100) << keys[k].view << ": the red of the crosshair only";
            continue;
        }
        EXPECT_GT(f.pixels, 1000) << keys[k].view << ": near enough to see";
        EXPECT_GT(f.top, 40) << keys[k].view << ": room for his head above the jacket";
        EXPECT_LT(f.bottom, 300) << keys[k].view;
    }
    int behind = SkinAboveJacket(walk / "shot1.tga"), front = SkinAboveJacket(walk / "shot2.tga");
    EXPECT_GT(front, 300) << "his face from the front";
    EXPECT_LT(behind * 3, front) << "no face on the back of his head";
    Figure again = PlayerInShot(retry / "shot1.tga");
    EXPECT_GT(again.pixels, 1000) << "the outside view after playing again";
    EXPECT_GT(again.top, 40);
}

// The ammunition gauge shows the count of the weapon in hand, in two games at
// once. In the first the player starts with the knife in hand and nothing else:
// no count; he walks over the machine pistol by the gate and takes it with its
// rounds, still holding the knife: no count; key 5 puts the pistol in his hand:
// its rounds show. In the second he gets into the jeep beside the start, whose
// gun's rounds show, and out again, taking them with him, with the knife in
// hand: no count.
TEST(DemoDisplay, TheAmmunitionGaugeShowsTheCountOfTheWeaponInHand) {
    TempDir walk, ride;
    ASSERT_TRUE(rig::WriteDemo(walk.path()));
    std::filesystem::copy(walk.path(), ride.path(), std::filesystem::copy_options::recursive);

    // Four seconds standing still, a second ahead and west past the gate over
    // the pistol, then the pistol in hand some twenty seconds later.
    std::vector<datakit::InputFrame> frames;
    datakit::HoldControls(frames, 36 * 4, 0, 0);
    datakit::HoldControls(frames, 36, 7, 7);
    datakit::HoldControls(frames, 820, 0, 0);
    datakit::HoldControls(frames, 4, 0, 0, 6 << 3);  // weapon key 5: the machine pistol
    datakit::HoldControls(frames, 36 * 60, 0, 0);
    ASSERT_TRUE(datakit::WriteFrameFile(walk / "replay.lbf", frames));
    // The drive's way to the jeep and in; out once the engine has started.
    std::vector<datakit::InputFrame> drive = datakit::JeepDriveFrames();
    size_t in = 0;
    while (in < drive.size() && !(drive[in].PlayersAction[0].Flags & 2)) ++in;
    while (in < drive.size() && (drive[in].PlayersAction[0].Flags & 2)) ++in;
    ASSERT_LT(in, drive.size());
    frames.assign(drive.begin(), drive.begin() + static_cast<long>(in));
    datakit::HoldControls(frames, 100, 0, 0);
    datakit::HoldControls(frames, 2, 0, 0, 2);  // out
    datakit::HoldControls(frames, 200, 0, 0);
    ASSERT_TRUE(datakit::WriteFrameFile(ride / "replay.lbf", frames));

    // Shots at the start (tick 30), between taking the pistol (about tick 180)
    // and its key (1000), at tick 230, and after the key (1100); in the jeep and
    // just after getting out.
    auto walked = std::async(std::launch::async, PlayAtPace, std::cref(walk),
                             std::string(kBriefing) + demofeed::kPlaying +
                                 "2100 tick 30\n2100 key 88 down\n2200 key 88 up\n2200 wait opening file: shot1\n"
                                 "2200 tick 230\n2200 key 88 down\n2300 key 88 up\n2300 wait opening file: shot2\n"
                                 "2300 tick 1100\n2300 key 88 down\n2400 key 88 up\n" + demofeed::kCloseAtLast);
    // The ride's shots at ticks too, halfway through the hundred in the jeep and
    // thirty after getting out (a picture can cover several ticks of a busy run).
    const std::string riding = std::to_string(in + 50), walking = std::to_string(in + 102 + 30);
    int rode = PlayAtPace(ride, std::string(kBriefing) + "2100 wait The player has the jeep \n2100 tick " + riding +
                                    "\n2100 key 88 down\n2200 key 88 up\n2200 wait opening file: shot1\n"
                                    "2200 wait ChangeVehicle(player=0)->Pos=\n2200 tick " + walking +
                                    "\n2200 key 88 down\n2300 key 88 up\n" + demofeed::kCloseAtLast);
    ASSERT_EQ(walked.get(), 0);
    ASSERT_EQ(rode, 0);
    for (const TempDir* dir : {&walk, &ride}) EXPECT_FALSE(Has(ReadFile(*dir / "error.log"), "Error:"));
    EXPECT_EQ(AmmunitionDigitPixels(walk / "shot1.tga"), 0) << "the knife at the start";
    EXPECT_EQ(AmmunitionDigitPixels(walk / "shot2.tga"), 0) << "the knife, the pistol carried";
    EXPECT_GT(AmmunitionDigitPixels(walk / "shot3.tga"), 20) << "the pistol's rounds";
    EXPECT_GT(AmmunitionDigitPixels(ride / "shot1.tga"), 20) << "the jeep gun's rounds";
    EXPECT_EQ(AmmunitionDigitPixels(ride / "shot2.tga"), 0) << "the knife after the jeep";
}

// The map (Tab held) lists the objectives met: none at the start; once the
// winning run has reached the tower unseen, its line.
TEST(DemoDisplay, TheMapListsTheObjectivesMet) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    // The winning run up to its first shot (the tower is reached before the
    // fight), then standing still for some seconds.
    std::vector<datakit::InputFrame> frames = datakit::WinningRun();
    size_t shot = 0;
    while (shot < frames.size() && !(frames[shot].PlayersAction[0].Flags & 1)) ++shot;
    frames.resize(shot);
    datakit::HoldControls(frames, 150, 0, 0);
    ASSERT_TRUE(datakit::WriteFrameFile(dir / "replay.lbf", frames));
    ASSERT_EQ(PlayAtPace(dir, std::string(kBriefing) + demofeed::kPlaying + demofeed::kFadedIn +
                                  "2100 key 15 down\n2100 frames 10\n2100 key 88 down\n2200 key 88 up\n"
                                  "2200 wait opening file: shot1\n2200 key 15 up\n2200 wait LUMDoneObjective: 1 0\n"
                                  "2200 key 15 down\n2200 frames 10\n2200 key 88 down\n2300 key 88 up\n"
                                  "2300 wait opening file: shot2\n2300 key 15 up\n" + demofeed::kCloseAtLast),
              0);
    ASSERT_TRUE(Has(ReadFile(dir / "error.log"), "LUMDoneObjective: 1 0\n"));
    EXPECT_EQ(ObjectiveListPixels(dir / "shot1.tga", 0), 0) << "nothing met at the start";
    EXPECT_GT(ObjectiveListPixels(dir / "shot2.tga", 0), 100) << "the tower reached unseen";
    EXPECT_EQ(ObjectiveListPixels(dir / "shot2.tga", 1), 0) << "the radio parts not yet found";
}

// The map's markers stand on the map with nothing round them, under each
// renderer choice: the player's arrow at the start, with Tab held.
TEST(DemoDisplay, TheMapsMarkersHaveNoSquareRoundThem) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    std::vector<datakit::InputFrame> frames;
    datakit::HoldControls(frames, 36 * 20, 0, 0);
    ASSERT_TRUE(datakit::WriteFrameFile(dir / "replay.lbf", frames));
    for (const char* api : {"1", "2", "0"}) {  // hardware device, software device, Glide
        SCOPED_TRACE(std::string("DriverAPI=") + api);
        WriteFile(dir / "renderer.txt", std::string("0 Level=1 DriverAPI=") + api + "\n0\n");
        std::filesystem::remove(dir / "shot1.tga");
        ASSERT_EQ(PlayAtPaceWith(dir, std::string(kBriefing) + demofeed::kPlaying + demofeed::kFadedIn +
                                      "2100 key 15 down\n2100 frames 10\n2100 key 88 down\n2200 key 88 up\n"
                                      "2200 wait opening file: shot1\n2200 key 15 up\n2300 close\n",
                             "renderer.txt"),
                  0);
        EXPECT_EQ(BlackRoundTheArrow(dir / "shot1.tga"), 0);
    }
}

// Every level of the demo has the map pictures and the matrix the map needs:
// the mission's and the match level's.
TEST(DemoDisplay, EveryLevelHasItsMap) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    for (int level : {1, 2}) {
        for (int tile = 0; tile < 4; ++tile) {
            datakit::TgaImage picture;
            std::string name = "24bits/map" + std::to_string(level) + std::to_string(tile) + ".tga";
            ASSERT_TRUE(datakit::ReadTga(dir / name, &picture)) << name;
            EXPECT_EQ(picture.width, 256) << name;
        }
        EXPECT_EQ(ReadFile(dir / ("LEVEL" + std::to_string(level) + "/MAPMTX.DAT")).size(), 36u) << level;
    }
}
