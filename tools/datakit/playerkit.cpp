#include "datakit/playerkit.h"

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "datakit/effectkit.h"
#include "datakit/extraskit.h"

namespace datakit {

namespace {

// A box with no collision mesh: a part that never collides by itself.
ObjEntry Ghost(const std::string& name, float hx, float hy, float hz, uint8_t r, uint8_t g, uint8_t b) {
    ObjEntry e = MakeBox(name, hx, hy, hz, r, g, b);
    e.collision.clear();
    e.detect = ObjMesh{};
    return e;
}

// A box whose corners are moved: the legs hang below their origin, the torso
// stands on it.
ObjEntry Shifted(ObjEntry e, float dy) {
    for (ObjVertex& v : e.detail) v.y += dy;
    return e;
}

const ObjEntry& Find(const ObjectLibrary& library, const std::string& name) {
    for (const ObjEntry& e : library.entries)
        if (e.name == name) return e;
    throw std::invalid_argument("the library has no entry " + name);
}

constexpr float kPi = 3.14159265f;

// Legs: the lower corners swing back and forth; the torso sits on the hip.
AnimationFile LegsFile(const ObjEntry& legs) {
    AnimationFile file;
    for (int k = 0; k < kRedAnimationFrames; ++k) {
        AnimFrame frame;
        float swing = 3.0f * std::sin(k * 0.35f);
        for (ObjVertex v : legs.detail) {
            if (v.y > 10.0f) v.z += (v.x < 0 ? swing : -swing);
            frame.vertices.push_back(v);
        }
        AnimSystem torso;
        torso.anchor = {0.0f, -0.5f * std::fabs(std::sin(k * 0.35f)), 0.0f};
        frame.systems.push_back(torso);
        file.frames.push_back(frame);
    }
    return file;
}

// Torso: a lean that follows the frame; the item holder at the right shoulder.
AnimationFile TorsoFile(const ObjEntry& torso) {
    AnimationFile file;
    for (int k = 0; k < kRedAnimationFrames; ++k) {
        AnimFrame frame;
        float lean = 1.5f * std::sin(k * 0.21f);
        for (ObjVertex v : torso.detail) {
            if (v.y < -6.0f) v.z += lean;
            frame.vertices.push_back(v);
        }
        AnimSystem hand;
        hand.anchor = {3.0f, -9.0f, 2.0f + 0.5f * lean};
        frame.systems.push_back(hand);
        file.frames.push_back(frame);
    }
    return file;
}

// The machine pistol's arms (the fifth of the eleven weapons' files).
constexpr int kMachinePistolArms = 4;

// With the machine pistol in hand the crosshair sits 20 of 240 screen lines
// below the middle (at the projection plane of 260). A shot hits a person where
// his body is, the walking tetrahedron under the lower half of his figure: the
// weapon points from its muzzle (the shot's offset along the model) to the
// middle of that body when the crosshair covers the middle of his figure 15 m
// (270 units) ahead, 9 units above it.
ObjVertex MachinePistolAim(ObjVertex anchor) {
    const float range = 270.0f, drop = 20.0f / 260.0f, figureOverBody = 9.0f;
    ObjVertex muzzle{anchor.x - 0.1f, anchor.y - 0.4f, anchor.z + 5.0f};
    ObjVertex d{-muzzle.x, range * drop + figureOverBody - muzzle.y, range - muzzle.z};
    float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / n, d.y / n, d.z / n};
}

// The up axis (Y, down the screen) square to a forward axis.
ObjVertex UpOf(ObjVertex f) {
    ObjVertex u{-f.y * f.x, 1.0f - f.y * f.y, -f.y * f.z};
    float n = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    return {u.x / n, u.y / n, u.z / n};
}

// Arms: the weapon model low and to the right before the eye, and the eye
// itself (the second system, where the view hangs) at the view holder's origin.
// A walk bobs, a shot kicks back, a use lowers the weapon and brings it up again.
AnimationFile ArmsFile(int weapon, char kind) {
    AnimationFile file;
    int frames = kind == 'F' ? 6 : 8;
    for (int k = 0; k < frames; ++k) {
        float t = static_cast<float>(k) / static_cast<float>(frames);
        AnimFrame frame;
        AnimSystem model, eye;
        float x = 1.2f + 0.05f * weapon, y = 1.6f, z = 3.5f;
        if (kind == 'W') y += 0.15f * std::sin(2.0f * kPi * t);
        if (kind == 'F') z -= 0.6f * (1.0f - t);
        if (kind == 'U') y += 2.5f * std::sin(kPi * t);
        model.anchor = {x, y, z};
        if (weapon == kMachinePistolArms) model.forward = MachinePistolAim(model.anchor), model.up = UpOf(model.forward);
        eye.anchor = {0.0f, 0.0f, 0.0f};
        frame.systems = {model, eye};
        file.frames.push_back(frame);
    }
    return file;
}

// A weapon model's own fire animation: its corners pushed back and up.
AnimationFile KickFile(const ObjEntry& weapon) {
    AnimationFile file;
    for (int k = 0; k < 6; ++k) {
        float kick = 0.4f * (1.0f - k / 6.0f);
        AnimFrame frame;
        for (ObjVertex v : weapon.detail) {
            v.z -= kick;
            if (v.z > 0) v.y -= 0.5f * kick;
            frame.vertices.push_back(v);
        }
        file.frames.push_back(frame);
    }
    return file;
}

// Colour of icon n: a walk round the colour wheel.
void IconColour(int n, uint8_t* r, uint8_t* g, uint8_t* b) {
    float h = std::fmod(n * 0.618034f, 1.0f) * 6.0f;
    float x = 1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f);
    float rgb[3] = {0, 0, 0};
    int sector = static_cast<int>(h);
    const int order[6][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}, {0, 2, 1}};
    rgb[order[sector][0]] = 1.0f;
    rgb[order[sector][1]] = x;
    *r = static_cast<uint8_t>(60 + 195 * rgb[0]);
    *g = static_cast<uint8_t>(60 + 195 * rgb[1]);
    *b = static_cast<uint8_t>(60 + 195 * rgb[2]);
}

}  // namespace

std::vector<ObjEntry> PlayerObjects() {
    std::vector<ObjEntry> entries;
    entries.push_back(Shifted(Ghost("redlower", 3.0f, 9.5f, 2.0f, 70, 80, 60), 9.5f));    // y 0 to 19
    entries.push_back(Shifted(Ghost("redupper", 4.0f, 7.0f, 2.5f, 120, 40, 40), -7.0f));  // y -14 to 0
    entries.push_back(Ghost("red", 0.5f, 0.5f, 0.5f, 200, 200, 200));
    entries.push_back(Ghost("ski", 0.6f, 0.2f, 9.0f, 220, 220, 60));
    entries.push_back(MakeShadow("manSH", 5.0f, 4.0f, true));
    ObjEntry ring;  // one square face: the water ring's four corners
    ring.name = "blood";
    ring.detail = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    ObjFace face;
    face.vertices = {0, 1, 2, 3};
    face.red = face.green = face.blue = 255;
    face.flags = kFaceColored | kFaceTwoSided;
    for (ObjMesh* m : {&ring.large, &ring.medium, &ring.small}) {
        m->faces.push_back(face);
        AutoEdges(*m);
    }
    entries.push_back(ring);
    entries.push_back(Ghost("gasmask", 2.0f, 2.0f, 1.0f, 60, 70, 60));
    entries.push_back(Ghost("ExpPack", 1.5f, 1.0f, 2.5f, 150, 110, 40));
    entries.push_back(MakeBox("ExpPack2", 1.5f, 1.0f, 2.5f, 150, 110, 40));
    // The ray is a small box: a long one would stick out past its target and
    // behind the one who looks, and meet what stands there.
    entries.push_back(MakeBox("lof", 0.5f, 0.5f, 0.5f, 255, 0, 255));
    struct Weapon {
        const char* name;
        float hx, hy, hz;
        uint8_t r, g, b;
    };
    const Weapon weapons[] = {
        {"knife", 0.3f, 0.3f, 2.5f, 200, 200, 210},  {"gun", 0.4f, 1.0f, 2.0f, 60, 60, 70},
        {"rifle1", 0.4f, 0.8f, 5.0f, 110, 70, 40},   {"SnipeGun", 0.4f, 0.9f, 6.0f, 50, 80, 50},
        {"kpist", 0.5f, 1.0f, 3.5f, 40, 40, 40},     {"grenade", 0.8f, 0.8f, 0.8f, 70, 90, 50},
        {"Detonat", 1.0f, 1.2f, 0.8f, 160, 30, 30},  {"Bazooka", 1.0f, 1.0f, 7.0f, 80, 100, 60},
        {"gasw", 0.8f, 1.2f, 5.0f, 90, 140, 90},     {"flamew", 1.0f, 1.2f, 6.0f, 140, 90, 40},
    };
    for (const Weapon& w : weapons) entries.push_back(MakeBox(w.name, w.hx, w.hy, w.hz, w.r, w.g, w.b));
    // The people's animations know one weapon more than the player's hands.
    entries.push_back(MakeBox("sword", 0.3f, 0.4f, 4.0f, 190, 190, 200));
    entries.push_back(MakeFootprint());
    return entries;
}

std::vector<NamedAnimation> PlayerAnimations(const ObjectLibrary& library) {
    std::vector<NamedAnimation> files;
    files.push_back({"ANM/redlower.anm", LegsFile(Find(library, "redlower"))});
    files.push_back({"ANM/redupper.anm", TorsoFile(Find(library, "redupper"))});
    const char* prefixes[] = {"Kni", "Gun", "Sho", "Sni", "Mgu", "Gre", "Det", "Baz", "Gas", "Fla", "Exp"};
    for (int w = 0; w < 11; ++w) {
        for (char kind : {'W', 'F', 'U'}) {
            std::string prefix = prefixes[w];
            if (kind == 'U' && prefix == "Mgu") prefix = "MGu";
            std::string name = "ANM/" + prefix + "3" + kind + "S.anm";
            files.push_back({name, ArmsFile(w, kind)});
        }
    }
    const struct {
        const char* prefix;
        const char* entry;
    } kicks[] = {{"Gun", "gun"}, {"Sho", "rifle1"}, {"Mgu", "kpist"}, {"Gre", "grenade"}, {"Det", "Detonat"}};
    for (const auto& k : kicks)
        files.push_back({std::string("ANM/") + k.prefix + "3FV.anm", KickFile(Find(library, k.entry))});
    return files;
}

bool WritePlayerAnimations(const std::string& dir, const ObjectLibrary& library) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/ANM", ec);
    for (const NamedAnimation& a : PlayerAnimations(library))
        if (!WriteAnimationFile(dir + "/" + a.path, a.file)) return false;
    return true;
}

TgaImage InventoryIcons() {
    TgaImage image = SolidImage(256, 256, 24, 0, 0, 0);
    for (int n = 0; n < 64; ++n) {
        int x0 = (n % 8) * 32, y0 = (n / 8) * 32;
        uint8_t r, g, b;
        IconColour(n, &r, &g, &b);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                bool rim = x < 2 || y < 2 || x > 29 || y > 29;
                // A diagonal stripe whose slope tells the icons apart at a glance.
                bool stripe = ((x + y * (1 + n % 3)) / 6) % 2 == 0;
                if (rim)
                    SetPixel(image, x0 + x, y0 + y, 30, 30, 30);
                else if (stripe)
                    SetPixel(image, x0 + x, y0 + y, r, g, b);
                else
                    SetPixel(image, x0 + x, y0 + y, r / 2, g / 2, b / 2);
            }
        }
    }
    return image;
}

TgaImage InventorySlotFrame() {
    TgaImage image = SolidImage(128, 128, 24, 0, 0, 0);
    for (int y = 64; y < 128; ++y) {
        for (int x = 0; x < 64; ++x) {
            bool rim = x < 3 || x > 60 || y < 67 || y > 124;
            if (rim) SetPixel(image, x, y, 180, 180, 190);
        }
    }
    return image;
}

}  // namespace datakit
