#include "datakit/demoplane.h"

#include <filesystem>
#include <system_error>

#include "datakit/effectkit.h"
#include "datakit/framefile.h"
#include "datakit/ridewatch.h"
#include "datakit/scriptasm.h"

namespace datakit {

namespace {

struct Part {
    const char* name;
    float hx, hy, hz;
    uint8_t r, g, b;
};

// Half sizes as the parts stand on the biplane.
const Part kParts[] = {
    {"kropp", 4, 4, 30, 150, 140, 90},     {"Se5Prop", 8, 8, 0.3f, 90, 70, 50},
    {"Se5BFla", 0.3f, 5, 4, 150, 140, 90}, {"Se5LFlp", 18, 0.4f, 6, 150, 140, 90},
    {"Se5RFlp", 18, 0.4f, 6, 150, 140, 90}, {"Se5Flps", 9, 0.3f, 3, 150, 140, 90}, {"Se5Whee", 2, 2, 0.6f, 30, 30, 30},
};

}  // namespace

std::vector<ObjEntry> PlaneObjects() {
    std::vector<ObjEntry> out;
    for (const Part& p : kParts) out.push_back(MakeBox(p.name, p.hx, p.hy, p.hz, p.r, p.g, p.b));
    out.push_back(MakeShadow("PlaneSh", 20, 30, false));
    ObjEntry marker;
    marker.name = "plane";
    out.push_back(marker);
    return out;
}

WorldEntry DemoPlane(float (*height)(float x, float z)) {
    return Facing("plane_1", {kDemoPlaneX, height(kDemoPlaneX, kDemoPlaneZ) - 16.0f, kDemoPlaneZ}, 0.0f);
}

// The recorded flight: four seconds of rest, a side step west and a long way
// back south to the plane's right wing, the enter key, and then the flight:
// full throttle up the strip to the north, after five seconds the stick pulled
// back for four (the plane lifts off and climbs past the start), level again,
// the throttle closed, and the plane glides down onto the land east of the
// lake. The stick stays centred and the rudder unused all the way: the plane
// flies level.
std::vector<InputFrame> PlaneFlightFrames() {
    std::vector<InputFrame> frames;
    auto add = [&frames](int ticks, int speed, int8_t pitch = 0, int yaw = 0, uint8_t flags = 0) {
        HoldControls(frames, ticks, speed, yaw, flags, pitch);
    };
    add(36 * 4, 0);
    add(70, 0, 0, 7);    // west along the hills
    add(276, -8);        // back south to the plane's right wing
    add(2, 0, 0, 0, 2);  // in
    add(100, 0);         // the engine starts
    add(200, 7);         // full throttle
    add(100, 7, -127);   // the stick back: up and away
    add(60, 0);          // level, the throttle held
    add(128, -8);        // the throttle closed
    add(70, 0);
    add(40, 0, -127);    // the stick back as the land comes up: down gently
    add(36 * 600, 0);
    return frames;
}

bool WriteDemoPlane(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/LEVEL1", ec);
    std::filesystem::create_directories(dir + "/headless", ec);
    return WriteScriptSource(dir + "/LEVEL1/kropp.scr", RideWatchScript("kropp", "biplane", true)) &&
           WriteFrameFile(dir + "/headless/fly.lbf", PlaneFlightFrames());
}

}  // namespace datakit
