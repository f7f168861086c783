// The weather of the demo's match level, played by the game program itself,
// headless: a match hosted alone, its player standing still at his start while
// the level's snow falls in front of him.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "datakit/framefile.h"
#include "datakit/matchlevel.h"
#include "datakit/tga.h"
#include "rig/level.h"
#include "testutil.h"
#include "demofeed.h"

namespace {

bool Whitish(const datakit::TgaImage& shot, int x, int y) {
    auto p = datakit::GetPixel(shot, x, y);
    return std::min({p[0], p[1], p[2]}) > 150;
}

}  // namespace

// Two screenshots a moment apart from the same place: where the first shows no
// flake the second shows many, and the other way round, while the rest of the
// picture (the stars, the land, the jeep ahead, the display) stays as it was.
TEST(DemoWeather, SnowFallsOnTheMatchLevel) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    // Still controls for longer than the run can take: the feed closes the
    // window once both screenshots are written.
    std::vector<datakit::InputFrame> still(200 * 300);
    ASSERT_TRUE(datakit::WriteFrameFile(dir / "headless/still.lbf", still));
    WriteFile(dir / "host.txt", "3 Level=" + std::to_string(datakit::kMatchLevel) +
                                    " Protocol=1 IPNr=127.0.0.1 NrPlayers=1\n");
    // Once the display has faded in, and again twenty pictures later.
    WriteFile(dir / "shots.txt",
              "0 wait -----Initialize finished\n0 frames 30\n0 key 88 down\n100 key 88 up\n"
              "100 wait opening file: shot1\n100 frames 20\n100 key 88 down\n200 key 88 up\n"
              "200 wait opening file: shot2\n300 close\n");
    const std::string port = std::to_string(31000 + ::getpid() % 9000);
    std::string cmd = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u MENU_SCRIPT_STEP " +
                      "MENU_SCRIPT=host.txt GAME_EVENT_FEED=shots.txt LOBBY_REPLAY=headless/still.lbf LOBBY_TICK_MS=5 LOBBY_PORT=" +
                      port + " " + demofeed::kTimeout + "'" + std::string(TEST_BINARY_DIR) + "/game' 0 >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir / "host.log");
    std::string log = ReadFile(dir / "host.log");
    EXPECT_EQ(log.find("Error:"), std::string::npos);

    datakit::TgaImage first, second;
    ASSERT_TRUE(datakit::ReadTga(dir / "shot1.tga", &first));
    ASSERT_TRUE(datakit::ReadTga(dir / "shot2.tga", &second));
    ASSERT_EQ(first.width, second.width);
    ASSERT_EQ(first.height, second.height);
    int appeared = 0, gone = 0, same = 0;
    for (int y = 0; y < first.height; ++y)
        for (int x = 0; x < first.width; ++x) {
            bool a = Whitish(first, x, y), b = Whitish(second, x, y);
            appeared += b && !a;
            gone += a && !b;
            same += datakit::GetPixel(first, x, y) == datakit::GetPixel(second, x, y);
        }
    EXPECT_GT(appeared, 20);
    EXPECT_GT(gone, 20);
    // A view that moved changes nearly every pixel; the snow, the water and the
    // banner change a few, the more the more ticks a busy machine plays between
    // the two pictures.
    EXPECT_GT(same, first.width * first.height * 90 / 100) << "the view moved";
}
