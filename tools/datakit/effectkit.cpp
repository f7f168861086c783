#include "datakit/effectkit.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "datakit/binary.h"

namespace datakit {

namespace {

ObjMesh QuadMesh(uint16_t texture, uint16_t flags) {
    ObjMesh m;
    ObjFace f;
    f.vertices = {0, 1, 2, 3};
    f.flags = flags;
    f.red = f.green = f.blue = 255;
    if (texture != kNoTexture) {
        f.texture = texture;
        f.uv = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    }
    m.faces.push_back(f);
    AutoEdges(m);
    return m;
}

ObjEntry Flat(const std::string& name, float half, uint8_t r, uint8_t g, uint8_t b) {
    ObjEntry e;
    e.name = name;
    e.detail = {{-half, 0, -half}, {half, 0, -half}, {half, 0, half}, {-half, 0, half}};
    e.large = e.medium = e.small = QuadMesh(kNoTexture, kFaceColored | kFaceTwoSided);
    for (ObjMesh* m : {&e.large, &e.medium, &e.small})
        for (ObjFace& f : m->faces) f.red = r, f.green = g, f.blue = b;
    e.collision = e.detail;
    e.detect = QuadMesh(kNoTexture, kFaceColored);
    return e;
}

// A triangle for the pieces a shattered mesh flies apart in.
ObjEntry Triangle(const std::string& name) {
    ObjEntry e;
    e.name = name;
    e.detail = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    ObjMesh m;
    ObjFace f;
    f.vertices = {0, 1, 2};
    f.flags = kFaceColored | kFaceTwoSided;
    f.uv = {{0, 0}, {1, 0}, {0, 1}};
    m.faces.push_back(f);
    AutoEdges(m);
    e.large = e.medium = e.small = m;
    e.collision = e.detail;
    e.detect = m;
    return e;
}

// A tracer: a thin box from z 0 forward, stretched along the flight when fired.
ObjEntry Tracer(const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
    ObjEntry e = MakeBox(name, 0.1f, 0.1f, 0.5f, r, g, b);
    for (ObjVertex& v : e.detail) v.z += 0.5f;
    return e;
}

// A flat ring of segments, its inner and outer edge in the XZ plane.
constexpr int kRingSegments = 16;
ObjEntry Ring(const std::string& name) {
    ObjEntry e;
    e.name = name;
    for (int i = 0; i < kRingSegments; ++i) {
        float a = 6.2831853f * static_cast<float>(i) / kRingSegments;
        e.detail.push_back({std::cos(a) * 8.0f, 0, std::sin(a) * 8.0f});
        e.detail.push_back({std::cos(a) * 10.0f, 0, std::sin(a) * 10.0f});
    }
    ObjMesh m;
    for (int i = 0; i < kRingSegments; ++i) {
        int j = (i + 1) % kRingSegments;
        ObjFace f;
        f.vertices = {static_cast<uint16_t>(2 * i), static_cast<uint16_t>(2 * i + 1), static_cast<uint16_t>(2 * j + 1),
                      static_cast<uint16_t>(2 * j)};
        f.flags = kFaceColored | kFaceTwoSided;
        f.red = f.green = 0, f.blue = 255;
        m.faces.push_back(f);
    }
    AutoEdges(m);
    e.large = e.medium = e.small = m;
    e.collision = e.detail;
    e.detect = m;
    return e;
}

uint8_t Clamp(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

}  // namespace

ObjEntry MakeSprite(const std::string& name, uint16_t texture) {
    ObjEntry e;
    e.name = name;
    e.detail = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    e.large = e.medium = e.small = QuadMesh(texture, kFaceColored | kFaceTwoSided | kFaceAdditive);
    e.collision = e.detail;
    e.detect = QuadMesh(kNoTexture, kFaceColored);
    return e;
}

ObjEntry MakeShadow(const std::string& name, float halfX, float halfZ, bool round) {
    ObjEntry e;
    e.name = name;
    // A superellipse: an ellipse under a person, a rectangle with rounded
    // corners under a vehicle.
    const float power = round ? 1.0f : 0.3f;
    ObjFace f;
    for (int k = 0; k < kShadowCorners; ++k) {
        float a = 6.2831853f * static_cast<float>(k) / kShadowCorners;
        float c = std::cos(a), s = std::sin(a);
        float x = std::copysign(std::pow(std::fabs(c), power), c), z = std::copysign(std::pow(std::fabs(s), power), s);
        e.detail.push_back({halfX * x, 0, halfZ * z});
        f.vertices.push_back(static_cast<uint16_t>(k));  // (v1 - v0) x (v2 - v0) points up
    }
    f.flags = kFaceColored | kFaceTwoSided;
    f.red = f.green = f.blue = 255;
    f.alpha = kShadowTransparency;
    for (ObjMesh* m : {&e.large, &e.medium, &e.small}) {
        m->faces = {f};
        AutoEdges(*m);
    }
    // The collision box of the box it replaces: a flat part of the size it covers.
    e.collision = {{-halfX, -0.2f, -halfZ}, {halfX, -0.2f, -halfZ}, {halfX, 0.2f, halfZ}, {-halfX, 0.2f, halfZ}};
    ObjFace c;
    c.vertices = {0, 1, 2, 3};
    e.detect.faces.push_back(c);
    AutoEdges(e.detect);
    return e;
}

std::vector<ObjEntry> EffectObjects(uint16_t fx) {
    std::vector<ObjEntry> out;
    for (const char* name : {"smoke", "bsmoke", "firecoll", "stflar1", "Sparks", "Flame2", "flm_mgun", "flm_airg"})
        out.push_back(MakeSprite(name, fx));
    // Blood drops: a dark red round (the picture's black is keyed out), not a flame.
    ObjEntry drop = MakeSprite("stblood", kNoTexture);
    for (ObjMesh* m : {&drop.large, &drop.medium, &drop.small})
        for (ObjFace& f : m->faces) f.flags = kFaceColored | kFaceTwoSided | kFaceColorKey;
    out.push_back(drop);
    out.push_back(Ring("chock"));
    out.push_back(MakeBox("debris1", 1.5f, 1.0f, 1.2f, 90, 70, 50));
    out.push_back(Triangle("exptria"));
    out.push_back(Flat("liblood", 1.0f, 160, 0, 0));
    out.push_back(MakeBox("gibleg1", 0.8f, 3.0f, 0.8f, 150, 40, 40));
    out.push_back(MakeBox("giblrg1", 2.0f, 1.5f, 1.0f, 150, 30, 30));
    out.push_back(MakeBox("gibskul1", 1.0f, 1.2f, 1.0f, 200, 180, 170));
    out.push_back(MakeBox("gibsml1", 0.5f, 0.5f, 0.5f, 140, 20, 20));
    out.push_back(Tracer("GunShot", 255, 240, 160));
    out.push_back(Tracer("GunShot2", 255, 200, 120));
    out.push_back(MakeBox("STShot", 0.6f, 0.6f, 1.5f, 60, 60, 60));
    out.push_back(MakeBox("Bomb", 1.0f, 1.0f, 3.0f, 50, 55, 50));
    // The grenade in flight as large as the one carried, so that it is seen in the air.
    out.push_back(MakeBox("Grenade2", 0.8f, 0.8f, 0.8f, 60, 80, 50));
    out.push_back(MakeBox("gasamo", 0.5f, 0.5f, 1.0f, 90, 120, 60));
    out.push_back(MakeShadow("AmmoSh", 1.0f, 1.0f, true));
    out.push_back(MakeBox("Ricochet", 0.15f, 0.15f, 0.15f, 200, 190, 150));
    return out;
}

AnimationFile ChockAnimation(const ObjEntry& chock) {
    AnimationFile file;
    for (int k = 0; k < kChockFrames; ++k) {
        AnimFrame frame;
        float scale = 6.0f - 5.0f * static_cast<float>(k) / (kChockFrames - 1);
        for (ObjVertex v : chock.detail) {
            v.x *= scale;
            v.z *= scale;
            frame.vertices.push_back(v);
        }
        file.frames.push_back(frame);
    }
    return file;
}

TgaImage EffectTexture() {
    TgaImage image = SolidImage(256, 256, 24, 0, 0, 0);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            int col = x / 64, row = y / 48;
            float cx = (static_cast<float>(x % 64) - 31.5f) / 32.0f;
            float cy = (static_cast<float>(y % 48) - 23.5f) / 24.0f;
            float d = std::sqrt(cx * cx + cy * cy);
            if (y >= 210 && x >= 192) {
                // The smoke puff: a soft grey blob.
                float sx = (static_cast<float>(x) - 223.5f) / 32.0f, sy = (static_cast<float>(y) - 233.0f) / 23.0f;
                float k = std::max(0.0f, 1.0f - std::sqrt(sx * sx + sy * sy));
                SetPixel(image, x, y, Clamp(k * 200), Clamp(k * 200), Clamp(k * 210));
                continue;
            }
            int cell = row * 4 + col;
            if (cell > 15) continue;
            // A fire that flares up and dies down over its 16 frames.
            float life = 1.0f - static_cast<float>(cell) / 16.0f;
            float k = std::max(0.0f, 1.0f - d) * (0.4f + 0.6f * life);
            SetPixel(image, x, y, Clamp(k * 255), Clamp(k * k * 220), Clamp(k * k * k * 120));
        }
    }
    return image;
}

TgaImage BloodTexture() {
    // A round splash with a ragged rim, dark at its edge; outside it nothing
    // (black and see-through: keyed out or blended away).
    TgaImage image = SolidImage(32, 32, 32, 0, 0, 0, 0);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            float cx = (x - 15.5f) / 16.0f, cy = (y - 15.5f) / 16.0f;
            float r = std::sqrt(cx * cx + cy * cy);
            float rim = 0.8f + 0.15f * std::sin(7.0f * std::atan2(cy, cx));
            if (r > rim) continue;
            float k = 1.0f - r / rim;
            SetPixel(image, x, y, Clamp(90 + k * 140), Clamp(k * 12), Clamp(k * 8), Clamp(140 + k * 115));
        }
    }
    return image;
}

namespace {

// A small lattice hash, 0 to 1, for the pictures' grain.
float Grain(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

// Darkest in the middle, a little lighter to the rim: laid over the ground at
// part transparency it darkens what lies below as a shadow does.
TgaImage ShadowPicture() {
    TgaImage image = SolidImage(32, 32, 24, 0, 0, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            float cx = (x - 15.5f) / 16.0f, cy = (y - 15.5f) / 16.0f;
            float r = std::min(1.0f, std::sqrt(cx * cx + cy * cy));
            uint8_t v = Clamp(6.0f + 14.0f * r * r + 3.0f * Grain(x, y, 5));
            SetPixel(image, x, y, v, v, Clamp(v + 2.0f));
        }
    return image;
}

// A tracer's glow: white hot along the middle, yellow to orange at the sides.
TgaImage TracerPicture() {
    TgaImage image = SolidImage(32, 32, 24, 0, 0, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            float d = std::fabs(x - 15.5f) / 16.0f;
            float k = 1.0f - d * d;
            SetPixel(image, x, y, Clamp(200 + 55 * k), Clamp(120 + 130 * k), Clamp(40 + 180 * k * k * k));
        }
    return image;
}

// Sparks: bright specks on a yellow glow.
TgaImage SparkPicture() {
    TgaImage image = SolidImage(32, 32, 24, 0, 0, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            bool speck = Grain(x / 2, y / 2, 9) > 0.7f;
            SetPixel(image, x, y, 255, speck ? 250 : 190, speck ? 210 : 60);
        }
    return image;
}

// A haze of smoke: soft white clouds, for the blast's ring and the shells' trails.
TgaImage HazePicture() {
    TgaImage image = SolidImage(32, 32, 24, 0, 0, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            float k = 0.55f + 0.3f * Grain(x / 4, y / 4, 13) + 0.15f * Grain(x, y, 14);
            SetPixel(image, x, y, Clamp(255 * k), Clamp(255 * k), Clamp(255 * k));
        }
    return image;
}

// A boot's print: the sole and the heel with their tread, on black (keyed out).
TgaImage PrintPicture() {
    TgaImage image = SolidImage(16, 32, 24, 0, 0, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 16; ++x) {
            float cx = (x - 7.5f) / 7.0f;
            bool sole = y >= 2 && y < 19 && cx * cx + ((y - 10.5f) / 8.5f) * ((y - 10.5f) / 8.5f) < 1.0f;
            bool heel = y >= 22 && y < 30 && std::fabs(cx) < 0.8f;
            if (!sole && !heel) continue;
            uint8_t v = (y % 3 == 0) ? 150 : 220;  // the tread
            SetPixel(image, x, y, v, v, v);
        }
    return image;
}

}  // namespace

std::vector<std::pair<std::string, TgaImage>> EffectPictures() {
    return {{kShadowPicture, ShadowPicture()}, {"fxtracer.tga", TracerPicture()}, {"fxspark.tga", SparkPicture()},
            {"fxhaze.tga", HazePicture()},     {"fxprint.tga", PrintPicture()},   {"blood.tga", BloodTexture()}};
}

bool WriteEffectData(const std::string& dir, const ObjEntry& chock) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/ANM", ec);
    std::filesystem::create_directories(dir + "/24bits", ec);
    std::filesystem::create_directories(dir + "/SOUNDS/FX", ec);
    WavFormat f;  // 8-bit mono
    struct Sound {
        const char* name;
        std::string samples;
    };
    const Sound sounds[] = {
        {"/SOUNDS/FX/Crjuwatl.wav", Noise(f, 0.8, 0.5, 61, 0.6)},
        {"/SOUNDS/FX/obomb.wav", Sweep(f, 1.0, 900.0, 300.0, 0.5)},
        {"/SOUNDS/FX/WGaCho.WAV", Noise(f, 0.5, 0.4, 67, 0.2)},
        {"/SOUNDS/FX/cdiesp1.wav", Noise(f, 0.4, 0.7, 71, 0.3)},
    };
    for (const Sound& s : sounds)
        if (!WriteWav(dir + s.name, f, s.samples)) return false;
    for (const auto& [name, image] : EffectPictures())
        if (!WriteTga(dir + "/24bits/" + name, image)) return false;
    return WriteAnimationFile(dir + "/ANM/chock.anm", ChockAnimation(chock)) &&
           WriteTga(dir + "/24bits/" + kEffectTexture, EffectTexture());
}

std::string BuildEffectRecord(const EffectRecord& r) {
    std::string out;
    PutU32(out, r.effectFlag);
    if (r.effectFlag != 0 && !r.withoutRecord) {
        PutU32(out, 0);  // the release function's slot
        PutU16(out, r.nUsingEffect);
        PutU16(out, 0);
        PutF32(out, r.x), PutF32(out, r.y), PutF32(out, r.z);
        PutU8(out, r.waitTime), PutU8(out, r.randomTime), PutU8(out, r.smokeLive), PutU8(out, 0);
        PutF32(out, r.size), PutF32(out, r.density), PutF32(out, r.expandFactor);
        PutI32(out, r.timeToSmoke), PutI32(out, r.animationStart);
        PutU8(out, r.type), PutU8(out, 0), PutU8(out, 0), PutU8(out, 0);
        PutU32(out, 0);  // the link's slot
    }
    if (r.truncateTo && *r.truncateTo < out.size()) out.resize(*r.truncateTo);
    return out;
}

}  // namespace datakit
