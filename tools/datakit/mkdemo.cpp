// Writes the demo data folder the game is played on.
#include <algorithm>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "datakit/aiguards.h"
#include "datakit/composed.h"
#include "datakit/demoland.h"
#include "datakit/demomission.h"
#include "datakit/demopeople.h"
#include "datakit/demoscreens.h"
#include "datakit/demoplane.h"
#include "datakit/demovessels.h"
#include "datakit/peoplekit.h"
#include "datakit/effectkit.h"
#include "datakit/lampkit.h"
#include "datakit/matchlevel.h"
#include "datakit/modelart.h"
#include "datakit/vehiclekit.h"
#include "datakit/landscape.h"
#include "datakit/texcache.h"
#include "datakit/wavfile.h"

namespace {

// The player's skis, weapons and voice.
bool WritePlayerSounds(const std::string& dir, const datakit::WavFormat& f) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/SOUNDS/CHARFX/RED", ec);
    struct Effect {
        const char* name;
        std::string samples;
    };
    const Effect effects[] = {
        {"FX/cskidown.wav", datakit::Noise(f, 0.8, 0.2, 31)},
        {"FX/WknUse.WAV", datakit::Sweep(f, 0.15, 2400.0, 900.0, 0.5)},
        {"FX/WGunFi.WAV", datakit::Noise(f, 0.25, 0.9, 41, 0.2)},
        {"FX/WGunRel.WAV", datakit::Tone(f, 0.08, 1800.0, 0.4)},
        {"FX/WRifRel.WAV", datakit::Tone(f, 0.12, 1300.0, 0.4)},
        {"FX/WMaFire.WAV", datakit::Noise(f, 0.12, 0.8, 43, 0.1)},
        {"FX/WBaFire.WAV", datakit::Noise(f, 0.6, 0.9, 47, 0.5)},
        {"FX/WBaRel.WAV", datakit::Sweep(f, 0.3, 300.0, 700.0, 0.5)},
        {"FX/WFiFire.WAV", datakit::Noise(f, 0.7, 0.5, 53)},
        {"CHARFX/RED/GRDIES1.wav", datakit::Sweep(f, 0.7, 420.0, 120.0, 0.7)},
        {"CHARFX/RED/GRDIES2.wav", datakit::Sweep(f, 0.8, 380.0, 100.0, 0.7)},
        {"CHARFX/RED/GRDIES3.wav", datakit::Sweep(f, 0.6, 460.0, 140.0, 0.7)},
        {"CHARFX/RED/GRHIT1.wav", datakit::Sweep(f, 0.2, 500.0, 300.0, 0.7)},
        {"CHARFX/RED/GRHIT2.wav", datakit::Sweep(f, 0.2, 560.0, 320.0, 0.7)},
        {"CHARFX/RED/GRHIT3.wav", datakit::Sweep(f, 0.2, 440.0, 260.0, 0.7)},
    };
    for (const Effect& e : effects)
        if (!datakit::WriteWav(dir + "/SOUNDS/" + e.name, f, e.samples)) return false;
    return true;
}

// The level's music on the CD, the ambient loop and a few effects.
bool WriteSounds(const std::string& dir) {
    using datakit::WavFormat;
    std::error_code ec;
    std::filesystem::create_directories(dir + "/CDAUDIO", ec);
    std::filesystem::create_directories(dir + "/SOUNDS/FX", ec);

    WavFormat music;
    music.channels = 2;
    music.bits = 16;
    music.rate = 22050;
    WavFormat effect16;
    effect16.bits = 16;
    effect16.rate = 22050;
    WavFormat effect8;  // 8-bit mono at 11025

    return datakit::WriteWav(dir + "/CDAUDIO/track02.wav", music, datakit::MusicTrack(music, 19.2)) &&
           datakit::WriteWav(dir + "/Track2.wav", effect8, datakit::Noise(effect8, 4.0, 0.12, 17)) &&
           datakit::WriteWav(dir + "/SOUNDS/rakexplo.wav", effect16,
                             datakit::Noise(effect16, 1.2, 0.9, 4711, 1.0)) &&
           datakit::WriteWav(dir + "/SOUNDS/FX/fall.wav", effect8, datakit::Sweep(effect8, 0.6, 800.0, 200.0, 0.7)) &&
           datakit::WriteWav(dir + "/SOUNDS/FX/cswim.wav", effect8, datakit::Noise(effect8, 0.5, 0.3, 99, 0.3)) &&
           WritePlayerSounds(dir, effect8);
}

}  // namespace

#include <cmath>

#include "datakit/aiguards.h"
#include "datakit/datakit.h"
#include "datakit/playerkit.h"

namespace {

// The object library's texture list.
constexpr uint16_t kMoon = 0, kGrass = 1, kWater = 2, kCrate = 3, kEffects = 4, kSky = 5;

// The level's land (see demoland.h).
float DemoHeight(float x, float z) { return datakit::DemoLandHeight(x, z); }

datakit::ObjEntry DemoLand() {
    datakit::LandscapeLayout layout;
    layout.name = "land";
    layout.cellsX = layout.cellsZ = 32;
    layout.cellSize = 128.0f;
    layout.originX = layout.originZ = -2048.0f;
    layout.jitter = 0.25f;
    layout.height = DemoHeight;
    layout.texture = kGrass;
    datakit::WaterLayer water;
    water.texture = kWater;
    layout.water.push_back(water);
    return datakit::MakeLandscape(layout);
}

// The object library: the landscape, the people's body, the moon, the ground, a
// crate and a tower, the player's objects, the weather's points and a parachute.
datakit::ObjectLibrary DemoLibrary() {
    datakit::ObjectLibrary library;
    library.textures = {"skymoon.tga", "grass.tga", "water.tga", "crate.tga", datakit::kEffectTexture, "nightsky.tga"};
    library.entries.push_back(DemoLand());
    library.entries.push_back(datakit::MakePersonBody());
    library.entries.push_back(datakit::MakeSunMoon(kMoon));
    library.entries.push_back(datakit::MakeGrid("ground", 8, 128.0f, 0.0f, 90, 120, 60));
    library.entries.push_back(datakit::MakeBox("crate", 16.0f, 16.0f, 16.0f, 255, 255, 255, kCrate));
    library.entries.push_back(datakit::MakeBox("tower", 40.0f, 160.0f, 40.0f, 130, 130, 140));
    // The horizon: a box seen from inside, around the camera, that covers the
    // background of every frame (textured: the Glide back end draws no face
    // without a texture, and its colour buffer is not cleared between frames;
    // black faces: it adds the face colour to the texture's).
    datakit::ObjEntry sky = datakit::MakeBox("sky", 600.0f, 600.0f, 600.0f, 0, 0, 0, kSky);
    for (datakit::ObjMesh* m : {&sky.large, &sky.medium, &sky.small, &sky.detect}) {
        for (datakit::ObjFace& f : m->faces) {
            std::reverse(f.vertices.begin(), f.vertices.end());
            f.edges.clear();
        }
        m->edges.clear();
        datakit::AutoEdges(*m);
    }
    library.entries.push_back(sky);
    for (datakit::ObjEntry& e : datakit::PlayerObjects()) library.entries.push_back(e);
    for (datakit::ObjEntry& e : datakit::EffectObjects(kEffects)) library.entries.push_back(e);
    // The guards' wall of sandbags to hide behind (their line-of-fire ray comes
    // with the player's objects).
    library.entries.push_back(datakit::MakeCover("sandbags", 60.0f, 20.0f, 35.0f));
    // A crate that breaks and a tree that falls (their scripts give the handlers).
    library.entries.push_back(datakit::MakeBox("bcrate", 8.0f, 8.0f, 8.0f, 255, 230, 200, kCrate));
    library.entries.push_back(datakit::MakeBox("tree", 2.5f, 40.0f, 2.5f, 70, 110, 40));
    // A hut by the shore, and a gate on the road by the start.
    library.entries.push_back(datakit::MakeBox("hut", 30.0f, 24.0f, 22.0f, 150, 110, 80));
    library.entries.push_back(datakit::MakeBox("exit", 40.0f, 24.0f, 4.0f, 250, 200, 30));
    // Entries the game looks up by name though the level places none of them:
    // the vehicles it sets on the land and the flag bases of capture the flag
    // ("car" is the jeep's marker, added with the land vehicles, "plane" the
    // biplane's, added with the aircraft).
    for (const char* name : {"truck", "tank", "tank2", "tank3", "plane2", "motorcyc", "strain"})
        library.entries.push_back(datakit::MakeBox(name, 8.0f, 6.0f, 14.0f, 90, 100, 90));
    library.entries.push_back(datakit::MakeBox("flagbase", 6.0f, 1.0f, 6.0f, 200, 40, 40));
    for (datakit::ObjEntry& e : datakit::ExtrasObjects()) library.entries.push_back(e);
    // The fence poles (the briefing's tour hides them) and the flag of the pick-up point.
    library.entries.push_back(datakit::MakeBox("pole1", 1.0f, 12.0f, 1.0f, 120, 90, 60));
    library.entries.push_back(datakit::MakeBox("pole2", 1.0f, 16.0f, 1.0f, 120, 90, 60));
    library.entries.push_back(datakit::MakeBox("pole3", 1.5f, 20.0f, 1.5f, 120, 90, 60));
    library.entries.push_back(datakit::MakeBox("poled", 1.0f, 10.0f, 1.0f, 90, 70, 50));
    library.entries.push_back(datakit::MakeBox("exitflag", 3.0f, 30.0f, 3.0f, 240, 200, 40));
    // The searchable crates by the tower and the radio parts inside.
    for (datakit::ObjEntry& e : datakit::MissionObjects(kCrate)) library.entries.push_back(e);
    return library;
}

// Noise of the classic generator round a colour, for the land and the water.
datakit::TgaImage Speckled(int size, uint8_t r, uint8_t g, uint8_t b, int spread, uint32_t seed) {
    datakit::TgaImage image = datakit::SolidImage(size, size, 24, r, g, b);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            seed = seed * 214013u + 2531011u;
            int d = static_cast<int>((seed >> 16) % static_cast<uint32_t>(2 * spread + 1)) - spread;
            auto c = [d](uint8_t v) { return static_cast<uint8_t>(std::clamp(v + d, 0, 255)); };
            datakit::SetPixel(image, x, y, c(r), c(g), c(b));
        }
    }
    return image;
}

// A wooden crate side: orange boards with dark seams and a dark frame.
datakit::TgaImage CrateSide() {
    datakit::TgaImage image = datakit::SolidImage(32, 32, 24, 230, 150, 60);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            bool frame = x < 3 || y < 3 || x > 28 || y > 28;
            bool seam = y % 8 == 7;
            if (frame) datakit::SetPixel(image, x, y, 90, 55, 20);
            else if (seam) datakit::SetPixel(image, x, y, 150, 95, 35);
        }
    }
    return image;
}

// A pale ring on black, for the rings moving in water leaves.
datakit::TgaImage WaterRing() {
    datakit::TgaImage image = datakit::SolidImage(32, 32, 24, 0, 0, 0);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            float r = std::sqrt((x - 15.5f) * (x - 15.5f) + (y - 15.5f) * (y - 15.5f));
            if (r > 11.0f && r < 14.5f) datakit::SetPixel(image, x, y, 200, 215, 230);
        }
    }
    return image;
}

// The lens flare's five sprites: a soft glow, then rings and discs that fade to
// black at their edge (they are added to the picture).
bool WriteFlares(const std::string& dir) {
    struct Sprite {
        float inner, outer;  // bright between these radii (fractions of the half side)
        uint8_t r, g, b;
    } const kSprites[5] = {{0.0f, 0.15f, 255, 250, 230}, {0.55f, 0.75f, 120, 160, 255}, {0.0f, 0.6f, 160, 255, 160},
                           {0.7f, 0.85f, 255, 200, 120}, {0.0f, 0.9f, 90, 90, 200}};
    for (int k = 0; k < 5; ++k) {
        const Sprite& s = kSprites[k];
        datakit::TgaImage image = datakit::SolidImage(64, 64, 24, 0, 0, 0);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                float dx = (x - 31.5f) / 32.0f, dy = (y - 31.5f) / 32.0f;
                float r = std::sqrt(dx * dx + dy * dy);
                float v = r < s.inner ? 1.0f - (s.inner - r) / std::max(s.inner, 0.01f)
                                      : (r <= s.outer ? 1.0f : std::max(0.0f, 1.0f - (r - s.outer) / 0.15f));
                if (k == 0) v = r <= s.outer ? 1.0f : std::max(0.0f, 1.0f - (r - s.outer) / 0.85f);
                v = std::clamp(v, 0.0f, 1.0f);
                datakit::SetPixel(image, x, y, static_cast<uint8_t>(s.r * v), static_cast<uint8_t>(s.g * v),
                                  static_cast<uint8_t>(s.b * v));
            }
        if (!datakit::WriteTga(dir + "/24bits/flare" + std::to_string(k) + ".tga", image)) return false;
    }
    return true;
}

// The textures: land, water and crate, the water's detail texture (dark noise)
// and the moon (a pale disc on a clear field).
bool WriteTextures(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/24bits", ec);
    datakit::TgaImage noise = datakit::SolidImage(64, 64, 24, 16, 16, 16);
    uint32_t state = 4711;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            state = state * 214013u + 2531011u;
            auto v = static_cast<uint8_t>((state >> 16) & 31);  // added on top: a faint sparkle
            datakit::SetPixel(noise, x, y, v, v, v);
        }
    }
    datakit::TgaImage moon = datakit::SolidImage(64, 64, 32, 0, 0, 0, 0);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            float dx = x - 31.5f, dy = y - 31.5f;
            if (dx * dx + dy * dy < 30.0f * 30.0f) datakit::SetPixel(moon, x, y, 235, 232, 210, 255);
        }
    }
    return datakit::WriteTga(dir + "/24bits/m7brus1.tga", noise) && datakit::WriteTga(dir + "/24bits/skymoon.tga", moon) &&
           datakit::WriteTga(dir + "/24bits/grass.tga", Speckled(64, 90, 140, 60, 16, 17)) &&
           datakit::WriteTga(dir + "/24bits/water.tga", Speckled(64, 20, 60, 160, 10, 99)) &&
           datakit::WriteTga(dir + "/24bits/crate.tga", CrateSide()) &&
           datakit::WriteTga(dir + "/24bits/nightsky.tga", datakit::SolidImage(8, 8, 24, 24, 30, 48)) &&
           datakit::WriteTga(dir + "/24bits/dripp.tga", WaterRing()) &&
           datakit::WriteTga(dir + "/24bits/interfc1.tga", datakit::InventoryIcons()) &&
           datakit::WriteTga(dir + "/24bits/interfc2.tga", datakit::InventorySlotFrame()) && WriteFlares(dir);
}

// The texture cache "24bits\textures.dat" holding every picture of "24bits"
// whose name fits the cache, in name order: the Glide back end never adds to it.
bool WriteDemoTextureCache(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/24bits")) {
        std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.size() <= 12 && name.compare(name.size() - 4, 4, ".tga") == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    datakit::TextureCacheFile file;
    for (const std::string& name : names) {
        datakit::CachedTexture t;
        t.name = name;
        if (!datakit::ReadTga(dir + "/24bits/" + name, &t.image)) return false;
        file.textures.push_back(std::move(t));
    }
    return datakit::WriteTextureCache(dir + "/24bits/textures.dat", file);
}

}  // namespace

// ---- The animated banner: an object of the library and its animation file ----

#include <cmath>

namespace {

// A banner on the library's box shape whose top edge sways in a loop of 8 frames.
datakit::ObjEntry BannerEntry() { return datakit::MakeBox("banner", 20.0f, 40.0f, 2.0f, 170, 40, 40); }

bool WriteBannerAnimation(const std::string& dir, const datakit::ObjEntry& banner) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/ANM", ec);
    datakit::AnimationFile file;
    for (int k = 0; k < 8; ++k) {
        datakit::AnimFrame frame;
        float sway = 6.0f * std::sin(k * 3.14159265f / 4.0f);
        for (datakit::ObjVertex v : banner.detail) {
            if (v.y < 0) v.x += sway;  // the top (Y points down)
            frame.vertices.push_back(v);
        }
        file.frames.push_back(frame);
    }
    return datakit::WriteAnimationFile(dir + "/ANM/banner.anm", file);
}

}  // namespace

// ---- The walkability grid: built by the game's own code ----

#include <sys/wait.h>

namespace {

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs mkaimap (beside this program) on the folder: it builds the grid with the
// game's own code and writes both files, with no window and no box.
bool WriteAIMap(const std::string& dir) {
    std::error_code ec;
    for (const char* name : {"/LEVEL1/AIMap.raw", "/LEVEL1/AIMap_8bit.raw"}) std::filesystem::remove(dir + name, ec);
    std::filesystem::path tool = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "mkaimap";
    std::string command = Quoted(tool.string()) + " " + Quoted(dir) + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return false;
    std::string log;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) log.append(buffer, n);
    int status = ::pclose(pipe);
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
              std::filesystem::exists(dir + "/LEVEL1/AIMap.raw", ec) &&
              std::filesystem::exists(dir + "/LEVEL1/AIMap_8bit.raw", ec);
    if (!ok) std::fprintf(stderr, "%s\nmkaimap failed (status %d)\n", log.c_str(), status);
    return ok;
}

}  // namespace

// ---- The level's scripts ----

namespace {

// The old gate by the start: it stays movable (a script with more than
// "startup" keeps its object's motion), so that the jeep beside it can push it
// aside; it is no way out any more.
const char* kGateScript = R"(
func startup
  ret
func touched other nx ny nz
  ret
)";

// Crates count the hits they take; the instance stays bound, so placed crates
// stay movable, and heavy enough that a person stops at one.
std::string StartCrateScript() {
    return "var hits\n"
           "func startup\n"
           "  num -1\n  num 9\n  num " + std::to_string(datakit::kCrateMass) + "\n  call LUMSetProjectVars\n"
           "  ret\n"
           "func touched other nx ny nz\n"
           "  ref hits\n  ref hits\n  num 1\n  add\n  store\n"
           "  ret\n";
}

// A crate that shots and blasts break, heavier vehicles crush and blasts throw.
const char* kBreakableCrateScript = R"(
func startup
  num -1
  num 11
  num 1
  call LUMSetProjectVars
  num -1
  num 14
  num 1
  call LUMSetProjectVars
  num -1
  num 21
  num 30
  call LUMSetProjectVars
  num -1
  num 9
  num 0.5
  call LUMSetProjectVars
  num -1
  num 10
  num 1
  call LUMSetProjectVars
  ret
)";

// The jeep's barrels fire the machine-gun row of the weapon table (the first
// vehicle row, after the player's ten).
const char* kJeepBarrelScript = R"(
func startup
  num -1
  num 17
  num 10
  call LUMSetProjectVars
  ret
)";

// A tree that heavier vehicles fell; it stands still until then.
const char* kTreeScript = R"(
func startup
  num -1
  num 1
  num 0
  call LUMSetProjectVars
  num -1
  num 2
  num 0
  call LUMSetProjectVars
  num -1
  num 9
  num 50
  call LUMSetProjectVars
  num -1
  num 20
  num 1
  call LUMSetProjectVars
  ret
)";

// A thrown grenade takes the grenade's row of the weapon table, and says it flies.
const char* kGrenadeScript = R"(
func startup
  num -1
  num 17
  num 5
  call LUMSetProjectVars
  text "A grenade thrown "
  num 5
  call LUMPrintValue
  ret
)";

bool WriteScripts(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/LEVEL1", ec);
    std::filesystem::create_directories(dir + "/GLOBAL", ec);
    // The level's own script on the camera: the moon low in the north-east, ahead
    // of the player, the landscape, the light, and the watch over the objectives.
    return datakit::WriteScriptSource(dir + "/LEVEL1/mainscr.scr", datakit::MissionMainScript()) &&
           datakit::WriteMissionScripts(dir) &&
           datakit::WriteScriptSource(dir + "/GLOBAL/crate.scr", StartCrateScript()) &&
           datakit::WriteScriptSource(dir + "/GLOBAL/exit.scr", kGateScript) &&
           datakit::WriteScriptSource(dir + "/GLOBAL/bcrate.scr", kBreakableCrateScript) &&
           datakit::WriteScriptSource(dir + "/GLOBAL/tree.scr", kTreeScript) &&
           datakit::WriteScriptSource(dir + "/GLOBAL/Grenade2.scr", kGrenadeScript) &&
           datakit::WriteScriptSource(dir + "/GLOBAL/Car2Can.scr", kJeepBarrelScript);
}

}  // namespace

// ---- The weapon table ----

namespace {

// One row for each weapon the player carries, by weapon type 0 to 9 in the order
// of the weapon keys. The guards fire the same rows (the road's guards the
// rifle's, the tower's the machine pistol's): those two hit for half what they
// did, and the guards have about half the health, so that the player needs as
// many hits as before while a guard's burst takes him down in seconds rather
// than in one (bench/bench_towerfight measures it).
datakit::WpnInfoTable DemoWeapons() {
    datakit::WpnInfoTable table;
    struct Weapon {
        const char* name;
        float speed, delay, damage;
        const char* ammo;
        float length;
        const char* sound;
    };
    const Weapon weapons[] = {
        {"knife", 0.0f, 0.5f, 35.0f, "bullet", 2.5f, nullptr},
        {"gun", 30.0f, 0.4f, 20.0f, "bullet", 2.0f, "SOUNDS\\FX\\WGunFi.WAV"},
        {"rifle", 40.0f, 0.9f, 22.0f, "bullet", 5.0f, "SOUNDS\\FX\\WGunFi.WAV"},
        {"snipegun", 60.0f, 1.2f, 80.0f, "bullet", 6.0f, "SOUNDS\\FX\\WGunFi.WAV"},
        {"kpist", 30.0f, 0.12f, 6.0f, "bullet", 3.5f, "SOUNDS\\FX\\WMaFire.WAV"},
        {"grenade", 6.0f, 1.0f, 90.0f, "shell", 0.8f, nullptr},
        {"exppack", 4.0f, 0.8f, 150.0f, "shell", 1.0f, nullptr},
        {"bazooka", 20.0f, 1.5f, 120.0f, "shell", 7.0f, "SOUNDS\\FX\\WBaFire.WAV"},
        {"gasweapon", 10.0f, 1.0f, 5.0f, "gas", 5.0f, nullptr},
        {"flamethrower", 5.0f, 0.05f, 3.0f, "gas", 6.0f, "SOUNDS\\FX\\WFiFire.WAV"},
    };
    for (const Weapon& w : weapons) {
        datakit::WpnInfoRow row;
        row.name = w.name;
        row.ammoSpeed = w.speed;
        row.fireDelay = w.delay;
        row.damage = w.damage;
        row.ammoType = w.ammo;
        row.weaponLength = w.length;
        row.sound = w.sound ? std::optional<std::string>(w.sound) : std::nullopt;
        table.rows.push_back(row);
    }
    return table;
}

}  // namespace

// ---- The level's world file ----

namespace {

// The placed objects of the level, resting on the land east of the lake: three
// crates, the tower, the banner, the player's start and a light over the crates.
std::vector<datakit::WorldEntry> DemoWorld() {
    auto on = [](const char* name, float x, float z, float halfHeight, float angle = 0.0f) {
        return datakit::Facing(name, {x, DemoHeight(x, z) - halfHeight, z}, angle);
    };
    std::vector<datakit::WorldEntry> world = {
        on("redstart", 400.0f, -300.0f, 20.0f),
        on("crate_1", 470.0f, -300.0f, 16.0f),
        on("crate_2", 492.0f, -252.0f, 16.0f, 0.4f),  // clear of the jeep beside it
        on("crate_3", 505.0f, -330.0f, 16.0f, 1.1f),
        on("hut", 560.0f, -220.0f, 24.0f, 0.3f),
        on("exit", 400.0f, -180.0f, 24.0f),
        on("banner", 540.0f, -380.0f, 40.0f, -0.6f),
        on("lit_40", 480.0f, -300.0f, 90.0f),
        on("bcrate_1", 440.0f, -360.0f, 8.0f),
        on("tree_1", 360.0f, -380.0f, 40.0f),
        // Loose items beside the start.
        on("kpist", 430.0f, -330.0f, 1.0f, 0.8f),
        on("grenade", 425.0f, -270.0f, 0.8f),
        on("ski", 380.0f, -250.0f, 0.2f, 1.5f),
        // A fence along the shore road.
        on("pole1_1", 300.0f, -200.0f, 12.0f),
        on("pole2_1", 300.0f, -160.0f, 16.0f),
        on("pole3_1", 300.0f, -120.0f, 20.0f),
        on("poled_1", 300.0f, -80.0f, 10.0f, 0.3f),
    };
    // The tower far up the shore with its crates, and the pick-up point at the
    // north end of the lake.
    for (datakit::WorldEntry& e : datakit::MissionWorld(DemoHeight)) world.push_back(e);
    // The gate and the crates stand on the land's own faces, along their slope,
    // as the movable things they are come to rest there.
    const datakit::ObjEntry land = DemoLand();
    for (datakit::WorldEntry& e : world) {
        std::string base = e.name.substr(0, e.name.find('_'));
        if (base != "exit" && base != "crate" && base != "bcrate" && base != "rcrate") continue;
        float ground = 0.0f;
        datakit::ObjVertex up;
        if (!datakit::LandSurfaceAt(land, e.translation.x, e.translation.z, &ground, &up)) continue;
        datakit::SetOnLand(e, DemoHeight(e.translation.x, e.translation.z) - e.translation.y, ground, up);
    }
    return world;
}

}  // namespace

// ---- The AI tables ----

namespace {

struct Tuning {
    const char* armor;
    int32_t health;
    const char* fireDelay;
};

constexpr Tuning kPerson = {"None", 100, "1.5"};
constexpr Tuning kGuard = {"None", 54, "1.5"};  // the road's and the tower's soldiers
constexpr Tuning kElite = {"LIGHT", 150, "1.0"};
constexpr Tuning kAnimal = {"None", 60, "1.0"};
constexpr Tuning kLight = {"LIGHT", 300, "2.0"};
constexpr Tuning kHeavy = {"HEAVY", 1000, "3.0"};
constexpr Tuning kGun = {"HEAVY", 400, "2.0"};
constexpr Tuning kPoint = {"None", 100, "1.0"};

struct Row {
    const char* name;
    Tuning tuning;
};

// One row per base name of the AI file's records, then one "my_" row per actor
// type for every actor the factory makes.
const Row kAIRows[] = {
    {"sciman", kPerson},   {"Officer1", kPerson},  {"prof1", kPerson},     {"radioman", kPerson},
    {"prisoner", kPerson}, {"BGuard", kPerson},    {"sailor", kPerson},    {"gasGuard", kPerson},
    {"oldman", kPerson},   {"stromb", kPerson},    {"wolf", kAnimal},      {"spider", kAnimal},
    {"vakt1", kGuard},     {"vakt2", kGuard},     {"vakt3", kPerson},     {"vakt4", kPerson},
    {"tsar", kPerson},     {"traitor", kPerson},   {"civil", kPerson},     {"newcivil", kPerson},
    {"svetlana", kPerson}, {"vakt6", kPerson},     {"eguard", kElite},     {"scient", kPerson},
    {"dog1", kAnimal},     {"hyena", kAnimal},     {"Priest", kPerson},    {"Truck", kLight},
    {"Car", kLight},       {"Tank", kHeavy},       {"Tank2", kHeavy},      {"Plane", kLight},
    {"Plane2", kLight},    {"AAGun3", kGun},       {"BunkerS", kGun},      {"BunkerG", kGun},
    {"GGGun", kGun},       {"Submarin", kHeavy},   {"Zeppelin", kHeavy},   {"Zeppelip", kHeavy},
    {"ZeppeGun", kGun},    {"mercedes", kLight},   {"target", kPoint},     {"train1", kHeavy},
    {"trains", kHeavy},    {"batlship", kHeavy},   {"batlshia", kHeavy},   {"batlshig", kHeavy},

    {"my_plane", kLight},       {"my_car", kLight},          {"my_tank", kHeavy},       {"my_heli", kLight},
    {"my_red", kPerson},        {"my_officer", kPerson},     {"my_vakt1", kPerson},     {"my_VAKT2", kPerson},
    {"my_TRUCK", kLight},       {"my_DOG", kAnimal},         {"my_OLDFOOL", kPerson},   {"my_STROMB", kPerson},
    {"my_PRIEST", kPerson},     {"my_MERCEDES", kLight},     {"my_WOLF", kAnimal},      {"my_SPIDER", kAnimal},
    {"my_SCIMAN", kPerson},     {"my_AIBIRD", kAnimal},      {"my_TRAIN", kHeavy},      {"my_TRAILER", kLight},
    {"my_AAGUN3", kGun},        {"my_WOODBOAT", kLight},     {"my_GASGUARD", kPerson},  {"my_PLANEGUN", kGun},
    {"my_SUBMARINE", kHeavy},   {"my_ZEPPELIN", kHeavy},     {"my_TARGET", kPoint},     {"my_ACCARRIER", kHeavy},
    {"my_BATTLESHIP", kHeavy},  {"my_STRAIN", kHeavy},       {"my_TANK2", kHeavy},      {"my_CAR", kLight},
    {"my_TRAITOR", kPerson},    {"my_PRISONER", kPerson},    {"my_SAILOR", kPerson},    {"my_SCIENTIST", kPerson},
    {"my_CIVIL", kPerson},      {"my_GOGGLES", kPerson},     {"my_ELITEGUARD", kElite}, {"my_TANK3", kHeavy},
    {"my_PLANE2", kLight},      {"my_GGGUN", kGun},          {"my_TSAR", kPerson},      {"my_VAKT3", kPerson},
    {"my_VAKT4", kPerson},      {"my_MOTORCYCLE", kLight},   {"my_HYENA", kAnimal},     {"my_TORPBOAT", kHeavy},
    {"my_BUNKERS", kGun},       {"my_BUNKERL", kGun},        {"my_DRMEYER", kPerson},   {"my_BATTLESHIPA", kHeavy},
    {"my_BATTLESHIPG", kHeavy}, {"my_ZEPPELINP", kHeavy},    {"my_ZEPPEGUN", kGun},     {"my_NEWCIVIL", kPerson},
    {"my_SVETLANA", kPerson},
};

// The table of every run, and the level's AI file (its guards come later).
bool WriteAITables(const std::string& dir) {
    datakit::AIInfoTable table;
    for (const Row& r : kAIRows) {
        datakit::AIInfoRow row;
        row.name = r.name;
        row.armor = r.tuning.armor;
        row.health = r.tuning.health;
        row.fireDelay = r.tuning.fireDelay;
        table.rows.push_back(row);
    }
    return datakit::WriteAIInfo(dir + "/aiinfo.dat", table) && datakit::WriteAIFile(dir + "/LEVEL1/AI.DAT", {});
}

}  // namespace

// ---- The mission's end, the loading screen and the self-playing run ----

#include "datakit/briefing.h"
#include "datakit/framefile.h"
#include "datakit/menuscript.h"
#include "datakit/missionrecords.h"

namespace {

// The end-of-mission report, in every language column.
bool WriteEndText(const std::string& dir) {
    datakit::EndBrief brief;
    brief.title = "OPERATION LAKESIDE";
    brief.objectives = 3;
    brief.objectiveNames = {"Reach the tower unseen", "Search the crates for the radio parts",
                            "Signal for pick-up at the north end of the lake"};
    return datakit::WriteEndBrf(dir + "/LEVEL1/endbrf.dat", brief, datakit::kDemoLanguages);
}

// The headless runs: the lobby's recorded winning run and the one that dies
// (both rest at the end while the end screens run), and the event feed that
// turns the briefing's pages, ends its tour, takes a screenshot, opens the
// in-game menu once and leaves the end screen.
bool WriteHeadlessRun(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/headless", ec);
    if (!datakit::WriteFrameFile(dir + "/headless/walk.lbf", datakit::WinningRun()) ||
        !datakit::WriteFrameFile(dir + "/headless/die.lbf", datakit::DyingRun()) ||
        !datakit::WriteFrameFile(dir + "/headless/hand.lbf", datakit::LiveLikeRun()))
        return false;
    // The menus: at start, play level 1; in the level, resume.
    datakit::MenuStep start, resume;
    start.fields = {{"Level", "1"}};
    if (!datakit::WriteMenuScript(dir + "/headless/menu.txt", {start, resume})) return false;
    // Each step waits for the game to get where it acts, then keeps its time.
    const char* feed =
        "0 wait Start Pre Briefing\n"          // the introduction's pages
        "200 key 57 down\n300 key 57 up\n"
        "500 key 57 down\n600 key 57 up\n"
        "600 wait InitBriefing\n"              // the tour ends
        "1000 key 1 down\n1100 key 1 up\n"
        // Play has started: a screenshot once the display has faded in, then the
        // in-game menu, answered by the menu script (the replay runs faster than
        // real time).
        "1100 wait TotalLoadTime=\n"
        "1200 key 88 down\n1300 key 88 up\n"
        "1400 key 1 down\n1500 key 1 up\n"
        "1100 wait Got EndGameStatus\n"  // the end screen (success or failure) is left,
        "1600 key 1 down\n1700 key 1 up\n"  // once it shows
        "3600 key 1 down\n3700 key 1 up\n"
        "35000 close\n";  // a run that went astray after the success screen ends all the same
    FILE* f = std::fopen((dir + "/headless/feed.txt").c_str(), "wb");
    if (!f) return false;
    bool ok = std::fputs(feed, f) >= 0;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdemo <folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The save games' thumbnails go to MENU.
    if (!ec) std::filesystem::create_directories(dir + "/MENU", ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    if (!WriteSounds(dir)) {
        std::fprintf(stderr, "%s: cannot write the sounds\n", dir.c_str());
        return 1;
    }
    datakit::ObjectLibrary library = DemoLibrary();
    for (datakit::ObjEntry& e : datakit::DemoPeopleObjects()) library.entries.push_back(e);  // people and animals
    library.entries.push_back(BannerEntry());
    if (!WriteBannerAnimation(dir, library.entries.back())) {
        std::perror((dir + "/ANM/banner.anm").c_str());
        return 1;
    }
    // The land vehicles: their objects, the ribbon of the trails, the track
    // texture, their sounds and barrel rows, and a drivable jeep beside the start.
    uint16_t trackTexture = static_cast<uint16_t>(library.textures.size());
    library.textures.push_back(datakit::kTrackTexture);
    for (datakit::ObjEntry& e : datakit::VehicleObjects(trackTexture)) library.entries.push_back(e);
    datakit::ObjEntry jeepMarker;  // an empty marker: the world file's jeep
    jeepMarker.name = "car";
    library.entries.push_back(jeepMarker);
    if (!datakit::WriteVehicleData(dir, library) || !datakit::WriteDemoJeep(dir)) {
        std::fprintf(stderr, "%s: cannot write the vehicles' data\n", dir.c_str());
        return 1;
    }
    datakit::WpnInfoTable weapons = DemoWeapons();
    for (const datakit::WpnInfoRow& row : datakit::VehicleWeaponRows()) weapons.rows.push_back(row);
    std::vector<datakit::WorldEntry> world = DemoWorld();
    world.push_back(datakit::Facing("car_1", {450.0f, DemoHeight(450.0f, -240.0f) - 12.0f, -240.0f}, 0.0f));
    // A lamp on the gate shining down the road to the start.
    if (!datakit::AddLamp(dir, library, world, {400.0f, DemoHeight(400.0f, -180.0f) - 50.0f, -180.0f}, 3.14159265f)) {
        std::fprintf(stderr, "%s: cannot write the lamp's script\n", dir.c_str());
        return 1;
    }
    if (!datakit::AddDemoVessels(dir, library, world)) {  // the boat on the lake, its script and its run
        std::fprintf(stderr, "%s: cannot write the boat\n", dir.c_str());
        return 1;
    }
    // The biplane on the meadow, its parts, its script and its flight.
    for (datakit::ObjEntry& e : datakit::PlaneObjects()) library.entries.push_back(e);
    world.push_back(datakit::DemoPlane(DemoHeight));
    if (!datakit::WriteDemoPlane(dir)) {
        std::fprintf(stderr, "%s: cannot write the aircraft\n", dir.c_str());
        return 1;
    }

    for (const datakit::ObjEntry& e : library.entries) {
        if (e.name != "chock") continue;
        if (!datakit::WriteEffectData(dir, e)) {
            std::fprintf(stderr, "%s: cannot write the effects' data\n", dir.c_str());
            return 1;
        }
    }
    datakit::ShapeComposedModels(library);  // the parts of the vehicles meet where they hang
    datakit::TextureModels(library);        // every drawn model gets its pictures
    if (!datakit::WriteObjectLibrary(dir + "/objects.dat", library)) {
        std::perror((dir + "/objects.dat").c_str());
        return 1;
    }
    if (!datakit::WritePlayerAnimations(dir, library)) {
        std::fprintf(stderr, "%s: cannot write the player's animations\n", dir.c_str());
        return 1;
    }
    datakit::WriteWpnInfo(dir + "/WpnInfo.dat", weapons);
    if (!WriteTextures(dir) || !datakit::WriteModelPictures(dir)) {
        std::fprintf(stderr, "%s: cannot write the textures\n", dir.c_str());
        return 1;
    }
    // The key file: the lobby's bindings, written out in full so that a player can edit them.
    if (!datakit::WriteKeyConf(dir + "/keyconf.dat", datakit::DefaultKeyBindings())) {
        std::perror((dir + "/keyconf.dat").c_str());
        return 1;
    }
    // The level's folder: the game writes its water cache there on the first run.
    std::filesystem::create_directories(dir + "/LEVEL1", ec);
    if (!WriteScripts(dir)) {
        std::fprintf(stderr, "%s: cannot write the scripts\n", dir.c_str());
        return 1;
    }
    if (!datakit::WriteWorldFile(dir + "/LEVEL1/World.DAT", world)) {
        std::perror((dir + "/LEVEL1/World.DAT").c_str());
        return 1;
    }
    if (!WriteAITables(dir)) {
        std::fprintf(stderr, "%s: cannot write the AI tables\n", dir.c_str());
        return 1;
    }
    // People and animals: a civilian and a dog in the AI file, a bird over the lake.
    {
        // The world as above (with the jeep), and these.
        world.push_back(datakit::Facing("AIBIRD", {300.0f, DemoHeight(300.0f, -300.0f) - 250.0f, -300.0f}, 0.0f));
        // Sandbags beside the guard post, to hide behind (clear of him: a body
        // that stands inside an object sinks through the land).
        world.push_back(datakit::Facing("sandbags_1", {650.0f, DemoHeight(650.0f, 60.0f) - 20.0f, 60.0f}, 0.0f));
        // Two soldiers: one patrols round the hut and the tower, one holds a post
        // up the road, facing the way the player comes; both far enough off that
        // they notice him late. Each has its own script ("vakt1.1" the patrol,
        // "vakt1.2" the post), which logs its number.
        auto at = [](float x, float z) { return datakit::ObjVertex{x, DemoHeight(x, z) - 15.0f, z}; };
        std::vector<datakit::AIFileRecord> ai = datakit::DemoPeopleAI(DemoHeight);
        for (datakit::AIFileRecord& r :
             datakit::GuardRecords("vakt1", {at(700.0f, -140.0f), at(700.0f, -560.0f), at(880.0f, -560.0f),
                                            at(880.0f, -140.0f)},
                                   at(540.0f, 60.0f), at(533.0f, 40.0f)))
            ai.push_back(r);
        for (datakit::AIFileRecord& r : datakit::MissionGuards(DemoHeight)) ai.push_back(r);  // the tower's guards
        ai.push_back(datakit::DemoZeppelinPost());  // a zeppelin on guard over the lake
        if (!datakit::WritePeopleData(dir, library) || !datakit::WriteWorldFile(dir + "/LEVEL1/World.DAT", world) ||
            !datakit::WriteAIFile(dir + "/LEVEL1/AI.DAT", ai) ||
            !datakit::WriteScriptSource(dir + "/LEVEL1/vakt1.1", datakit::GuardScriptSource(1)) ||
            !datakit::WriteScriptSource(dir + "/LEVEL1/vakt1.2", datakit::GuardScriptSource(2)) ||
            !datakit::WriteScriptSource(dir + "/GLOBAL/rifle1.scr", datakit::WeaponRowScriptSource(2))) {
            std::fprintf(stderr, "%s: cannot write the people\n", dir.c_str());
            return 1;
        }
    }
    if (!WriteAIMap(dir)) return 1;
    if (!WriteEndText(dir) || !datakit::WriteLoadingPictures(dir + "/24bits") || !WriteHeadlessRun(dir)) {
        std::fprintf(stderr, "%s: cannot write the end text, the loading screen or the headless run\n", dir.c_str());
        return 1;
    }
    if (!datakit::WriteDemoScreens(dir)) {
        std::fprintf(stderr, "%s: cannot write the display's pictures, the dialogue, the mission text or the briefing\n",
                     dir.c_str());
        return 1;
    }
    if (!datakit::WriteExtrasData(dir, datakit::MakeParachute())) {
        std::fprintf(stderr, "%s: cannot write the parachute's animation or the weather's pictures\n", dir.c_str());
        return 1;
    }
    if (!datakit::WriteMatchLevel(dir, DemoHeight) || !datakit::WriteMatchControls(dir, 5)) {
        std::fprintf(stderr, "%s: cannot write the match level\n", dir.c_str());
        return 1;
    }
    if (!WriteDemoTextureCache(dir)) {
        std::fprintf(stderr, "%s: cannot write the texture cache\n", dir.c_str());
        return 1;
    }
    // The landscape's pictures fill most of the screen in play, the briefing's
    // and the loading screen's tiles all of it before.
    std::vector<std::string> filling = {"grass.tga", "water.tga", "m7brus1.tga", "nightsky.tga"};
    for (int k = 0; k < 6; ++k)
        for (const char* tiles : {"pb1m", "load"}) filling.push_back(tiles + std::to_string(k) + ".tga");
    // The lake: the water see-through over the ground.
    const double waterAlpha = (255 - datakit::WaterLayer{}.transparency) / 255.0;
    if (!datakit::WriteSoftwarePictures(dir, filling, {{"water.tga", "grass.tga", waterAlpha}})) {
        std::fprintf(stderr, "%s: cannot write the software renderer's pictures\n", dir.c_str());
        return 1;
    }
    std::printf("demo data written to %s\n", dir.c_str());
    return 0;
}
