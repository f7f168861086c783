// The demo mission at a real screen, once per renderer of the options: play.sh
// plays it in a window on an X server of its own with real key events, from the
// main menu to the success screen; this test checks what it brought back (the
// game's end and exit code, its log, the window on the screen, and the pictures
// of the menu, the briefing, the start, play, the fight at the post guard and
// the success screen), compares the software device's screenshot with the
// hardware device's of the same moment, and keeps the pictures as PNG files in
// build/xwindow-shots/<renderer>/.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "datakit/framefile.h"
#include "datakit/tga.h"
#include "integration/demofeed.h"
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

// The hardware device's screenshot of the same moment of play, taken headless
// on a demo of its own: the menu script starts level 1 with that renderer, the
// event feed turns the briefing's pages, ends the tour and takes the shot two
// seconds into play (at tick 72), as the windowed play does, before the
// replayed walk moves the player.
bool HardwareShotOfTheStart(const fs::path& folder, datakit::TgaImage* shot) {
    if (!rig::WriteDemo(folder.string())) return false;
    WriteFile(folder / "menu.txt", "0 Level=1 DriverAPI=1\n0\n");
    WriteFile(folder / "feed.txt",
              "0 wait Start Pre Briefing\n500 key 57 down\n600 key 57 up\n1100 key 57 down\n1200 key 57 up\n"
              "1200 wait InitBriefing\n2000 key 1 down\n2100 key 1 up\n2100 wait -----Initialize finished\n"
              "2100 frames 10\n2100 tick 72\n2100 key 88 down\n2200 key 88 up\n2200 wait opening file: shot1\n"
              "2200 close\n");
    const std::string command = "cd '" + folder.string() +
                                "' && env -u DISPLAY -u WAYLAND_DISPLAY -u MENU_SCRIPT_STEP LOBBY_PACE=real "
                                "MENU_SCRIPT=menu.txt GAME_EVENT_FEED=feed.txt LOBBY_REPLAY=headless/walk.lbf "
                                "timeout 60 '" +
                                std::string(TEST_BINARY_DIR) + "/game' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && datakit::ReadTga(folder / "shot1.tga", shot);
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
    // Without a sound device the terminal says so in one line, and the sound
    // libraries' own complaints stay off it.
    const std::string terminal = ReadFile(raw / "game.out");
    EXPECT_FALSE(Has(terminal, "ALSA lib")) << terminal;
    if (Has(log, "Sound: no device")) {
        EXPECT_TRUE(Has(terminal, "no sound device: playing without sound\n")) << terminal;
    }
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

    // The software device's picture shows the hardware device's colours, within
    // the steps of its colour table: the screenshot in 32 x 32 blocks against the
    // hardware device's of the same moment.
    if (std::string(renderer.what) == "software") {
        datakit::TgaImage hardware;
        ASSERT_TRUE(HardwareShotOfTheStart(dir / "hardware", &hardware));
        EXPECT_TRUE(xwindow::WritePng((shots / "hardware-shot1.png").string(), hardware));
        const std::vector<double> far = xwindow::BlockDistances(hardware, shot, 32);
        ASSERT_FALSE(far.empty()) << "the screenshots differ in size";
        double sum = 0.0;
        size_t close = 0;
        for (double d : far) sum += d, close += d <= 12.0;
        EXPECT_GE(close, far.size() * 9 / 10) << close << " of " << far.size() << " blocks within 12 of the hardware's";
        EXPECT_LE(sum / far.size(), 7.0) << "the blocks' mean distance from the hardware's";
    }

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

// The mean difference of two pictures of one size over an area, per colour
// channel (0 to 255).
double Difference(const datakit::TgaImage& a, const datakit::TgaImage& b, Area area) {
    if (a.width != b.width || a.height != b.height) return 255.0;
    const int x0 = static_cast<int>(area.x0 * a.width), x1 = static_cast<int>(area.x1 * a.width);
    const int y0 = static_cast<int>(area.y0 * a.height), y1 = static_cast<int>(area.y1 * a.height);
    double sum = 0.0;
    long n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) {
            auto p = datakit::GetPixel(a, x, y), q = datakit::GetPixel(b, x, y);
            for (int c = 0; c < 3; ++c) sum += std::abs(int(p[c]) - int(q[c]));
        }
    return n ? sum / (3.0 * static_cast<double>(n)) : 0.0;
}

// The frames the host's lobby sent, each player's four bytes: look (pitch,
// roll), steps, flags.
std::vector<std::string> RecordedFrames(const fs::path& path) {
    const std::string bytes = ReadFile(path);
    std::vector<std::string> frames;
    if (bytes.size() < 8 || bytes.compare(0, 4, "LBFR") != 0) return frames;
    for (size_t at = 8; at + 65 <= bytes.size(); at += 65) frames.push_back(bytes.substr(at, 65));
    return frames;
}

// Two games of a match in one X server: each player turns a full circle with
// the mouse (the pointer put back in the window as in single play, so that the
// turn never stops at the screen's edge), and a tap of "1" as short as xdotool's
// plain key reaches the game; the joining player leaves through the menu and is
// told so, the host's player is told who left, and the host's window shows its
// own picture again once the other window has gone.
TEST(WindowedMatch, TwoGamesInOneXServerEachTurnAFullCircleAndLeaveOnPurpose) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the windowed plays run in the normal build only";
#endif
    TempDir dir("xmatch");
    ASSERT_TRUE(rig::WriteDemo(dir / "demo"));
    const fs::path raw = dir / "play";
    const fs::path shots = fs::path(TEST_BINARY_DIR) / "xwindow-shots" / "match";
    fs::remove_all(shots);
    fs::create_directories(shots);
    const std::string command = "'" + std::string(TEST_SOURCE_DIR) + "/tests/xwindow/match.sh' '" +
                                std::string(TEST_BINARY_DIR) + "/game' '" + (dir / "demo") + "' '" +
                                raw.string() + "' >'" + dir / "play.txt" + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string play = ReadFile(dir / "play.txt");

    // Every picture is kept, of a failed play too.
    std::map<std::string, datakit::TgaImage> pictures;
    for (const char* name : {"joined", "exposed", "failure"}) {
        datakit::TgaImage image;
        std::string why;
        if (fs::exists(raw / (std::string(name) + ".xwd")) &&
            xwindow::ReadXwd((raw / (std::string(name) + ".xwd")).string(), &image, &why)) {
            EXPECT_TRUE(xwindow::WritePng((shots / (std::string(name) + ".png")).string(), image));
            pictures[name] = std::move(image);
        }
    }
    // Each game's screenshots before the turn, half way, after it and after the
    // tap (the one before them, the first after the game had the focus again, may
    // show a picture of before).
    for (const char* who : {"host", "join"})
        for (int n = 1; n <= 4; ++n) {
            datakit::TgaImage image;
            if (!datakit::ReadTga(raw / who / ("shot" + std::to_string(n + 1) + ".tga"), &image)) continue;
            std::string name = std::string(who) + std::to_string(n);
            EXPECT_TRUE(xwindow::WritePng((shots / (name + ".png")).string(), image));
            pictures[name] = std::move(image);
        }
    std::error_code ignored;
    fs::copy_file(raw / "host/host.log", shots / "host.log", fs::copy_options::overwrite_existing, ignored);
    fs::copy_file(raw / "join/slave.log", shots / "slave.log", fs::copy_options::overwrite_existing, ignored);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the play stopped (its pictures and the logs are in " << shots.string() << "):\n"
        << play;

    // Both players left on purpose: a normal end, each told what happened.
    EXPECT_EQ(ReadFile(raw / "host-exit.txt"), "0\n");
    EXPECT_EQ(ReadFile(raw / "join-exit.txt"), "0\n");
    const std::string hostTerminal = ReadFile(raw / "host/out.txt"), joinTerminal = ReadFile(raw / "join/out.txt");
    EXPECT_TRUE(Has(joinTerminal, "lobby: you left the match\n")) << joinTerminal;
    EXPECT_FALSE(Has(joinTerminal, "the match is over")) << joinTerminal;
    EXPECT_FALSE(Has(joinTerminal, "sending to the host failed")) << joinTerminal;
    EXPECT_TRUE(Has(hostTerminal, "lobby: Bob (player 1) left the match\n")) << hostTerminal;
    EXPECT_FALSE(Has(hostTerminal + joinTerminal, "ALSA lib"));

    // The look each player's lobby sent, from the start to his tap (the host's
    // player), and from there to his own (the joining one's): a full circle,
    // 2288 pixels of travel at the game's look rate, and the tap in one run of
    // frames: one frame when the game passed its press and release together,
    // a few when a busy machine let the release come later, as a key a person
    // holds a moment longer.
    const std::vector<std::string> frames = RecordedFrames(raw / "match.lbf");
    ASSERT_GT(frames.size(), 100u);
    int tap[2] = {-1, -1}, tapEnd[2] = {-1, -1}, taps[2] = {0, 0};
    double degrees[2] = {0.0, 0.0};
    for (size_t i = 0; i < frames.size(); ++i)
        for (int p = 0; p < 2; ++p) {
            const uint8_t flags = static_cast<uint8_t>(frames[i][1 + 4 * p + 3]);
            if ((flags >> 3) == 2) {
                ++taps[p];
                if (tap[p] < 0) tap[p] = static_cast<int>(i);
                tapEnd[p] = static_cast<int>(i);
            }
        }
    ASSERT_GE(tap[0], 0) << "the host's tap never reached a frame";
    ASSERT_GT(tap[1], tap[0]) << "the joining player's tap never reached a frame";
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(taps[p], tapEnd[p] - tap[p] + 1) << "player " << p << ": a tap is one unbroken run of frames";
        EXPECT_LE(taps[p], 8) << "player " << p << ": a tap, not a key held";
        for (int i = p == 0 ? 0 : tap[0]; i < tap[p]; ++i) {
            const int8_t roll = static_cast<int8_t>(frames[static_cast<size_t>(i)][1 + 4 * p + 1]);
            const int pixels = static_cast<int>(roll * 0.007874016f * -100.0f);
            degrees[p] += pixels / 600.0 * (60.0 / 36.4) * 180.0 / 3.14159265358979;
        }
        EXPECT_NEAR(degrees[p], 360.0, 4.0) << "player " << p << ": the view's heading";
    }

    // The pictures: after the full circle each game shows nearly what it showed
    // before (the jeeps beside the players may have been pushed meanwhile), half
    // way something else.
    for (const char* who : {"host", "join"}) {
        const std::string w = who;
        ASSERT_EQ(pictures.count(w + "1") + pictures.count(w + "2") + pictures.count(w + "3") + pictures.count(w + "4"), 4u);
        const Area view{0.0, 0.12, 1.0, 0.80};  // below the weapon strip, above the gauges
        const double round = Difference(pictures[w + "1"], pictures[w + "3"], view);
        const double half = Difference(pictures[w + "1"], pictures[w + "2"], view);
        EXPECT_LT(round, half) << who << ": after the full circle " << round << ", half way " << half;
        // The tap chose the knife: the weapon strip shows (or fades in) at the top.
        const Area strip{0.20, 0.0, 0.80, 0.10};
        EXPECT_GT(Difference(pictures[w + "3"], pictures[w + "4"], strip), 1.0) << who << ": no weapon strip";
    }

    // With the joining game's window gone, the host's window shows its own
    // picture again, not the other's last one.
    ASSERT_EQ(pictures.count("joined") + pictures.count("exposed"), 2u);
    EXPECT_GT(Difference(pictures["joined"], pictures["exposed"], {0, 0, 1, 1}), 5.0);
}

// The demo by hand, no controls replayed: ESC from the options comes back onto
// "Options" (Up is then "New game"); in play a walk over the machine pistol and
// taps of 5 and 1, each as short as xdotool's plain key, put the machine pistol
// and then the knife in hand; in the jeep the pointer, moved far out by the
// mouse, is put back (hand.sh waits for it there); the in-game menu's Quit ends
// the game normally.
TEST(WindowedHand, TapsChangeTheWeaponAndTheMenusComeBackWhereThePlayerLeft) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the windowed plays run in the normal build only";
#endif
    TempDir dir("xhand");
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    const fs::path raw = dir / "screen";
    const fs::path shots = fs::path(TEST_BINARY_DIR) / "xwindow-shots" / "hand";
    fs::remove_all(shots);
    fs::create_directories(shots);
    const std::string command = "'" + std::string(TEST_SOURCE_DIR) + "/tests/xwindow/hand.sh' '" +
                                std::string(TEST_BINARY_DIR) + "/game' '" + dir.path() + "' '" + raw.string() +
                                "' >'" + dir / "play.txt" + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string play = ReadFile(dir / "play.txt");
    std::map<std::string, datakit::TgaImage> pictures;
    for (const char* name : {"menu", "options", "back", "failure"}) {
        datakit::TgaImage image;
        std::string why;
        fs::path xwd = raw / (std::string(name) + ".xwd");
        if (fs::exists(xwd) && xwindow::ReadXwd(xwd.string(), &image, &why)) {
            EXPECT_TRUE(xwindow::WritePng((shots / (std::string(name) + ".png")).string(), image));
            pictures[name] = std::move(image);
        }
    }
    for (const char* name : {"shot1", "shot2", "shot3"}) {
        datakit::TgaImage image;
        if (datakit::ReadTga(dir / (std::string(name) + ".tga"), &image)) {
            EXPECT_TRUE(xwindow::WritePng((shots / (std::string(name) + ".png")).string(), image));
            pictures[name] = std::move(image);
        }
    }
    std::error_code ignored;
    fs::copy_file(dir / "error.log", shots / "error.log", fs::copy_options::overwrite_existing, ignored);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the play stopped (its pictures and the log are in " << shots.string() << "):\n"
        << play;
    EXPECT_EQ(ReadFile(raw / "exit.txt"), "0\n") << "Quit is a normal end";

    const std::string log = ReadFile(dir / "error.log");
    const size_t pistol = log.find("Weapon 5 in hand\n"), knife = log.find("Weapon 1 in hand\n");
    ASSERT_NE(pistol, std::string::npos) << "the tap of 5";
    ASSERT_NE(knife, std::string::npos) << "the tap of 1";
    EXPECT_LT(pistol, knife);
    EXPECT_TRUE(Has(log, "Menu: quit, answer 1\n"));
    // Then into the jeep (its script sees him in it) and out again.
    const size_t in = log.find("The player has the jeep "), out = log.find("ChangeVehicle(player=0)->Pos=");
    ASSERT_NE(in, std::string::npos) << "not in the jeep";
    ASSERT_NE(out, std::string::npos) << "not out of the jeep";
    EXPECT_LT(knife, in);
    EXPECT_LT(in, out);

    // The weapon in hand, in the lower right: the machine pistol, then the knife.
    ASSERT_EQ(pictures.count("shot1") + pictures.count("shot2"), 2u);
    EXPECT_GT(Difference(pictures["shot1"], pictures["shot2"], {0.60, 0.55, 1.0, 1.0}), 10.0)
        << "the same weapon in hand";
    // In the jeep: the vehicle's gauge at the lower left, its yellow figures on
    // black, where on foot the land shows. The gauge's black lets a little of
    // what stands behind it through (the gate's stripes, where the jeep stops by
    // it): dark, if not quite black.
    ASSERT_EQ(pictures.count("shot3"), 1u);
    auto figures = [](int r, int g, int b) { return r > 180 && g > 180 && b < 100; };
    auto black = [](int r, int g, int b) { return std::max({r, g, b}) < 16; };
    auto dark = [](int r, int g, int b) { return std::max({r, g, b}) < 48; };
    const Area gauge{0.13, 0.87, 0.20, 0.95};
    EXPECT_GT(Share(pictures["shot3"], dark, gauge), 0.5) << "in the jeep: no vehicle's gauge";
    EXPECT_GT(Share(pictures["shot3"], figures, gauge), 0.005) << "in the jeep: no figures on the vehicle's gauge";
    EXPECT_LT(Share(pictures["shot2"], black, gauge), 0.05) << "on foot: a vehicle's gauge";

    // The chosen menu line (yellow): the first at the menu, "Options" (the third)
    // back from the options page.
    auto chosen = [](int r, int g, int b) { return r > 200 && g > 200 && b < 60; };
    auto line = [](int i) { return Area{0.0, (120.0 + 32.0 * i) / 480.0, 1.0, (141.0 + 32.0 * i) / 480.0}; };
    ASSERT_EQ(pictures.count("menu") + pictures.count("back"), 2u);
    EXPECT_GT(Share(pictures["menu"], chosen, line(0)), 0.005);
    EXPECT_GT(Share(pictures["back"], chosen, line(2)), 0.005) << "back from the options, not on them";
    EXPECT_EQ(Share(pictures["back"], chosen, line(0)), 0.0);
}

// The demo's match level hosted alone in a window (snow.sh): its snow falls in
// front of the player standing at his start, on the screen and in the game's
// screenshot. Between two grabs fifteen pictures apart whitish flakes have come
// and gone while the rest of the screen stayed; the pictures are kept in
// build/xwindow-shots/snow/.
TEST(WindowedSnow, TheMatchLevelSnowsInAWindow) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the windowed plays run in the normal build only";
#endif
    TempDir dir("xwindow");
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    // Still for longer than the play takes: the player leaves through the in-game menu.
    ASSERT_TRUE(datakit::WriteFrameFile(dir / "headless/still.lbf", std::vector<datakit::InputFrame>(36 * 600)));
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
    if (haveShot) {
        EXPECT_TRUE(xwindow::WritePng((shots / "shot1.png").string(), shot));
    }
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

// The game's screenshot (F12) asked for by the event feed, and the wait for it
// to be written, so that the next step comes after it.
std::string Screenshot(int n) {
    return "2100 key 88 down\n2100 key 88 up\n2100 wait opening file: shot" + std::to_string(n) + "\n";
}

// A play of effects.sh in a demo folder of its own (the game keeps a cache of
// what a level loaded beside the level, and a second play would load it all at
// once): the menu script starts level 1 with the hardware renderer; the feed
// follows the briefing; its screenshots, by the names given in order, kept as PNG files in `shots`.
struct EffectsPlay {
    int status = -1;
    std::string output;
    std::map<std::string, datakit::TgaImage> pictures;
};

EffectsPlay PlayEffects(const fs::path& folder, const std::string& feed, const std::string& replay,
                        std::initializer_list<const char*> names, const fs::path& shots) {
    EffectsPlay play;
    WriteFile(folder / "menu.txt", "0 Level=1 DriverAPI=1\n0\n");
    WriteFile(folder / "feed.txt", std::string(demofeed::kBriefing) + demofeed::kPlaying + feed + "300000 close\n");
    const std::string command = "'" + std::string(TEST_SOURCE_DIR) + "/tests/xwindow/effects.sh' '" +
                                std::string(TEST_BINARY_DIR) + "/game' '" + folder.string() +
                                "' menu.txt feed.txt " + replay + " '" + (folder / "screen").string() + "' >'" +
                                (folder / "play.txt").string() + "' 2>&1";
    play.status = std::system(command.c_str());
    play.output = ReadFile(folder / "play.txt");
    int n = 1;
    for (const char* name : names) {
        datakit::TgaImage image;
        if (datakit::ReadTga(folder / ("shot" + std::to_string(n++) + ".tga"), &image)) {
            EXPECT_TRUE(xwindow::WritePng((shots / (std::string(name) + ".png")).string(), image));
            play.pictures[name] = std::move(image);
        }
    }
    std::error_code ignored;
    fs::copy_file(folder / "error.log", shots / (folder.filename().string() + ".log"),
                  fs::copy_options::overwrite_existing, ignored);
    return play;
}

// How many pixels of the area differ by more than `distance` in a channel
// between two pictures of one size.
int Changed(const datakit::TgaImage& a, const datakit::TgaImage& b, Area area, int distance,
            bool (*also)(int r, int g, int b) = nullptr) {
    if (a.width != b.width || a.height != b.height) return 0;
    int n = 0;
    for (int y = static_cast<int>(area.y0 * a.height); y < static_cast<int>(area.y1 * a.height); ++y)
        for (int x = static_cast<int>(area.x0 * a.width); x < static_cast<int>(area.x1 * a.width); ++x) {
            auto p = datakit::GetPixel(a, x, y), q = datakit::GetPixel(b, x, y);
            int most = 0;
            for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(int(p[c]) - int(q[c])));
            if (most > distance && (!also || also(q[0], q[1], q[2]))) ++n;
        }
    return n;
}

// The effects in a window, each against a picture of the same view without it.
// One play: the player takes the grenade by the start and throws it up the
// meadow, seen from behind him: the grenade shows above his head a moment after
// the throw where nothing was before it; in his own view the explosion's flashes
// show far ahead where the meadow was; behind the wheel of the jeep, the land
// round the jeep lies in its shadow (the grass darker, as no view without a
// vehicle shows it), and the driver is not drawn (a person in a vehicle is hidden
// in it: no red jacket stands in or above the jeep). A second play, the
// mission's winning run: the first bursts at the post guard put blood in the
// middle of the picture where there was none. The pictures are kept in
// build/xwindow-shots/effects/.
TEST(WindowedEffects, AGrenadeInFlightItsExplosionBloodOnAHitAndTheJeepsShadowAreDrawn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the windowed plays run in the normal build only";
#endif
    TempDir dir("xeffects");
    const fs::path shots = fs::path(TEST_BINARY_DIR) / "xwindow-shots" / "effects";
    fs::remove_all(shots);
    fs::create_directories(shots);

    // Standing at the start, a step forward and right over the grenade, back
    // west, the grenade in hand (its key), a wait for the weapon strip to fade,
    // the throw; then east to the jeep and in.
    std::vector<datakit::InputFrame> run;
    for (auto [ticks, speed, yaw, flags] : std::vector<std::array<int, 4>>{
             {144, 0, 0, 0}, {9, 7, 0, 0},   {16, 0, -7, 0}, {20, 0, 0, 0},  {45, 0, 7, 0},  {20, 0, 0, 0},
             {4, 0, 0, 56},  {200, 0, 0, 0}, {4, 0, 0, 1},   {150, 0, 0, 0}, {7, 7, 0, 0},   {20, 0, 0, 0},
             {78, 0, -7, 0}, {16, 0, 0, 0},  {60, 0, 0, 0},  {4, 0, 0, 2},   {200, 0, 0, 0}})
        datakit::HoldControls(run, ticks, speed, yaw, static_cast<uint8_t>(flags));
    const fs::path effects = fs::path(dir.path()) / "effects", blood = fs::path(dir.path()) / "blood";
    ASSERT_TRUE(rig::WriteDemo(effects.string()));
    ASSERT_TRUE(rig::WriteDemo(blood.string()));
    ASSERT_TRUE(datakit::WriteFrameFile((effects / "headless/effects.lbf").string(), run));
    // F2 puts the view behind the player, F1 back in his eyes.
    const std::string effectsFeed = "2100 frames 10\n2100 key 60 down\n2100 key 60 up\n2100 tick 450\n" +
                                    Screenshot(1) + "2100 wait A grenade thrown\n2100 tick 494\n" + Screenshot(2) +
                                    "2100 tick 520\n2100 key 59 down\n2100 key 59 up\n2100 tick 560\n" +
                                    Screenshot(3) + "2100 wait LoadFX(SOUNDS\\rakexplo.wav)\n2100 frames 4\n" +
                                    Screenshot(4) + "2100 key 60 down\n2100 key 60 up\n" +
                                    "2100 wait The player has the jeep\n2100 frames 18\n" + Screenshot(5);
    // The winning run shoots first at tick 827.
    const std::string bloodFeed = "2100 tick 822\n" + Screenshot(1) + "2100 wait must load (blood)\n2100 frames 6\n" +
                                  Screenshot(2) + "2100 close\n";
    auto thrown = std::async(std::launch::async, PlayEffects, effects, effectsFeed, "headless/effects.lbf",
                             std::initializer_list<const char*>{"aim", "flight", "ahead", "explosion", "jeep"}, shots);
    EffectsPlay hit = PlayEffects(blood, bloodFeed, "headless/walk.lbf", {"fight", "blood"}, shots);
    EffectsPlay play = thrown.get();
    ASSERT_TRUE(WIFEXITED(play.status) && WEXITSTATUS(play.status) == 0) << play.output;
    ASSERT_TRUE(WIFEXITED(hit.status) && WEXITSTATUS(hit.status) == 0) << hit.output;
    ASSERT_EQ(play.pictures.size(), 5u);
    ASSERT_EQ(hit.pictures.size(), 2u);
    auto& p = play.pictures;

    const int flight = Changed(p["aim"], p["flight"], {0.45, 0.02, 0.60, 0.14}, 24);
    EXPECT_GT(flight, 30) << "no grenade above the player's head";
    const int flashes = Changed(p["ahead"], p["explosion"], {0.30, 0.30, 0.70, 0.80}, 40,
                                [](int r, int g, int b) { return r > 200 && g > 150 && b < 150; });
    EXPECT_GT(flashes, 40) << "no explosion ahead";

    auto red = [](int r, int g, int b) { return r >= 100 && g * 20 <= r * 9 && b * 20 <= r * 9; };
    const Area middle{0.20, 0.20, 0.80, 0.85};
    const double before = Share(hit.pictures["fight"], red, middle), after = Share(hit.pictures["blood"], red, middle);
    EXPECT_LT(before, 0.005) << "red before the first shot";
    EXPECT_GT(after, 0.02) << "no blood on the hit";

    // Grass in shadow: grass's hue (green well above red and blue), at half its light or less.
    auto shaded = [](int r, int g, int b) { return g * 20 >= r * 29 && g * 10 >= b * 16 && g >= 40 && g <= 100; };
    const double shadow = Share(p["jeep"], shaded, middle), open = Share(p["aim"], shaded, middle);
    EXPECT_GT(shadow, 0.03) << "no shadow round the jeep";
    EXPECT_GT(shadow, 4 * open) << "the land round the jeep no darker than the meadow";
    EXPECT_LT(Share(p["jeep"], red, middle), 0.001) << "the driver drawn in or above the jeep";
}

// 0 Glide, 1 Direct3D hardware, 2 Direct3D software: the options' renderer.
INSTANTIATE_TEST_SUITE_P(Renderers, WindowedPlay,
                         testing::Values(Renderer{"hardware", "SetOptions(): Use hardware renderer."},
                                         Renderer{"software", "SetOptions(): Use software renderer."},
                                         Renderer{"glide", "Start Glide texturemem"}),
                         NamedByWhat());

}  // namespace
