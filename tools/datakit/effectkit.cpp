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

std::vector<ObjEntry> EffectObjects(uint16_t fx) {
    std::vector<ObjEntry> out;
    for (const char* name : {"smoke", "bsmoke", "firecoll", "stflar1", "Sparks", "stblood", "Flame2", "flm_mgun",
                             "flm_airg"})
        out.push_back(MakeSprite(name, fx));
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
    out.push_back(MakeBox("Grenade2", 0.5f, 0.6f, 0.5f, 60, 80, 50));
    out.push_back(MakeBox("gasamo", 0.5f, 0.5f, 1.0f, 90, 120, 60));
    out.push_back(Flat("AmmoSh", 1.0f, 0, 0, 0));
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
    TgaImage image = SolidImage(32, 32, 24, 0, 0, 0);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            float cx = (x - 15.5f) / 16.0f, cy = (y - 15.5f) / 16.0f;
            float k = std::max(0.0f, 1.0f - std::sqrt(cx * cx + cy * cy));
            SetPixel(image, x, y, Clamp(80 + k * 150), 0, 0);
        }
    }
    return image;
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
    return WriteAnimationFile(dir + "/ANM/chock.anm", ChockAnimation(chock)) &&
           WriteTga(dir + "/24bits/" + kEffectTexture, EffectTexture()) &&
           WriteTga(dir + "/24bits/blood.tga", BloodTexture());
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
