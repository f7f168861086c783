// The demo mission at a real screen, once per renderer of the options: play.sh
// plays it in a window on an X server of its own with real key events, from the
// main menu to the success screen; this test checks what it brought back (the
// game's end and exit code, its log, the window on the screen, and the pictures
// of the menu, the briefing, the start, play, the fight at the post guard and
// the success screen) and keeps the pictures
// as PNG files in build/xwindow-shots/<renderer>/.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "datakit/framefile.h"
#include "datakit/tga.h"
#include "pictures.h"
#include "rig/level.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using xwindow::Area;
using xwindow::Share;

struct Renderer {
    const char* what;
    const char* started;  // the log line that shows this back end started
};

void PrintTo(const Renderer& renderer, std::ostream* os) { *os << renderer.what; }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The night sky (dark blue, not black) over a good part of the upper half, and
// the green land over a good part of the lower, whatever stands in the view.
void ExpectSkyAndLand(const datakit::TgaImage& image, const std::string& name) {
    double sky = Share(image, [](int r, int g, int b) { return b > r + 10 && b >= g && b > 24 && b < 140; },
                       {0, 0.10, 1, 0.50});
    EXPECT_GT(sky, 0.15) << name << ": too little sky above, " << sky;
    double land = Share(image, [](int r, int g, int b) { return g > r + 20 && g > b + 20; }, {0, 0.55, 1, 0.85});
    EXPECT_GT(land, 0.3) << name << ": too little land below, " << land;
}

bool Lit(int r, int g, int b) { return std::max({r, g, b}) > 24; }

// A picture of play: the sky above, the land below, the health gauge's red
// cross at the bottom, and nothing black at the edges.
void ExpectPlay(const datakit::TgaImage& image, const std::string& name) {
    EXPECT_GT(Share(image, Lit), 0.8) << name << ": a black picture";
    ExpectSkyAndLand(image, name);
    EXPECT_GT(Share(image, [](int r, int g, int b) { return r > 100 && r > 3 * g && r > 3 * b; }, {0.40, 0.85, 0.60, 1.0}),
              0.05)
        << name << ": no health gauge (its red cross) at the bottom";
    EXPECT_LE(xwindow::BlackEdgeRows(image), image.height / 100) << name << ": black at the left or right edge";
}

class WindowedPlay : public testing::TestWithParam<Renderer> {};

TEST_P(WindowedPlay, PlaysTheDemoMissionFromTheMainMenuToTheSuccessScreen) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the windowed plays run in the normal build only";
#endif
    const Renderer& renderer = GetParam();
    TempDir dir("xwindow");
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    const fs::path raw = dir / "screen";
    const fs::path shots = fs::path(TEST_BINARY_DIR) / "xwindow-shots" / renderer.what;
    fs::remove_all(shots);
    fs::create_directories(shots);

    const std::string command = "'" + std::string(TEST_SOURCE_DIR) + "/tests/xwindow/play.sh' '" +
                                std::string(TEST_BINARY_DIR) + "/game' '" + dir.path() + "' " + renderer.what + " '" +
                                raw.string() + "' >'" + dir / "play.txt" + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string play = ReadFile(dir / "play.txt");

    // Every picture is kept, of a failed play too (its last screen shows why).
    std::map<std::string, datakit::TgaImage> pictures;
    for (const char* name : {"menu", "briefing", "start", "play", "guard", "end", "failure"}) {
        fs::path xwd = raw / (std::string(name) + ".xwd");
        if (!fs::exists(xwd)) continue;
        datakit::TgaImage image;
        std::string why;
        ASSERT_TRUE(xwindow::ReadXwd(xwd.string(), &image, &why)) << xwd << ": " << why;
        EXPECT_TRUE(xwindow::WritePng((shots / (std::string(name) + ".png")).string(), image));
        pictures[name] = std::move(image);
    }
    datakit::TgaImage shot;
    const bool haveShot = datakit::ReadTga(dir / "shot1.tga", &shot);
    if (haveShot) {
        EXPECT_TRUE(xwindow::WritePng((shots / "shot1.png").string(), shot));
    }
    std::error_code ignored;
    fs::copy_file(dir / "error.log", shots / "error.log", fs::copy_options::overwrite_existing, ignored);

    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the play stopped (its pictures and the whole log are in " << shots.string() << "):\n"
        << play;
    EXPECT_EQ(ReadFile(raw / "exit.txt"), "0\n") << "the game's exit code";

    const std::string log = ReadFile(dir / "error.log");
    for (const char* line : {renderer.started, "Menu: new game of level 1, answer 2", "DoBriefing finished!",
                             "Got EndGameStatus=1 health=100\n", "Succesful mission brief"})
        EXPECT_TRUE(Has(log, line)) << line;

    // The window covers the screen exactly.
    std::istringstream geometry(ReadFile(raw / "geometry.txt"));
    int x = -1, y = -1, w = 0, h = 0, screenW = 0, screenH = 0;
    geometry >> x >> y >> w >> h >> screenW >> screenH;
    EXPECT_TRUE(x == 0 && y == 0 && w == screenW && h == screenH)
        << "the window is " << w << "x" << h << "+" << x << "+" << y << " on a " << screenW << "x" << screenH
        << " screen";

    // The menu: its lines, the chosen one in yellow.
    ASSERT_EQ(pictures.count("menu"), 1u);
    const auto& menu = pictures["menu"];
    EXPECT_GT(Share(menu, [](int r, int g, int b) { return r > 200 && g > 200 && b < 60; }), 0.002)
        << "menu: no chosen line";
    EXPECT_GT(Share(menu, [](int r, int g, int b) { return r > 150 && r == g && g == b; }), 0.005)
        << "menu: no other lines";

    // The briefing's first page: the sky over the hills, and the text beside it.
    ASSERT_EQ(pictures.count("briefing"), 1u);
    const auto& briefing = pictures["briefing"];
    EXPECT_GT(Share(briefing, Lit), 0.8) << "briefing: a black picture";
    ExpectSkyAndLand(briefing, "briefing");
    EXPECT_GT(Share(briefing, [](int r, int g, int b) { return std::min({r, g, b}) > 200; }, {0.58, 0.02, 0.98, 0.45}),
              0.02)
        << "briefing: no text";

    // The first second of play, at the start: the night sky above the jeep and
    // the land before the gate are even, and where the jeep (at the right, its
    // body against the sky) and the gate (in the middle) stand the pixels are
    // neither. The sky and the land seen here are those the fight is measured by.
    ASSERT_EQ(pictures.count("start"), 1u);
    const auto& start = pictures["start"];
    ExpectSkyAndLand(start, "start");
    const Area aboveJeep{0.90, 0.18, 0.99, 0.28}, land{0.0, 0.75, 0.45, 0.85};
    const xwindow::Colour sky = xwindow::Mean(start, aboveJeep), ground = xwindow::Mean(start, land);
    auto near = [](xwindow::Colour c, int distance) {
        return [=](int r, int g, int b) { return !xwindow::FarFrom(r, g, b, {c}, distance); };
    };
    EXPECT_GT(Share(start, near(sky, 16), aboveJeep), 0.9) << "start: the sky above the jeep is not even";
    EXPECT_GT(Share(start, near(ground, 48), land), 0.9) << "start: the land before the gate is not even";
    const double jeep = Share(
        start, [&](int r, int g, int b) { return xwindow::FarFrom(r, g, b, {sky, ground}, 24); },
        {0.90, 0.36, 0.99, 0.45});
    EXPECT_GT(jeep, 0.4) << "start: no jeep at the right against the sky, " << jeep;
    // Neither the sky nor the land, of whatever shade the palette gives the grass.
    auto own = [&](int r, int g, int b) {
        return xwindow::FarFrom(r, g, b, {sky, ground}, 40) && !(g > b + 20 && g >= r);
    };
    const double gate = Share(start, own, {0.35, 0.25, 0.65, 0.55});
    EXPECT_GT(gate, 0.3) << "start: no gate in the middle, " << gate;

    // Play, on the screen and in the game's screenshot.
    ASSERT_EQ(pictures.count("play"), 1u);
    ExpectPlay(pictures["play"], "play (the screen)");
    ASSERT_TRUE(haveShot) << "the game's screenshot shot1.tga";
    ExpectPlay(shot, "play (shot1.tga)");

    // At the post guard, as the player's shots first hit him: the middle of the
    // screen holds him, his blood and the tower behind, not the sky and land of the start.
    ASSERT_EQ(pictures.count("guard"), 1u);
    const double fight = Share(pictures["guard"], own, {0.35, 0.25, 0.65, 0.70});
    EXPECT_GT(fight, 0.25) << "at the guard: the middle of the screen shows only sky and land, " << fight;

    // The success screen: its green frame, over the hills.
    ASSERT_EQ(pictures.count("end"), 1u);
    const auto& end = pictures["end"];
    EXPECT_GT(Share(end, Lit), 0.5) << "success screen: a black picture";
    EXPECT_GT(Share(end, [](int r, int g, int b) { return g > 150 && r < 120 && b < 120; }), 0.005)
        << "success screen: no green frame";
    ExpectSkyAndLand(end, "success screen");
}

// The demo's match level hosted alone in a window (snow.sh): its snow falls in
// front of the player standing at his start, on the screen and in the game's
// screenshot. Between two grabs half a second apart whitish flakes have come and
// gone while the rest of the screen stayed; the pictures are kept in
// build/xwindow-shots/snow/.
TEST(WindowedSnow, TheMatchLevelSnowsInAWindow) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the windowed plays run in the normal build only";
#endif
    TempDir dir("xwindow");
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    ASSERT_TRUE(datakit::WriteFrameFile(dir / "headless/still.lbf", std::vector<datakit::InputFrame>(400)));
    const fs::path raw = dir / "screen";
    const fs::path shots = fs::path(TEST_BINARY_DIR) / "xwindow-shots" / "snow";
    fs::remove_all(shots);
    fs::create_directories(shots);
    const std::string command = "'" + std::string(TEST_SOURCE_DIR) + "/tests/xwindow/snow.sh' '" +
                                std::string(TEST_BINARY_DIR) + "/game' '" + dir.path() + "' '" + raw.string() +
                                "' >'" + dir / "snow.txt" + "' 2>&1";
    const int status = std::system(command.c_str());
    std::map<std::string, datakit::TgaImage> pictures;
    for (const char* name : {"snow1", "snow2"}) {
        fs::path xwd = raw / (std::string(name) + ".xwd");
        if (!fs::exists(xwd)) continue;
        datakit::TgaImage image;
        std::string why;
        ASSERT_TRUE(xwindow::ReadXwd(xwd.string(), &image, &why)) << xwd << ": " << why;
        EXPECT_TRUE(xwindow::WritePng((shots / (std::string(name) + ".png")).string(), image));
        pictures[name] = std::move(image);
    }
    datakit::TgaImage shot;
    const bool haveShot = datakit::ReadTga(dir / "shot1.tga", &shot);
    if (haveShot) EXPECT_TRUE(xwindow::WritePng((shots / "shot1.png").string(), shot));
    std::error_code ignored;
    fs::copy_file(dir / "host.log", shots / "host.log", fs::copy_options::overwrite_existing, ignored);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir / "snow.txt");

    ASSERT_EQ(pictures.size(), 2u);
    const auto& a = pictures["snow1"];
    const auto& b = pictures["snow2"];
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    // Play: the night sky above the jeep ahead, nothing black.
    ASSERT_TRUE(haveShot) << "the game's screenshot shot1.tga";
    for (const datakit::TgaImage* image : {&a, static_cast<const datakit::TgaImage*>(&shot)}) {
        EXPECT_GT(Share(*image, Lit), 0.8) << "snow: a black picture";
        EXPECT_GT(Share(*image, [](int r, int g, int b) { return b > r + 10 && b >= g && b > 24 && b < 140; },
                        {0, 0.10, 1, 0.50}),
                  0.15)
            << "snow: too little sky";
    }
    auto whitish = [](const datakit::TgaImage& image, int x, int y) {
        auto p = datakit::GetPixel(image, x, y);
        return std::min({p[0], p[1], p[2]}) > 150;
    };
    int appeared = 0, gone = 0, same = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            bool wa = whitish(a, x, y), wb = whitish(b, x, y);
            appeared += wb && !wa;
            gone += wa && !wb;
            same += datakit::GetPixel(a, x, y) == datakit::GetPixel(b, x, y);
        }
    EXPECT_GT(appeared, 20) << "no flakes fell";
    EXPECT_GT(gone, 20) << "no flakes fell";
    EXPECT_GT(same, a.width * a.height * 9 / 10) << "the view moved";
}

// 0 Glide, 1 Direct3D hardware, 2 Direct3D software: the options' renderer.
INSTANTIATE_TEST_SUITE_P(Renderers, WindowedPlay,
                         testing::Values(Renderer{"hardware", "SetOptions(): Use hardware renderer."},
                                         Renderer{"software", "SetOptions(): Use software renderer."},
                                         Renderer{"glide", "Start Glide texturemem"}),
                         NamedByWhat());

}  // namespace
