#include "datakit/demovessels.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "datakit/framefile.h"
#include "datakit/ridewatch.h"
#include "datakit/scriptasm.h"

namespace datakit {

namespace {

// The jeep's turret: once the level runs, the jeep it sits on gets a hundred
// bullets more and a full tank.
const char* kJeepTurretScript = R"(
var body fuel
func startup
  text ""
  num 0
  text "fill"
  num 0.5
  call LUMCallScript
  ret
func fill
  num -1
  ref body
  call LUMGetMother
  ref body
  num 1
  num 100
  call LUMSetVehicleStat
  ref body
  num 6
  num 1
  call LUMSetVehicleStat
  ref body
  num 6
  ref fuel
  call LUMReadVehicleStat
  text "jeep filled, fuel "
  ref fuel
  call LUMPrintValue
  ret
)";

// The recorded boat run: four seconds of rest, a side step west along the hills
// to the boat's side of the lake (clear of the way out), forward down the shore
// into the water beside the boat, the enter key, and the crossing: full throttle
// with the helm to starboard until the bow points up the lake, straight on to
// its north end, the throttle reversed to stop short of the shore, and the
// player steps out onto the shore below the pick-up point. Yaw steers (-7 right).
// The boat's floats bob at random, drawn from the game's one random stream, and
// the turn from rest is where they tell most: every other draw in the level (its
// guards, its people, the zeppelin) moves the course the boat settles on. The
// timings below are those of this level as it stands, taken from the middle of
// the range of them that lands below the pick-up point; a change to what else
// in the level draws numbers may need them taken again.
bool WriteBoatRun(const std::string& dir) {
    std::vector<InputFrame> frames;
    auto add = [&frames](int ticks, int speed, int yaw, uint8_t flags = 0) {
        HoldControls(frames, ticks, speed, yaw, flags);
    };
    constexpr uint8_t kChangeVehicle = 2;
    add(36 * 4, 0, 0);
    add(299, 0, 7);  // west along the hills
    add(84, 7, 0);   // wading out beside the boat
    add(36, 0, 0);
    add(3, 0, 0, kChangeVehicle);  // aboard
    add(72, 0, 0);
    add(63, 7, -7);  // full throttle, turning north up the lake
    add(340, 7, 0);  // across to the north end
    add(50, -8, 0);  // astern: it stops off the shore
    add(100, 0, 0);
    add(3, 0, 0, kChangeVehicle);  // out, onto the shore
    add(36 * 600, 0, 0);
    return WriteFrameFile(dir + "/headless/boat.lbf", frames);
}

}  // namespace

bool AddDemoVessels(const std::string& dir, ObjectLibrary& library, std::vector<WorldEntry>& world) {
    ObjEntry marker;  // an empty marker: the world file's boat
    marker.name = "WOODBOAT";
    library.entries.push_back(marker);
    // Moored with its bow to the open water, a little above it: it settles on its floats.
    world.push_back(Facing("WOODBOAT_1", {kDemoBoatX, -14.0f, kDemoBoatZ}, -0.92f));
    std::error_code ec;
    std::filesystem::create_directories(dir + "/LEVEL1", ec);
    std::filesystem::create_directories(dir + "/headless", ec);
    return WriteScriptSource(dir + "/LEVEL1/wBoat.scr", RideWatchScript("wBoat", "wooden boat")) &&
           WriteScriptSource(dir + "/LEVEL1/Car2Tur.scr", kJeepTurretScript) && WriteBoatRun(dir);
}

AIFileRecord DemoZeppelinPost() {
    AIFileRecord r;
    r.mode = "g";
    r.name = "Zeppelin";
    r.ext = "1";
    // High over the lake's far side, facing the shore.
    r.routes = {{-1000.0f, -420.0f, 750.0f}, {-900.0f, -420.0f, 650.0f}};
    return r;
}

}  // namespace datakit
