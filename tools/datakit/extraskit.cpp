/*
 * Computes meshes, animation frames and small pictures from formulas, and writes the animation and
 * pictures to disk. One canopy function serves both the parachute mesh, which scales its open
 * shape up, and the animation, which takes it unscaled at each stage of folding, so vertex order
 * agrees between them. The pictures share one painter that asks a function for each pixel's alpha.
 * The parachute entry has to exist before its animation, because its vertex count sets the length
 * of each frame.
 */
#include "datakit/extraskit.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace datakit {

namespace {

constexpr float kPi = 3.14159265f;

// The classic generator's law, for repeatable points.
struct Classic {
    uint32_t state;
    int Next() {
        // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on; a signed state
        // would overflow with undefined behaviour.
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7fff);
    }
};

// The canopy at a fraction of its folding: 0 open, 1 folded (animation units).
std::vector<ObjVertex> Canopy(float folded) {
    // Rim radius and height move linearly while the top stays at -4: halfway, at 0.5, the radius
    // is 2.75 and the height -2.75.
    float rim = 5.0f + (0.5f - 5.0f) * folded;
    float drop = -2.0f + (-3.5f + 2.0f) * folded;
    std::vector<ObjVertex> v = {{0.0f, -4.0f, 0.0f}};
    for (int k = 0; k < 8; ++k) {
        float a = k * kPi / 4.0f;
        // The top is vertex 0 and the rim vertices 1 to 8; the faces in MakeParachute index them
        // in this order.
        v.push_back({rim * std::cos(a), drop, rim * std::sin(a)});
    }
    return v;
}

// A picture of the given colour whose alpha the function gives per pixel.
template <class Alpha>
TgaImage Sprite(uint8_t r, uint8_t g, uint8_t b, Alpha alpha) {
    TgaImage image = SolidImage(16, 16, 32, r, g, b, 0);
    // The centre lies between pixels 7 and 8, so offsets run from -7.5 to 7.5 and shapes come out
    // symmetric.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) SetPixel(image, x, y, r, g, b, alpha(x - 7.5f, y - 7.5f));
    return image;
}

// The limits are tested before the cast, since converting an out-of-range float to uint8_t is
// undefined.
uint8_t Clamp(float a) { return a <= 0.0f ? 0 : a >= 255.0f ? 255 : static_cast<uint8_t>(a); }

}  // namespace

ObjEntry MakeFootprint() {
    ObjEntry e;
    e.name = "ManTrack";
    e.detail = {{-1, 0, -2}, {-1, 0, 2}, {1, 0, 2}, {1, 0, -2}};
    ObjFace face;
    face.vertices = {0, 1, 2, 3};
    face.red = 50, face.green = 40, face.blue = 30;
    face.flags = kFaceColored | kFaceTwoSided | kFaceColorKey;  // the print's shape out of its picture
    for (ObjMesh* m : {&e.large, &e.medium, &e.small}) {
        m->faces.push_back(face);
        AutoEdges(*m);
    }
    return e;
}

ObjEntry MakeWeatherPoints() {
    ObjEntry e;
    e.name = "w512pts";
    Classic rng{4711};
    for (int i = 0; i < kWeatherPoints; ++i) {
        // Maps 0 to -300 and 32767 to 300. Separate statements fix the order of the draws, so the
        // cloud is the same on each run.
        float x = rng.Next() * 600.0f / 32767.0f - 300.0f;
        float y = rng.Next() * 600.0f / 32767.0f - 300.0f;
        float z = rng.Next() * 600.0f / 32767.0f - 300.0f;
        e.detail.push_back({x, y, z});
    }
    for (int q = 0; q < kWeatherPoints / 4; ++q) {
        ObjFace face;
        uint16_t v = static_cast<uint16_t>(q * 4);
        face.vertices = {v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 3)};
        face.red = face.green = face.blue = 255;
        face.flags = kFaceHidden;
        e.large.faces.push_back(face);
    }
    AutoEdges(e.large);
    return e;
}

ObjEntry MakeParachute() {
    ObjEntry e;
    e.name = "parachute";
    for (const ObjVertex& v : Canopy(0.0f))
        e.detail.push_back({v.x * kParachuteMagnifier, v.y * kParachuteMagnifier, v.z * kParachuteMagnifier});
    for (int k = 0; k < 8; ++k) {
        ObjFace face;
        // The modulo closes the ring: the last triangle, k = 7, is 0, 8, 1.
        face.vertices = {0, static_cast<uint16_t>(1 + k), static_cast<uint16_t>(1 + (k + 1) % 8)};
        face.red = 220, face.green = 220, face.blue = 200;
        face.flags = kFaceColored | kFaceTwoSided;
        for (ObjMesh* m : {&e.large, &e.medium, &e.small}) m->faces.push_back(face);
    }
    for (ObjMesh* m : {&e.large, &e.medium, &e.small}) AutoEdges(*m);
    return e;
}

std::vector<ObjEntry> ExtrasObjects() { return {MakeWeatherPoints(), MakeParachute()}; }

AnimationFile ParachuteAnimation(const ObjEntry& parachute) {
    AnimationFile file;
    for (int k = 0; k < kParachuteFrames; ++k) {
        AnimFrame frame;
        // The cast comes before the division, which would otherwise give 0 for every frame but the
        // last. Frame 5 of 11 gets 0.5.
        frame.vertices = Canopy(static_cast<float>(k) / (kParachuteFrames - 1));
        // Pads with extra vertices or cuts, so that the frame matches the entry's mesh; the nine
        // of MakeParachute stay as they are.
        frame.vertices.resize(parachute.detail.size());
        file.frames.push_back(frame);
    }
    return file;
}

TgaImage SnowflakePicture() {
    return Sprite(255, 255, 255, [](float x, float y) { return Clamp(255.0f * (1.0f - std::sqrt(x * x + y * y) / 8.0f)); });
}

TgaImage RainPicture() {
    // The vertical offset is ignored, so the streak runs the full height, eight columns wide:
    // alpha 175 beside the centre, 25 at offset 3.5, 0 beyond.
    return Sprite(70, 80, 100, [](float x, float) { return Clamp(200.0f * (1.0f - std::fabs(x) / 4.0f)); });
}

TgaImage BubblePicture() {
    return Sprite(200, 230, 255, [](float x, float y) {
        // Distance from a circle of radius 6; alpha reaches 0 at 1.5 to either side.
        float ring = std::fabs(std::sqrt(x * x + y * y) - 6.0f);
        return Clamp(230.0f * (1.0f - ring / 1.5f));
    });
}

bool WriteExtrasData(const std::string& dir, const ObjEntry& parachute) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/ANM", ec);
    std::filesystem::create_directories(dir + "/24bits", ec);
    // Stops at the first write that fails; files already written stay.
    return WriteAnimationFile(dir + "/ANM/aparach.anm", ParachuteAnimation(parachute)) &&
           WriteTga(dir + "/24bits/snoflake.tga", SnowflakePicture()) &&
           WriteTga(dir + "/24bits/rain_drk.tga", RainPicture()) &&
           WriteTga(dir + "/24bits/wbubble.tga", BubblePicture());
}

}  // namespace datakit
