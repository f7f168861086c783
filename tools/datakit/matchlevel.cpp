#include "datakit/matchlevel.h"

#include <filesystem>
#include <system_error>

#include "datakit/aifiles.h"
#include "datakit/framefile.h"
#include "datakit/missionrecords.h"
#include "datakit/scriptasm.h"
#include "datakit/world.h"

namespace datakit {

namespace {

// The landscape as in the mission, the match rules, and snow falling (its own
// flake: no texture named).
const char* kMatchScript = R"(
func startup
  text "land"
  text "sky"
  num 0
  num 1500
  call LUMSetLandscape
  num 1
  call LUMSetRespawnMode
  num 1
  text ""
  call LUMSetWeatherType
  ret
func PrepareWorld
  num 0.35
  num 0.35
  num 0.4
  call LUMLightMin
  ret
)";

// The jeep's body: a player who uses it beside it gets in, with rounds for the
// barrels (a vehicle takes its rider's).
const char* kJeepScript = R"(
func EnterVehicle who which
  ref who
  num 1
  num 200
  call LUMChangePlayer
  ref who
  ref which
  call LUMChangeVehicle
  ret
)";

// A machine pistol lying in the world: a world item (reborn where it lay after
// it is taken), which a player who walks over it takes, with rounds for it, on
// every machine alike (whoever's player it is; a vehicle takes nothing). It lies
// still: the rules find the items of the world where the world file put them.
const char* kPistolScript = R"(
func startup
  num -1
  num 1
  num 0
  call LUMSetProjectVars
  num -1
  num 8
  num 1
  call LUMSetProjectVars
  num -1
  num 17
  num 4
  call LUMSetProjectVars
  ret
func HitItem body kind nr
  ref kind
  num -2
  add
  jz vehicle
  ref nr
  num -1
  call LUMAddItem
  ref nr
  num 1
  num 120
  call LUMChangePlayer
  ret
vehicle:
  ret
)";

}  // namespace

bool WriteMatchLevel(const std::string& dir, float (*height)(float x, float z)) {
    const std::string level = dir + "/LEVEL" + std::to_string(kMatchLevel);
    std::error_code ec;
    std::filesystem::create_directories(level, ec);
    if (ec) return false;
    auto on = [height](const std::string& name, float x, float z, float halfHeight, float angle = 0.0f) {
        return Facing(name, {x, height(x, z) - halfHeight, z}, angle);
    };
    std::vector<WorldEntry> world;
    // Team A west of the tower, team B east of it, two points each, and a jeep
    // a few steps ahead of every point (a new player looks along +Z).
    for (int i = 0; i < 2; ++i) {
        float z = -300.0f + 100.0f * static_cast<float>(i);
        world.push_back(on("TeamAPos_" + std::to_string(i + 1), 400.0f, z, 20.0f));
        world.push_back(on("TeamBPos_" + std::to_string(i + 1), 800.0f, z, 20.0f));
        world.push_back(on("car_" + std::to_string(2 * i + 1), 400.0f, z + 45.0f, 12.0f));
        world.push_back(on("car_" + std::to_string(2 * i + 2), 800.0f, z + 45.0f, 12.0f));
    }
    // Loose weapons on the way between the teams (the machine pistols can be taken).
    world.push_back(on("kpist", 600.0f, -300.0f, 1.0f, 0.8f));
    world.push_back(on("grenade", 600.0f, -200.0f, 0.8f));
    world.push_back(on("kpist", 600.0f, -100.0f, 1.0f, 2.0f));
    // Buildings and fences: no script, so nothing breaks or moves them.
    world.push_back(on("tower", 620.0f, -460.0f, 160.0f));
    world.push_back(on("hut", 560.0f, -20.0f, 24.0f, 0.3f));
    world.push_back(on("sandbags_1", 680.0f, -160.0f, 20.0f));
    world.push_back(on("pole1_1", 300.0f, -200.0f, 12.0f));
    world.push_back(on("pole2_1", 300.0f, -160.0f, 16.0f));
    world.push_back(on("pole3_1", 300.0f, -120.0f, 20.0f));
    world.push_back(on("lit_40", 600.0f, -250.0f, 90.0f));

    EndBrief brief;
    brief.title = "MEADOW MATCH";
    brief.objectives = 0;
    return WriteWorldFile(level + "/World.DAT", world) && WriteAIFile(level + "/AI.DAT", {}) &&
           WriteScriptSource(level + "/mainscr.scr", kMatchScript) &&
           WriteScriptSource(level + "/rcbody.scr", kJeepScript) &&
           WriteScriptSource(level + "/kpist.scr", kPistolScript) &&
           WriteEndBrf(level + "/endbrf.dat", brief);
}

std::vector<InputFrame> MatchControls(int seed) {
    std::vector<InputFrame> frames;
    auto add = [&frames](int count, int speed, int yaw, int8_t roll, uint8_t flags) {
        InputFrame f;
        f.PlayersAction[0].Speed = speed;
        f.PlayersAction[0].Yaw = yaw;
        f.PlayersAction[0].Roll = roll;
        f.PlayersAction[0].Flags = flags;
        for (int i = 0; i < count; ++i) frames.push_back(f);
    };
    const int steer = seed % 2 == 0 ? 4 : -4;
    const int8_t aim = static_cast<int8_t>(seed % 2 == 0 ? 20 : -20);
    add(36 * 2, 0, 0, 0, 0);          // rest
    add(25, 7, 0, 0, 0);              // forward to the jeep
    for (int i = 0; i < 4; ++i) {     // in: use, a few steps apart
        add(1, 0, 0, 0, 2);
        add(10, 7, 0, 0, 0);
    }
    for (int i = 0; i < 18; ++i) {    // drive, steering, the turret turning and firing
        add(40, 7, steer, aim, 1);
        add(40, 7, 0, 0, 0);
        add(20, 7, -steer, static_cast<int8_t>(-aim), 1);
    }
    add(40, 0, 0, 0, 0);              // stop, out
    add(1, 0, 0, 0, 2);
    add(40, 0, 0, 0, 0);
    for (int i = 0; i < 16; ++i) {    // on foot: turning, side steps and shots
        add(10, 4, seed % 3 - 1, aim, 1);
        add(20, 4, 0, 0, 0);
    }
    // Rest to the end: a match played on these runs 3600 ticks at most.
    if (frames.size() < kMatchControlFrames) add(static_cast<int>(kMatchControlFrames - frames.size()), 0, 0, 0, 0);
    return frames;
}

bool WriteMatchControls(const std::string& dir, int count) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/headless", ec);
    for (int i = 0; i < count; ++i)
        if (!WriteFrameFile(dir + "/headless/match" + std::to_string(i) + ".lbf", MatchControls(i))) return false;
    return true;
}

}  // namespace datakit
