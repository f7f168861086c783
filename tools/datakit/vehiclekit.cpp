#include "datakit/vehiclekit.h"

#include <filesystem>

#include "datakit/animation.h"
#include <set>
#include <stdexcept>

#include "datakit/animation.h"
#include "datakit/effectkit.h"
#include "datakit/framefile.h"
#include "datakit/ridewatch.h"
#include "datakit/scriptasm.h"
#include "datakit/tga.h"
#include "datakit/wavfile.h"

namespace datakit {

namespace {

struct BoxSpec {
    const char* name;
    float hx, hy, hz;
    uint8_t r, g, b;
    bool track;
};

// Half sizes roughly as the parts stand in the vehicles.
const BoxSpec kBoxes[] = {
    // jeep
    {"rcbody", 11, 4, 20, 90, 110, 70, false},
    {"Car2Whe", 3, 3, 1.5f, 30, 30, 30, false},
    {"Car2Tur", 3, 2, 3, 80, 100, 60, false},
    {"Car2Hol", 2, 1, 2, 70, 70, 70, false},
    {"Car2Can", 0.4f, 0.4f, 5, 40, 40, 40, false},
    {"VLight", 0.8f, 0.8f, 0.5f, 250, 250, 200, false},
    // civilian car and truck
    {"Merc", 9, 5, 25, 30, 30, 40, false},
    {"Mwheel", 2.5f, 2.5f, 1, 30, 30, 30, false},
    {"BdyTruck", 14, 12, 40, 80, 90, 60, false},
    {"TWFront", 4, 4, 2, 30, 30, 30, false},
    {"TWBack", 4, 4, 2, 30, 30, 30, false},
    // motorcycle
    {"motobody", 1.5f, 3, 9, 60, 60, 80, false},
    {"mcwhlrg", 3, 3, 0.8f, 30, 30, 30, false},
    {"mcwhsml", 2, 2, 0.8f, 30, 30, 30, false},
    {"mcred", 2, 5, 2, 120, 40, 40, false},
    // tanks
    {"STBody", 18, 6, 30, 80, 90, 60, false},
    {"STBandL", 4, 5, 30, 40, 40, 40, true},
    {"STBandR", 4, 5, 30, 40, 40, 40, true},
    {"STTower", 9, 5, 10, 80, 90, 60, false},
    {"STPipe", 1, 1, 12, 50, 50, 50, false},
    {"tBody", 10, 5, 22, 80, 90, 60, false},
    {"tLeft", 3, 4, 22, 40, 40, 40, true},
    {"tRight", 3, 4, 22, 40, 40, 40, true},
    {"tTurret", 7, 4, 8, 80, 90, 60, false},
    {"tCan", 1, 1, 14, 50, 50, 50, false},
    {"Tankjb", 13, 6, 24, 90, 80, 60, false},
    {"TankLjb", 3, 5, 24, 40, 40, 40, true},
    {"TankHjb", 6, 4, 7, 90, 80, 60, false},
    {"TankPjb", 1, 1, 8, 50, 50, 50, false},
    // trains
    {"train", 12, 20, 60, 40, 40, 50, false},
    {"cwagon", 12, 10, 30, 50, 40, 40, false},
    {"gwagon", 12, 15, 70, 90, 60, 40, false},
    {"trainw", 14, 18, 90, 90, 60, 40, false},
    {"trainl", 14, 18, 90, 90, 60, 40, false},
    {"edoor", 0.5f, 10, 8, 70, 50, 30, false},
    {"trainfe", 1, 4, 4, 50, 50, 50, false},
    {"Artifact", 2, 2, 2, 220, 200, 40, false},
    {"cargo", 5, 5, 5, 120, 100, 60, false},
    // guns
    {"AALegs", 10, 6, 10, 70, 70, 60, false},
    {"AASheld", 6, 4, 6, 70, 80, 60, false},
    {"AABox", 4, 3, 5, 70, 80, 60, false},
    {"AACanon", 0.6f, 0.6f, 15, 40, 40, 40, false},
    {"GGCanon", 1.2f, 1.2f, 20, 40, 40, 40, false},
    {"ZeppG", 5, 3, 5, 70, 70, 80, false},
    {"bunker1", 20, 10, 20, 110, 110, 100, false},
    {"bunkerd", 20, 10, 20, 90, 90, 80, false},
    // vessels: hulls, the carrier's deck, the submarine's propeller and rudders,
    // the wooden boat's rudder and bottom, and the floats they all hang on
    {"hf", 90, 30, 620, 120, 120, 130, false},
    {"hfb", 90, 4, 620, 110, 110, 120, false},
    {"bship", 80, 25, 260, 110, 115, 125, false},
    {"aship", 80, 25, 260, 115, 110, 125, false},
    {"submari", 30, 25, 300, 60, 70, 70, false},
    {"subprop", 4, 4, 1, 140, 120, 60, false},
    {"torpb", 20, 12, 90, 100, 110, 110, false},
    {"wBoat", 12, 5, 25, 140, 95, 50, false},
    {"wBoatR", 0.5f, 4, 3, 120, 80, 40, false},
    {"wboatb", 11, 2, 24, 120, 80, 40, false},
    {"RCWheel", 4, 4, 4, 60, 60, 60, false},
    // zeppelins: the two bodies, the pointer and the hatch
    {"zeppe", 40, 40, 300, 170, 170, 160, false},
    {"zeppov", 40, 40, 300, 160, 160, 150, false},
    {"subrudd", 1, 10, 8, 90, 90, 90, false},
    {"zhatch", 8, 1, 10, 120, 120, 110, false},
};

// The motorcycle's lean: frame k turns the mesh's X by up to 1.5 units each way.
AnimationFile LeanFrames(const ObjEntry& e) {
    AnimationFile file;
    for (int k = 0; k <= 8; ++k) {
        AnimFrame frame;
        float lean = (static_cast<float>(k) - 4.0f) / 4.0f * 1.5f;
        for (ObjVertex v : e.detail) {
            v.x += lean * (-v.y) / 5.0f;
            frame.vertices.push_back(v);
        }
        file.frames.push_back(frame);
    }
    return file;
}

const ObjEntry& Find(const ObjectLibrary& lib, const char* name) {
    for (const ObjEntry& e : lib.entries)
        if (e.name == name) return e;
    throw std::invalid_argument(std::string("vehicle data: no entry ") + name);
}

}  // namespace

ObjEntry MakeAirTrac(int pairs) {
    ObjEntry e;
    e.name = "AirTrac";
    for (int k = 0; k < pairs; ++k) {
        float z = -10.0f * static_cast<float>(k);
        e.detail.push_back({-1, 0, z});
        e.detail.push_back({1, 0, z});
    }
    for (ObjMesh* m : {&e.large, &e.medium, &e.small}) {
        m->faces.clear();
        for (int k = 0; k + 1 < pairs; ++k) {
            ObjFace f;
            uint16_t a = static_cast<uint16_t>(2 * k);
            f.vertices = {a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 3), static_cast<uint16_t>(a + 2)};
            f.flags = kFaceColored | kFaceTwoSided;
            f.red = f.green = f.blue = 225;
            m->faces.push_back(f);
        }
        AutoEdges(*m);
    }
    // A small collision mesh, never used: the trail collides with nothing.
    e.collision = {{-1, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    ObjFace c;
    c.vertices = {0, 1, 2};
    e.detect.faces.push_back(c);
    AutoEdges(e.detect);
    return e;
}

std::vector<ObjEntry> VehicleObjects(uint16_t trackTexture) {
    std::vector<ObjEntry> out;
    for (const BoxSpec& b : kBoxes)
        out.push_back(MakeBox(b.name, b.hx, b.hy, b.hz, b.r, b.g, b.b, b.track ? trackTexture : kNoTexture));
    // The drop shadows, a hand's width beyond the bodies and wheels they lie
    // under, so that they show round a vehicle seen from above and behind.
    const struct {
        const char* name;
        float hx, hz;
    } shadows[] = {{"RCBodSH", 16, 26}, {"MercSH", 13, 31}, {"TruckSH", 18, 46},
                   {"mcsh", 4, 12}, {"STShadow", 25, 36}, {"Tank3sh", 19, 29}};
    for (const auto& s : shadows) out.push_back(MakeShadow(s.name, s.hx, s.hz, false));
    out.push_back(MakeAirTrac());
    return out;
}

std::vector<WpnInfoRow> VehicleWeaponRows() {
    std::vector<WpnInfoRow> rows(3);
    rows[0].name = "vehiclegun";
    rows[0].ammoSpeed = 30.0f;
    rows[0].fireDelay = 0.15f;
    rows[0].damage = 15.0f;
    rows[0].ammoType = "bullet";
    rows[0].weaponLength = 6.0f;
    rows[0].sound = "SOUNDS\\FX\\VTAFFIRE.WAV";
    rows[1].name = "vehiclecannon";
    rows[1].ammoSpeed = 25.0f;
    rows[1].fireDelay = 1.5f;
    rows[1].damage = 150.0f;
    rows[1].ammoType = "shell";
    rows[1].weaponLength = 20.0f;
    rows[1].sound = "SOUNDS\\FX\\VTANFIRE.WAV";
    rows[2].name = "vehicleflame";
    rows[2].ammoSpeed = 5.0f;
    rows[2].fireDelay = 0.05f;
    rows[2].damage = 3.0f;
    rows[2].ammoType = "gas";
    rows[2].weaponLength = 13.0f;
    rows[2].sound = std::nullopt;
    return rows;
}

std::vector<std::string> VehicleSoundFiles() {
    static const char* names[] = {
        "VTANSTAR", "VTAFSTOP", "VTANSTNO", "VTAFENG",  "VTAFENGB", "VTANBAND", "VTAFFUOU", "VTAFFIRE", "VTAFFIOU",
        "VTANEXP",  "VTANCOLB", "VTANCOLS", "VTAFTUR",  "VTANSTOP", "VTANENG",  "VTANENGB", "VTANFUOU", "VTANFIRE",
        "VTANFIOU", "VTANTUR",  "VCASTART", "VCAENGOF", "VCANOST",  "VCARENG",  "VCARENGB", "VCANOFEU", "VCAEXP",
        "VCACOLLB", "VCACOLLS", "VCASLIDE", "VMCSTART", "VMCENGOF", "VCMNOST",  "VMCENG",   "VMCENGB",  "VMCNOFEU",
        "VMCEXP",   "VMCCOLLB", "VMCCOLLS", "VAAEXP",   "VAAMOVE",  "VLOCSTAR", "VLOCSTEA", "VLOCENG",  "VWAGRUN",
        "VLOCEXP",  "VWAGSTA",  "VLOCPIPE", "wmafire",  "vtanfire", "VSMSTART", "VSMSTOP",  "VSMENG",   "VSMWAT",
        "VSMEXP",   "VSMHITGR", "VCRUENG",  "VCRUEXP",  "VTORSTAR", "VTORSTOP", "VTORENG",  "VTORENGB", "VTORWAT",
        "VTORCOLL", "VSUBSTAR", "VSUBENG",  "VSUBWAT",  "VZEPSTAR", "VZEPENGO", "VZEPEXP",
    };
    std::vector<std::string> out;
    for (const char* n : names) out.push_back(std::string("SOUNDS/FX/") + n + ".WAV");
    return out;
}

bool WriteVehicleData(const std::string& dir, const ObjectLibrary& library) {
    TgaImage track = SolidImage(32, 32, 24, 60, 60, 60);
    for (int y = 0; y < 32; y += 4)
        for (int x = 0; x < 32; ++x) SetPixel(track, x, y, 20, 20, 20);
    std::filesystem::create_directories(dir + "/ANM");
    std::filesystem::create_directories(dir + "/24bits");
    if (!WriteTga(dir + "/24bits/" + kTrackTexture, track)) return false;
    if (!WriteAnimationFile(dir + "/ANM/mc.anm", LeanFrames(Find(library, "motobody")))) return false;
    if (!WriteAnimationFile(dir + "/ANM/mcred.anm", LeanFrames(Find(library, "mcred")))) return false;
    WavFormat f;
    std::string samples = Tone(f, 0.2, 180.0, 0.3);
    for (const std::string& name : VehicleSoundFiles()) {
        std::filesystem::path p = dir + "/" + name;
        std::filesystem::create_directories(p.parent_path());
        if (!WriteWav(p.string(), f, samples)) return false;
    }
    return true;
}

namespace {

// The change-vehicle bit of an input frame.
constexpr uint8_t kChangeVehicle = 2;

}  // namespace

// The drive to the pick-up point: the player walks from the start to the jeep
// beside it and gets in, drives north along the east shore, turns west round the
// lake's north end (between the water and the tower's guards), brakes at the
// flag of the pick-up point and gets out. In the jeep Yaw steers (+7 left).
std::vector<InputFrame> JeepDriveFrames() {
    std::vector<InputFrame> frames;
    auto add = [&frames](int ticks, int speed, int yaw, uint8_t flags = 0) {
        HoldControls(frames, ticks, speed, yaw, flags);
    };
    add(36 * 4, 0, 0);            // the level settles
    add(13, 7, 0);                // up the road, level with the jeep
    add(28, 0, -7);               // a step aside, to stand by it
    add(16, 0, 0);
    add(2, 0, 0, kChangeVehicle);  // in
    add(100, 0, 0);               // the engine starts
    add(280, 7, 0);               // north up the road and the east shore
    add(35, 7, 7);                // round to the west above the lake's north-east shore
    add(178, 7, 0);               // west along the north shore
    add(60, -8, 0);               // brakes at the pick-up point's flag
    add(60, 0, 0);
    add(2, 0, 0, kChangeVehicle);  // out
    add(36 * 600, 0, 0);
    return frames;
}

bool WriteDemoJeep(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/GLOBAL", ec);
    std::filesystem::create_directories(dir + "/headless", ec);
    return WriteScriptSource(dir + "/GLOBAL/rcbody.scr", RideWatchScript("rcbody", "jeep")) &&
           WriteFrameFile(dir + "/headless/drive.lbf", JeepDriveFrames());
}

}  // namespace datakit
