#include "datakit/modelart.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <system_error>


namespace datakit {

namespace {

constexpr int kSize = 64;  // every picture is 64 x 64 and tiles seamlessly

struct Rgb {
    float r, g, b;
};

Rgb Scale(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }
Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

uint8_t Channel(float v) {
    // Never quite black: black is the colour key of the keyed pictures.
    return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 4, 255));
}

void Put(TgaImage& image, int x, int y, Rgb c) {
    SetPixel(image, ((x % kSize) + kSize) % kSize, ((y % kSize) + kSize) % kSize, Channel(c.r), Channel(c.g),
             Channel(c.b));
}

Rgb Get(const TgaImage& image, int x, int y) {
    auto p = GetPixel(image, ((x % kSize) + kSize) % kSize, ((y % kSize) + kSize) % kSize);
    return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

// A lattice hash, 0 to 1.
float Hash(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

// Smooth value noise on a lattice of the given cell size that wraps at the
// picture's edge, 0 to 1.
float Smooth(int x, int y, int cell, uint32_t seed) {
    int n = kSize / cell;
    int x0 = x / cell, y0 = y / cell;
    float fx = static_cast<float>(x % cell) / static_cast<float>(cell);
    float fy = static_cast<float>(y % cell) / static_cast<float>(cell);
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    auto at = [&](int i, int j) { return Hash(((i % n) + n) % n, ((j % n) + n) % n, seed); };
    float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return top + (bottom - top) * fy;
}

// Noise of several octaves, 0 to 1.
float Fractal(int x, int y, uint32_t seed) {
    return 0.5f * Smooth(x, y, 16, seed) + 0.3f * Smooth(x, y, 8, seed + 1) + 0.2f * Smooth(x, y, 4, seed + 2);
}

TgaImage Blank() { return SolidImage(kSize, kSize, 24, 128, 128, 128); }

// ---- materials ----

// Boards running across, with grain, knots and dark seams between them.
TgaImage Wood(Rgb base, uint32_t seed) {
    TgaImage im = Blank();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            int board = y / 16, in = y % 16;
            float grain = 0.5f + 0.5f * std::sin((x + 7 * board) * 0.35f + 3.0f * Smooth(x, y, 16, seed + board));
            float k = 0.8f + 0.15f * grain + 0.12f * (Hash(board, 0, seed) - 0.5f) + 0.1f * (Fractal(x, y, seed) - 0.5f);
            if (in == 0) k = 0.35f;
            if (in == 1 || in == 15) k *= 0.75f;
            // Nails at the boards' ends.
            if ((x % 32 == 3 || x % 32 == 4) && (in == 4 || in == 11)) k = 0.45f;
            Put(im, x, y, Scale(base, k));
        }
    return im;
}

// Furrows running up the trunk.
TgaImage Bark(Rgb base, uint32_t seed) {
    TgaImage im = Blank();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float wobble = 4.0f * Smooth(x, y, 16, seed);
            float ridge = std::fabs(std::sin((x + wobble) * 0.55f));
            float k = 0.45f + 0.55f * ridge + 0.25f * (Fractal(x, y, seed + 5) - 0.5f);
            Rgb c = Scale(base, k);
            if (Hash(x / 2, y / 3, seed + 9) > 0.93f) c = Mix(c, {70, 95, 45}, 0.6f);  // moss
            Put(im, x, y, c);
        }
    return im;
}

// Cast blocks with speckles, stains and their joints.
TgaImage Concrete(Rgb base, uint32_t seed) {
    TgaImage im = Blank();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float k = 0.85f + 0.25f * (Fractal(x, y, seed) - 0.5f) + 0.12f * (Hash(x, y, seed + 3) - 0.5f);
            if (Smooth(x, y, 32, seed + 7) > 0.7f) k *= 0.85f;  // stains
            if (y % 32 == 0 || (x + (y / 32) * 32) % 64 == 0) k = 0.5f;
            Put(im, x, y, Scale(base, k));
        }
    return im;
}

// Rows of filled sacks, each bulging and tied off, laid in bond.
TgaImage Sacks(Rgb base, uint32_t seed) {
    TgaImage im = Blank();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            int row = y / 16;
            int sx = (x + (row % 2) * 16) % 32;
            float dx = (static_cast<float>(sx) - 15.5f) / 16.0f, dy = (static_cast<float>(y % 16) - 7.5f) / 8.0f;
            float bulge = 1.0f - 0.6f * (dx * dx * dx * dx + dy * dy);
            float weave = ((x + y) % 2) ? 0.95f : 1.0f;
            float k = std::max(0.3f, bulge) * weave + 0.1f * (Fractal(x, y, seed) - 0.5f);
            Put(im, x, y, Scale(base, k));
        }
    return im;
}

// A tyre's tread: blocks across, a groove along the middle.
TgaImage Rubber(uint32_t seed) {
    TgaImage im = Blank();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            bool groove = (y % 8) < 2 || (x > 29 && x < 34);
            float k = groove ? 18.0f : 48.0f + 10.0f * Hash(x, y, seed);
            Put(im, x, y, {k, k, k * 1.05f});
        }
    return im;
}

// Painted sheet metal: panels, rivets along their joints, worn spots.
TgaImage Paint(Rgb base, uint32_t seed) {
    TgaImage im = Blank();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float k = 0.92f + 0.14f * (Fractal(x, y, seed) - 0.5f);
            Rgb c = Scale(base, k);
            if (Smooth(x, y, 8, seed + 4) > 0.78f) c = Mix(c, {110, 95, 80}, 0.4f);  // worn to the primer
            int px = x % 32, py = y % 32;
            if (px == 0 || py == 0) c = Scale(base, 0.45f);
            if (px == 1 || py == 1) c = Scale(base, 1.15f);
            if ((px == 4 || px == 28) && py % 6 == 3) c = Scale(base, 1.35f);  // rivets
            Put(im, x, y, c);
        }
    return im;
}

// Brushed steel: streaks along the length.
TgaImage Steel(Rgb base, uint32_t seed) {
    TgaImage im = Blank();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float streak = Hash(0, y, seed) * 0.6f + Smooth(x, y, 16, seed) * 0.4f;
            float k = 0.8f + 0.35f * (streak - 0.5f);
            if (y % 16 == 0) k = 0.55f;
            Put(im, x, y, Scale(base, k));
        }
    return im;
}

// Woven cloth: threads over and under, some slub.
TgaImage Cloth(Rgb base, uint32_t seed) {
    TgaImage im = Blank();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float weave = ((x / 2 + y / 2) % 2) ? 0.9f : 1.05f;
            float k = weave + 0.2f * (Fractal(x, y, seed) - 0.5f);
            Put(im, x, y, Scale(base, k));
        }
    return im;
}

// An airship's skin: gores of fabric between seams, darker along the seams.
TgaImage Fabric(Rgb base, uint32_t seed) {
    TgaImage im = Cloth(base, seed);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            int d = std::min(x % 16, 16 - x % 16);
            if (d == 0) Put(im, x, y, Scale(base, 0.55f));
            else if (d == 1) Put(im, x, y, Scale(Get(im, x, y), 0.85f));
        }
    return im;
}

// Black and yellow stripes across painted metal: the gate.
TgaImage Hazard(uint32_t seed) {
    TgaImage im = Blank();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            bool dark = ((x + y) / 16) % 2 == 1;
            Rgb c = dark ? Rgb{35, 32, 28} : Rgb{235, 185, 35};
            c = Scale(c, 0.9f + 0.2f * (Fractal(x, y, seed) - 0.5f));
            if (y % 32 == 0) c = {60, 55, 45};
            Put(im, x, y, c);
        }
    return im;
}

// A red field with a white ring and bar: the banner and the flag.
TgaImage Emblem(Rgb field, Rgb mark, uint32_t seed) {
    TgaImage im = Cloth(field, seed);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float dx = x - 31.5f, dy = y - 31.5f;
            float r = std::sqrt(dx * dx + dy * dy);
            if ((r > 15 && r < 21) || (std::fabs(dy) < 3 && r < 21)) Put(im, x, y, Scale(mark, 0.9f + 0.1f * Hash(x, y, seed)));
            if (y < 3 || y > 60) Put(im, x, y, Scale(field, 0.6f));  // hems
        }
    return im;
}

// A lamp's housing: dark metal round a glowing lens.
TgaImage LampFace(uint32_t seed) {
    TgaImage im = Steel({70, 70, 75}, seed);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float dx = x - 31.5f, dy = y - 31.5f;
            float r = std::sqrt(dx * dx + dy * dy);
            if (r < 22) Put(im, x, y, Mix({255, 250, 220}, {235, 200, 120}, r / 22.0f));
            else if (r < 26) Put(im, x, y, {40, 40, 42});
        }
    return im;
}

// Glass with a highlight.
TgaImage Glass(uint32_t seed) {
    TgaImage im = Blank();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float k = 0.75f + 0.25f * Smooth(x, y, 32, seed);
            Rgb c = Scale({250, 245, 200}, k);
            if (std::abs(x - y) < 4) c = {255, 255, 250};
            Put(im, x, y, c);
        }
    return im;
}

// A first-aid box: a white cross on red.
TgaImage MedKit(uint32_t seed) {
    TgaImage im = Paint({190, 35, 35}, seed);
    for (int y = 12; y < 52; ++y)
        for (int x = 12; x < 52; ++x)
            if ((x >= 26 && x < 38) || (y >= 26 && y < 38)) Put(im, x, y, {235, 235, 230});
    return im;
}

// Fur: short strands, darker along the back.
TgaImage Fur(Rgb base, uint32_t seed) {
    TgaImage im = Blank();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float strand = Hash(x, y / 3, seed);
            float k = 0.75f + 0.35f * strand + 0.15f * (Smooth(x, y, 16, seed) - 0.5f);
            if (y < 10) k *= 0.7f;
            Put(im, x, y, Scale(base, k));
        }
    return im;
}

// Torn flesh: dark red, wet highlights, pale streaks of fat.
TgaImage Flesh(uint32_t seed) {
    TgaImage im = Blank();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float k = 0.6f + 0.5f * Fractal(x, y, seed);
            Rgb c = Scale({150, 25, 25}, k);
            if (Smooth(x, y, 8, seed + 3) > 0.72f) c = Mix(c, {225, 190, 160}, 0.6f);
            if (Hash(x, y, seed + 5) > 0.97f) c = {230, 120, 120};
            Put(im, x, y, c);
        }
    return im;
}

// Bone: off-white with grey pits.
TgaImage Bone(uint32_t seed) {
    TgaImage im = Blank();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float k = 0.85f + 0.2f * (Fractal(x, y, seed) - 0.5f);
            Rgb c = Scale({225, 215, 190}, k);
            if (Hash(x / 2, y / 2, seed + 1) > 0.94f) c = Scale(c, 0.6f);
            Put(im, x, y, c);
        }
    return im;
}

// ---- people ----

enum Headwear { kBare, kHelmet, kCap, kMask, kLongHair };

struct Look {
    const char* file;
    Rgb jacket, trousers, hair;
    Headwear head;
    float top = 0.0f, bottom = 1.0f;  // the part of the figure the picture shows
    bool stripes = false;
};

const Rgb kSkin{210, 165, 130};
const Rgb kBoots{45, 35, 28};

// What a person of the given look has at height t (0 the top of the head, 1 the
// soles) and across at s (0 to 1, the middle 0.5), seen from the front or from
// behind (the back of the head, no buttons and no pockets).
Rgb FigureAt(const Look& look, float s, float t, int x, int y, uint32_t seed, bool back) {
    float weave = ((x / 2 + y / 2) % 2) ? 0.92f : 1.04f;
    float cloth = weave + 0.15f * (Fractal(x, y, seed) - 0.5f);
    float mid = std::fabs(s - 0.5f);
    if (t < 0.16f) {  // the head
        bool face = !back && t > 0.05f && mid < 0.3f;
        Rgb c = face ? kSkin : look.hair;
        if (look.head == kHelmet && t < 0.09f) c = Scale(look.jacket, 0.8f);
        if (look.head == kHelmet && t >= 0.08f && t < 0.095f) c = Scale(look.jacket, 0.5f);  // the rim
        if (look.head == kCap && t < 0.07f) c = look.trousers;
        if (look.head == kMask && t > 0.07f) c = {70, 80, 70};
        if (look.head == kMask && !back && t > 0.08f && t < 0.11f && mid > 0.08f && mid < 0.22f)
            c = {150, 170, 160};  // eyepieces
        if (look.head == kLongHair && mid > 0.25f) c = look.hair;
        if (face && look.head != kMask && t > 0.085f && t < 0.1f && mid > 0.08f && mid < 0.16f) c = {40, 30, 30};  // eyes
        if (face && look.head != kMask && t > 0.125f && t < 0.135f && mid < 0.1f) c = {150, 80, 70};  // mouth
        return Scale(c, 0.95f + 0.1f * Hash(x, y, seed));
    }
    if (t < 0.18f) return Scale(kSkin, 0.85f);  // the neck
    if (t < 0.55f) {                             // the jacket, with arms at the sides
        Rgb c = Scale(look.jacket, cloth);
        if (look.stripes && (y / 3) % 2) c = Scale(c, 0.55f);
        if (mid > 0.36f && mid < 0.39f) c = Scale(look.jacket, 0.6f);  // the arms' seams
        if (mid > 0.39f && t > 0.5f) c = kSkin;                       // hands
        if (!back && mid < 0.02f) c = Scale(look.jacket, 0.7f);        // buttons' line
        if (!back && t > 0.24f && t < 0.3f && mid > 0.12f && mid < 0.3f) c = Scale(look.jacket, 0.75f);  // pockets
        return c;
    }
    if (t < 0.58f) return {50, 40, 30};  // the belt
    if (t < 0.92f) {                     // the trousers
        Rgb c = Scale(look.trousers, cloth);
        if (look.stripes && (y / 3) % 2) c = Scale(c, 0.55f);
        if (mid < 0.03f) c = Scale(look.trousers, 0.55f);  // between the legs
        return c;
    }
    return Scale(kBoots, 0.9f + 0.2f * Hash(x, y, seed));
}

// The figure from the front in the left half, from behind in the right half.
TgaImage Figure(const Look& look, uint32_t seed) {
    TgaImage im = SolidImage(2 * kSize, kSize, 24, 128, 128, 128);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < 2 * kSize; ++x) {
            float s = (x % kSize + 0.5f) / kSize;
            float t = look.top + (look.bottom - look.top) * (y + 0.5f) / kSize;
            Rgb c = FigureAt(look, s, t, x % kSize, y, seed, x >= kSize);
            SetPixel(im, x, y, Channel(c.r), Channel(c.g), Channel(c.b));
        }
    return im;
}

const Look kLooks[] = {
    {"fguard.tga", {95, 105, 70}, {80, 90, 60}, {60, 45, 30}, kHelmet},
    {"felite.tga", {60, 62, 66}, {50, 52, 56}, {30, 28, 26}, kHelmet},
    {"fgasg.tga", {80, 105, 75}, {70, 90, 65}, {40, 40, 40}, kMask},
    {"foffic.tga", {70, 75, 110}, {55, 58, 85}, {50, 40, 30}, kCap},
    {"fsailor.tga", {45, 55, 100}, {40, 45, 80}, {220, 220, 220}, kCap},
    {"fcivil.tga", {130, 95, 60}, {65, 75, 115}, {90, 60, 35}, kBare},
    {"fnewciv.tga", {140, 70, 60}, {70, 65, 60}, {50, 35, 25}, kBare},
    {"fscient.tga", {225, 225, 220}, {110, 110, 115}, {140, 140, 140}, kBare},
    {"fpriest.tga", {35, 35, 40}, {35, 35, 40}, {130, 130, 130}, kBare},
    {"fprison.tga", {180, 180, 170}, {180, 180, 170}, {70, 55, 40}, kBare, 0.0f, 1.0f, true},
    {"foldf.tga", {115, 105, 70}, {90, 80, 60}, {200, 200, 200}, kBare},
    {"fsvet.tga", {165, 45, 55}, {150, 40, 50}, {170, 120, 50}, kLongHair},
    {"fstromb.tga", {60, 85, 60}, {55, 70, 50}, {40, 30, 20}, kCap},
    {"ftsar.tga", {185, 150, 60}, {140, 40, 40}, {120, 90, 60}, kCap},
    {"ftraitor.tga", {110, 85, 60}, {75, 70, 60}, {30, 25, 20}, kBare},
    // The player: the torso with the head, and the legs.
    {"fredup.tga", {135, 50, 45}, {75, 85, 62}, {70, 50, 30}, kBare, 0.0f, 0.55f},
    {"fredlo.tga", {135, 50, 45}, {75, 85, 62}, {70, 50, 30}, kBare, 0.56f, 1.0f},
};

// ---- which model wears what ----

struct Wear {
    const char* model;
    const char* picture;
    float tile;         // world units one repeat of the picture covers; 0: the whole side once
    bool keep = false;  // the face keeps its own colour and transparency (an effect's)
};

const Wear kWear[] = {
    // People and animals.
    {"guard", "fguard.tga", 0}, {"eliteg", "felite.tga", 0}, {"GasGuard", "fgasg.tga", 0},
    {"officer", "foffic.tga", 0}, {"sailor", "fsailor.tga", 0}, {"Civil", "fcivil.tga", 0},
    {"newciv", "fnewciv.tga", 0}, {"Scient", "fscient.tga", 0}, {"DrMeyer", "fscient.tga", 0},
    {"Priest", "fpriest.tga", 0}, {"Prisoner", "fprison.tga", 0}, {"Oldfool", "foldf.tga", 0},
    {"Svetlan", "fsvet.tga", 0}, {"Stromb", "fstromb.tga", 0}, {"Tsar", "ftsar.tga", 0},
    {"traitor", "ftraitor.tga", 0}, {"redupper", "fredup.tga", 0}, {"redlower", "fredlo.tga", 0},
    {"mcred", "fredup.tga", 0}, {"dog", "mfur.tga", 0}, {"Hyena", "mfurhy.tga", 0}, {"wolf", "mfurwo.tga", 0},
    {"bird", "mfurwo.tga", 0},
    // What the player carries and wears.
    {"ski", "mwood.tga", 0}, {"gasmask", "molive.tga", 0}, {"ExpPack", "msack.tga", 0}, {"ExpPack2", "msack.tga", 0},
    {"knife", "msteel.tga", 0}, {"sword", "msteel.tga", 0}, {"gun", "mgunmtl.tga", 0}, {"kpist", "mgunmtl.tga", 0},
    {"rifle1", "mwood.tga", 0}, {"SnipeGun", "molive.tga", 0}, {"grenade", "molive.tga", 0},
    {"Detonat", "mmedkit.tga", 0}, {"Bazooka", "molive.tga", 0}, {"gasw", "molive.tga", 0},
    {"flamew", "mrust.tga", 0}, {"hpacksml", "mmedkit.tga", 0}, {"parachute", "mcanvas.tga", 0},
    // The level's buildings and things.
    {"tower", "mconc.tga", 48}, {"hut", "mwood.tga", 32}, {"exit", "mgate.tga", 32}, {"sandbags", "msack.tga", 40},
    {"tree", "mbark.tga", 16}, {"banner", "mbanner.tga", 0}, {"exitflag", "mflag.tga", 0},
    {"pole1", "mwood.tga", 0}, {"pole2", "mwood.tga", 0}, {"pole3", "mwood.tga", 0}, {"poled", "mwood.tga", 0},
    {"lamp", "mlamp.tga", 0}, {"flagbase", "mconc.tga", 0}, {"ground", "grass.tga", 128},
    {"bunker1", "mconc.tga", 48}, {"bunkerd", "mconc.tga", 48}, {"hf", "mconc.tga", 48}, {"hfb", "mconc.tga", 48},
    {"cargo", "mwood.tga", 0}, {"Artifact", "mbrass.tga", 0},
    // Vehicles and their parts.
    {"rcbody", "molive.tga", 0}, {"RCWheel", "mrubber.tga", 0}, {"Car2Whe", "mrubber.tga", 0},
    {"Mwheel", "mrubber.tga", 0}, {"TWFront", "mrubber.tga", 0}, {"TWBack", "mrubber.tga", 0},
    {"mcwhlrg", "mrubber.tga", 0}, {"mcwhsml", "mrubber.tga", 0}, {"VLight", "mglass.tga", 0},
    {"Merc", "mblue.tga", 0}, {"motobody", "mblue.tga", 0}, {"Car2Hol", "mgunmtl.tga", 0},
    {"Car2Can", "mgunmtl.tga", 0}, {"STPipe", "mgunmtl.tga", 0}, {"tCan", "mgunmtl.tga", 0},
    {"TankPjb", "mgunmtl.tga", 0}, {"AACanon", "mgunmtl.tga", 0}, {"GGCanon", "mgunmtl.tga", 0},
    {"train", "mgunmtl.tga", 32}, {"trainfe", "mgunmtl.tga", 0}, {"cwagon", "mrust.tga", 32},
    {"gwagon", "mrust.tga", 32}, {"trainw", "mwood.tga", 32}, {"trainl", "mwood.tga", 32}, {"edoor", "mwood.tga", 0},
    {"ZeppG", "mgunmtl.tga", 32}, {"zeppe", "mfabric.tga", 80}, {"zeppov", "mfabric.tga", 80},
    {"zhatch", "mgunmtl.tga", 0}, {"subrudd", "mgunmtl.tga", 0}, {"subprop", "mbrass.tga", 0},
    {"bship", "mnavy.tga", 64}, {"aship", "mnavy.tga", 64}, {"submari", "mnavy.tga", 64}, {"torpb", "mnavy.tga", 32},
    {"wBoat", "mwood.tga", 16}, {"wBoatR", "mwood.tga", 0}, {"wboatb", "mwood.tga", 16},
    {"kropp", "mcanvas.tga", 24}, {"Se5Prop", "mwood.tga", 0}, {"Se5BFla", "mcanvas.tga", 0},
    {"Se5LFlp", "mcanvas.tga", 24}, {"Se5RFlp", "mcanvas.tga", 24}, {"Se5Flps", "mcanvas.tga", 0},
    {"Se5Whee", "mrubber.tga", 0},
    // Shots, shells and grenades in flight, and the debris and gibs a blast
    // throws: shaded like the models.
    {"STShot", "mgunmtl.tga", 0}, {"Bomb", "molive.tga", 0}, {"Grenade2", "molive.tga", 0},
    {"gasamo", "molive.tga", 0}, {"debris1", "mconc.tga", 0}, {"exptria", "mconc.tga", 0},
    {"gibleg1", "mflesh.tga", 0}, {"giblrg1", "mflesh.tga", 0}, {"gibsml1", "mflesh.tga", 0},
    {"gibskul1", "mbone.tga", 0},
    // The effects' own pictures: the colour and the see-through the data or the
    // effect gives their faces stay.
    {"GunShot", "fxtracer.tga", 0, true}, {"GunShot2", "fxtracer.tga", 0, true}, {"Ricochet", "fxspark.tga", 0, true},
    {"chock", "fxhaze.tga", 0, true}, {"AirTrac", "fxhaze.tga", 0, true}, {"ManTrack", "fxprint.tga", 0, true},
    {"blood", "blood.tga", 0, true}, {"stblood", "blood.tga", 0, true}, {"liblood", "blood.tga", 0, true},
    {"manSH", "fxshadow.tga", 0, true}, {"RCBodSH", "fxshadow.tga", 0, true}, {"MercSH", "fxshadow.tga", 0, true},
    {"TruckSH", "fxshadow.tga", 0, true}, {"mcsh", "fxshadow.tga", 0, true}, {"STShadow", "fxshadow.tga", 0, true},
    {"Tank3sh", "fxshadow.tga", 0, true}, {"PlaneSh", "fxshadow.tga", 0, true}, {"AmmoSh", "fxshadow.tga", 0, true},
};

// The helpers no player is meant to see: their faces stay plain.
const UnseenModel kUnseen[] = {
    {"Tetra", "the body of every person and animal: it carries the visible parts and is hidden itself"},
    {"red", "the player's hand: it holds the item in hand, which is drawn, and is hidden itself"},
    {"lof", "the line of fire: the guards' ray, alive for one tick, hits nothing and is never shown"},
    {"w512pts", "the weather's points: the weather draws a sprite at each, the faces themselves are hidden"},
};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const Wear* FindWear(const std::string& name) {
    std::string n = Lower(name);
    for (const Wear& w : kWear)
        if (Lower(w.model) == n) return &w;
    return nullptr;
}

// A painted material for a model of no known name: the paint nearest its colour.
const char* NearestPaint(const ObjEntry& e) {
    Rgb c{128, 128, 128};
    for (const ObjMesh* m : {&e.large, &e.medium, &e.small})
        if (!m->faces.empty()) {
            c = {static_cast<float>(m->faces[0].red), static_cast<float>(m->faces[0].green),
                 static_cast<float>(m->faces[0].blue)};
            break;
        }
    struct Paint {
        const char* picture;
        Rgb colour;
    };
    static const Paint kPaints[] = {
        {"molive.tga", {90, 100, 70}},  {"mgunmtl.tga", {50, 50, 55}}, {"mnavy.tga", {115, 120, 130}},
        {"mblue.tga", {50, 55, 90}},    {"mrust.tga", {110, 70, 45}},  {"mwood.tga", {140, 100, 60}},
        {"mconc.tga", {150, 150, 145}}, {"mmedkit.tga", {190, 40, 40}}, {"mgate.tga", {240, 190, 40}},
        {"msteel.tga", {195, 195, 205}},
    };
    const Paint* best = &kPaints[0];
    float bestDistance = 1e9f;
    for (const Paint& p : kPaints) {
        float d = (p.colour.r - c.r) * (p.colour.r - c.r) + (p.colour.g - c.g) * (p.colour.g - c.g) +
                  (p.colour.b - c.b) * (p.colour.b - c.b);
        if (d < bestDistance) bestDistance = d, best = &p;
    }
    return best->picture;
}

struct Bounds {
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    float Extent(int axis) const { return std::max(hi[axis] - lo[axis], 1e-3f); }
};

Bounds BoundsOf(const std::vector<ObjVertex>& vertices) {
    Bounds b;
    for (size_t k = 0; k < vertices.size(); ++k) {
        const float p[3] = {vertices[k].x, vertices[k].y, vertices[k].z};
        for (int a = 0; a < 3; ++a) {
            b.lo[a] = k == 0 ? p[a] : std::min(b.lo[a], p[a]);
            b.hi[a] = k == 0 ? p[a] : std::max(b.hi[a], p[a]);
        }
    }
    return b;
}

// The people's pictures are "f*.tga", the effects' "fx*.tga".
bool IsFigure(const std::string& picture) { return picture[0] == 'f' && picture[1] != 'x'; }

// The face's texture coordinates laid over the side it faces, and its shade
// (unless it keeps its own colour).
void Dress(ObjFace& f, const std::vector<ObjVertex>& vertices, const Bounds& b, uint16_t texture,
           const std::string& picture, float tile, bool keep) {
    size_t n = f.vertices.size();
    for (uint16_t v : f.vertices)
        if (v >= vertices.size()) return;  // a broken face stays as it is
    auto at = [&](size_t k) {
        const ObjVertex& v = vertices[f.vertices[k]];
        return std::array<float, 3>{v.x, v.y, v.z};
    };
    std::array<float, 3> normal{0, 0, 0};
    if (n >= 3) {
        auto p0 = at(0), p1 = at(1), p2 = at(2);
        float ax = p1[0] - p0[0], ay = p1[1] - p0[1], az = p1[2] - p0[2];
        float bx = p2[0] - p0[0], by = p2[1] - p0[1], bz = p2[2] - p0[2];
        normal = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
    }
    float nx = std::fabs(normal[0]), ny = std::fabs(normal[1]), nz = std::fabs(normal[2]);
    // Across (u) and down (v) axes of the side; Y points down.
    int uAxis = 0, vAxis = 1;
    float shade = 0.88f;
    bool flat = ny > nx && ny > nz;
    if (flat) {
        uAxis = 0, vAxis = 2;
        shade = normal[1] < 0 ? 1.0f : 0.62f;  // facing up, facing down
    } else if (nx > nz) {
        uAxis = 2;
        shade = 0.78f;
    }
    // How many repeats cover the side.
    auto repeats = [&](int axis) {
        return tile > 0 ? std::max(1.0f, std::round(b.Extent(axis) / tile)) : 1.0f;
    };
    float ru = repeats(uAxis), rv = repeats(vAxis);
    // A figure's top and bottom show its hair and its soles, its flanks the
    // outer strip of its front (hair, sleeve, trouser leg).
    // Its front (+Z, the way a person looks) shows the left half of the picture,
    // its back the right half.
    float u0 = 0.0f, u1 = ru, v0 = 0.0f, v1 = rv;
    if (IsFigure(picture) && flat) {
        if (normal[1] < 0) v0 = 0.0f, v1 = 0.06f;
        else v0 = 0.95f, v1 = 1.0f;
    } else if (IsFigure(picture) && uAxis == 2) {
        u0 = 0.0f, u1 = 0.06f;
    } else if (IsFigure(picture)) {
        float z = 0.0f;
        for (size_t k = 0; k < n; ++k) z += at(k)[2];
        bool back = z / static_cast<float>(n) < 0.5f * (b.lo[2] + b.hi[2]);
        u0 = back ? 0.5f : 0.0f, u1 = u0 + 0.5f;
    }
    // The whole picture once: over the side this face lies on (a face of a
    // model of several solids covers a part of the model's side).
    Bounds side = b;
    if (tile <= 0) {
        std::vector<ObjVertex> corners;
        for (uint16_t v : f.vertices) corners.push_back(vertices[v]);
        side = BoundsOf(corners);
    }
    f.texture = texture;
    f.uv.clear();
    for (size_t k = 0; k < n; ++k) {
        auto p = at(k);
        float s = (p[uAxis] - side.lo[uAxis]) / side.Extent(uAxis);
        float t = (p[vAxis] - side.lo[vAxis]) / side.Extent(vAxis);
        f.uv.push_back({u0 + s * (u1 - u0), v0 + t * (v1 - v0)});
    }
    if (!keep) f.red = f.green = f.blue = static_cast<uint8_t>(std::lround(255.0f * shade));
}

}  // namespace

std::vector<std::pair<std::string, TgaImage>> ModelPictures() {
    std::vector<std::pair<std::string, TgaImage>> out = {
        {"mwood.tga", Wood({150, 105, 62}, 11)},
        {"mbark.tga", Bark({95, 70, 45}, 12)},
        {"mconc.tga", Concrete({158, 156, 150}, 13)},
        {"msack.tga", Sacks({165, 145, 100}, 14)},
        {"mrubber.tga", Rubber(15)},
        {"molive.tga", Paint({95, 108, 70}, 16)},
        {"mgunmtl.tga", Steel({70, 72, 80}, 17)},
        {"msteel.tga", Steel({200, 200, 210}, 18)},
        {"mnavy.tga", Paint({118, 124, 134}, 19)},
        {"mblue.tga", Paint({55, 62, 105}, 20)},
        {"mrust.tga", Paint({115, 72, 48}, 21)},
        {"mbrass.tga", Steel({200, 160, 70}, 22)},
        {"mfabric.tga", Fabric({185, 185, 175}, 23)},
        {"mcanvas.tga", Cloth({215, 210, 190}, 24)},
        {"mgate.tga", Hazard(25)},
        {"mbanner.tga", Emblem({175, 35, 35}, {235, 230, 220}, 26)},
        {"mflag.tga", Emblem({235, 190, 40}, {170, 30, 30}, 27)},
        {"mlamp.tga", LampFace(28)},
        {"mglass.tga", Glass(29)},
        {"mmedkit.tga", MedKit(30)},
        {"mfur.tga", Fur({130, 95, 60}, 31)},
        {"mfurhy.tga", Fur({165, 140, 85}, 32)},
        {"mfurwo.tga", Fur({110, 110, 110}, 33)},
        {"mflesh.tga", Flesh(34)},
        {"mbone.tga", Bone(35)},
    };
    uint32_t seed = 40;
    for (const Look& look : kLooks) out.push_back({look.file, Figure(look, seed++)});
    return out;
}

bool WriteModelPictures(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/24bits", ec);
    for (const auto& [name, image] : ModelPictures())
        if (!WriteTga(dir + "/24bits/" + name, image)) return false;
    return true;
}

std::vector<UnseenModel> UnseenModels() { return {std::begin(kUnseen), std::end(kUnseen)}; }

bool IsUnseenModel(const std::string& name) {
    std::string n = Lower(name);
    for (const UnseenModel& u : kUnseen)
        if (Lower(u.model) == n) return true;
    return false;
}

std::string ModelPicture(const ObjEntry& entry) {
    const Wear* w = FindWear(entry.name);
    return w ? w->picture : NearestPaint(entry);
}

void TextureModels(ObjectLibrary& library) {
    std::map<std::string, uint16_t> index;
    for (size_t k = 0; k < library.textures.size(); ++k) index.emplace(library.textures[k], static_cast<uint16_t>(k));
    for (ObjEntry& e : library.entries) {
        if (IsUnseenModel(e.name) || e.detail.empty()) continue;
        const Wear* w = FindWear(e.name);
        std::string picture = w ? w->picture : NearestPaint(e);
        float tile = w ? w->tile : 32.0f;
        bool keep = w && w->keep;
        Bounds b = BoundsOf(e.detail);
        for (ObjMesh* m : {&e.large, &e.medium, &e.small})
            for (ObjFace& f : m->faces) {
                if (f.texture != kNoTexture || (f.flags & kFaceHidden)) continue;
                auto it = index.find(picture);
                if (it == index.end()) {
                    it = index.emplace(picture, static_cast<uint16_t>(library.textures.size())).first;
                    library.textures.push_back(picture);
                }
                Dress(f, e.detail, b, it->second, picture, tile, keep);
            }
    }
}

}  // namespace datakit
