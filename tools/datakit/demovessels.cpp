#include "datakit/demovessels.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "datakit/framefile.h"
#include "datakit/scriptasm.h"

namespace datakit {

namespace {

// The wooden boat: whoever comes alongside and asks gets aboard. Every half
// second it asks whether the local player sits in it; once he does it says so
// and from then on logs where it is, each second.
const char* kBoatScript = R"(
var kind mine x y z
func startup
  text ""
  num 0
  text "watch"
  num 0.5
  call LUMCallScript
  ret
func EnterVehicle who which
  ref who
  ref which
  call LUMChangeVehicle
  ret
func watch
  num 0
  ref kind
  call LUMPlayerHasVehicle
  text "wBoat"
  ref mine
  call LUMGetDataIndex
  ref kind
  ref mine
  sub
  jz aboard
  text ""
  num 0
  text "watch"
  num 0.5
  call LUMCallScript
  ret
aboard:
  text "The player has the wooden boat "
  ref kind
  call LUMPrintValue
  text ""
  num 0
  text "where"
  call LUMCallScript
  ret
func where
  num -1
  ref x
  ref y
  ref z
  call LUMGetPosition
  text "wooden boat x "
  ref x
  call LUMPrintValue
  text "wooden boat y "
  ref y
  call LUMPrintValue
  text "wooden boat z "
  ref z
  call LUMPrintValue
  text ""
  num 0
  text "where"
  num 1
  call LUMCallScript
  ret
)";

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
// into the water beside the boat, the enter key, and six seconds of full
// throttle out onto the lake.
bool WriteBoatRun(const std::string& dir) {
    std::vector<InputFrame> frames;
    InputFrame rest, aside, wade, enter, sail;
    aside.PlayersAction[0].Yaw = 7;
    wade.PlayersAction[0].Speed = 7;
    enter.PlayersAction[0].Flags = 2;
    sail.PlayersAction[0].Speed = 7;
    frames.insert(frames.end(), 36 * 4, rest);
    frames.insert(frames.end(), 299, aside);
    frames.insert(frames.end(), 84, wade);
    frames.insert(frames.end(), 36, rest);
    frames.insert(frames.end(), 3, enter);
    frames.insert(frames.end(), 72, rest);
    frames.insert(frames.end(), 36 * 6, sail);
    frames.insert(frames.end(), 36 * 600, rest);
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
    return WriteScriptSource(dir + "/LEVEL1/wBoat.scr", kBoatScript) &&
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
