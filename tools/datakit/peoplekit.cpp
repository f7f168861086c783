#include "datakit/peoplekit.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "datakit/wavfile.h"

namespace datakit {

namespace {

// A box without a collision mesh: the body's tetrahedron collides for it.
ObjEntry Ghost(const std::string& name, float hx, float hy, float hz, uint8_t r, uint8_t g, uint8_t b) {
    ObjEntry e = MakeBox(name, hx, hy, hz, r, g, b);
    e.collision.clear();
    e.detect = ObjMesh{};
    return e;
}

const ObjEntry& Find(const ObjectLibrary& library, const std::string& name) {
    for (const ObjEntry& e : library.entries)
        if (e.name == name) return e;
    throw std::invalid_argument("the library has no entry " + name);
}

struct Kind {
    const char* mesh;
    const char* file;
    int frames;
};
const Kind kKinds[] = {
    {"guard", "guard.anm", 857},     {"Civil", "Civil.anm", 573},     {"Oldfool", "Old_fool.anm", 270},
    {"Priest", "priest.anm", 110},   {"Prisoner", "Prisoner.anm", 190}, {"Svetlan", "Svetlan3.anm", 40},
    {"DrMeyer", "DrMeyer.anm", 50},  {"Scient", "Scient.anm", 300},   {"eliteg", "eliteg.anm", 220},
    {"GasGuard", "GasGuard.anm", 290}, {"sailor", "sailor.anm", 400}, {"Stromb", "Stromb.anm", 260},
    {"Tsar", "Tsar.anm", 260},       {"traitor", "traitor.anm", 260}, {"dog", "dog.anm", 28},
    {"Hyena", "hyena.anm", 28},      {"wolf", "wolf.anm", 32},        {"bird", "bird.anm", 12},
};

// The way a death animation falls: backwards, forwards or to either side of
// the body (the mesh looks along +Z, its right is +X).
enum class Fall { Back, Forward, Left, Right };

struct DeathAnimation {
    int start, end;  // frames of the kind's file
    Fall fall;
};

// The death animations of the soldiers' list (the standing deaths, then the
// crouched ones) and of the civilian's.
const DeathAnimation kGuardDeaths[] = {
    {284, 304, Fall::Back}, {305, 323, Fall::Forward}, {324, 340, Fall::Back},    {341, 361, Fall::Left},
    {362, 378, Fall::Right}, {379, 393, Fall::Back},   {812, 833, Fall::Forward}, {537, 553, Fall::Back},
    {571, 587, Fall::Left},  {588, 604, Fall::Right},  {605, 621, Fall::Forward},
};
const DeathAnimation kCivilDeaths[] = {
    {224, 240, Fall::Back}, {241, 257, Fall::Forward}, {258, 272, Fall::Left}, {184, 202, Fall::Right},
    {203, 223, Fall::Back}, {273, 303, Fall::Forward}, {550, 572, Fall::Back},
};

// The body stands on its physics body, whose lowest corner ("Tetra") lies this
// far below the body's origin; the mesh hangs `lift` above that origin.
constexpr float kBodyBase = 4.0f;

// The pose at fraction t (0 to 1) of a death animation: the mesh tips over about
// its lower edge on the side it falls to, down to the land, in the first 0.6 of
// the animation (it gathers speed as it goes), and lies there for the rest.
std::vector<ObjVertex> FallenPose(const std::vector<ObjVertex>& vertices, Fall fall, float t, float lift) {
    if (vertices.empty()) return vertices;
    float minX = vertices[0].x, maxX = minX, maxY = vertices[0].y, minZ = vertices[0].z, maxZ = minZ;
    for (const ObjVertex& v : vertices) {
        minX = std::min(minX, v.x), maxX = std::max(maxX, v.x), maxY = std::max(maxY, v.y);
        minZ = std::min(minZ, v.z), maxZ = std::max(maxZ, v.z);
    }
    float k = std::clamp((t - 0.1f) / 0.5f, 0.0f, 1.0f);
    float a = 1.5707963f * k * k;
    float c = std::cos(a), sn = std::sin(a);
    // Y grows downward: the feet are at maxY, the land a little below them.
    float drop = std::max(0.0f, lift + kBodyBase - maxY) * k * k;
    std::vector<ObjVertex> out;
    for (const ObjVertex& v : vertices) {
        ObjVertex w = v;
        float dy = v.y - maxY;
        switch (fall) {
            case Fall::Back: {
                float dz = v.z - minZ;
                w.z = minZ + dz * c + dy * sn, w.y = maxY + dy * c - dz * sn;
                break;
            }
            case Fall::Forward: {
                float dz = v.z - maxZ;
                w.z = maxZ + dz * c - dy * sn, w.y = maxY + dy * c + dz * sn;
                break;
            }
            case Fall::Left: {
                float dx = v.x - minX;
                w.x = minX + dx * c + dy * sn, w.y = maxY + dy * c - dx * sn;
                break;
            }
            case Fall::Right: {
                float dx = v.x - maxX;
                w.x = maxX + dx * c - dy * sn, w.y = maxY + dy * c + dx * sn;
                break;
            }
        }
        w.y += drop;
        out.push_back(w);
    }
    return out;
}

// Every frame moves the mesh a little along X, as the other animations do; the
// frames of a death animation also fall over and lie.
AnimationFile PersonFile(const ObjEntry& mesh, int frames, const DeathAnimation* deaths, size_t nDeaths,
                         float lift) {
    AnimationFile file = MoveFrames(mesh.detail, frames, {0.01f, 0, 0});
    for (size_t d = 0; d < nDeaths; ++d) {
        const DeathAnimation& death = deaths[d];
        for (int f = death.start; f <= death.end && f < frames; ++f) {
            float t = static_cast<float>(f - death.start) / static_cast<float>(death.end - death.start);
            std::vector<ObjVertex> pose = FallenPose(mesh.detail, death.fall, t, lift);
            for (ObjVertex& v : pose) v.x += 0.01f * static_cast<float>(f);
            file.frames[static_cast<size_t>(f)].vertices = std::move(pose);
        }
    }
    return file;
}

}  // namespace

std::vector<ObjEntry> PeopleObjects() {
    std::vector<ObjEntry> entries;
    for (const Kind& k : kKinds) {
        std::string name = k.mesh;
        if (name == "dog" || name == "Hyena" || name == "wolf")
            entries.push_back(Ghost(name, 2.0f, 3.0f, 5.0f, 120, 90, 60));
        else if (name == "bird")
            entries.push_back(Ghost(name, 0.05f, 0.01f, 0.03f, 40, 40, 40));
        else
            entries.push_back(Ghost(name, 3.0f, 14.0f, 2.0f, 90, 100, 80));
    }
    // Type 5 wears the officer's mesh, type 55 the new civilian's.
    entries.push_back(Ghost("officer", 3.0f, 14.0f, 2.0f, 60, 60, 90));
    entries.push_back(Ghost("newciv", 3.0f, 14.0f, 2.0f, 90, 60, 60));
    entries.push_back(MakeBox("hpacksml", 1.0f, 0.5f, 1.0f, 200, 30, 30));
    return entries;
}

std::vector<PeopleAnimation> PeopleAnimations(const ObjectLibrary& library) {
    std::vector<PeopleAnimation> files;
    for (const Kind& k : kKinds) {
        const ObjEntry& mesh = Find(library, k.mesh);
        std::string name = k.mesh;
        // The soldiers hang their mesh 14 above the body, the others 15.
        AnimationFile file = name == "guard"   ? PersonFile(mesh, k.frames, kGuardDeaths, std::size(kGuardDeaths), 14.0f)
                             : name == "Civil" ? PersonFile(mesh, k.frames, kCivilDeaths, std::size(kCivilDeaths), 15.0f)
                                               : MoveFrames(mesh.detail, k.frames, {0.01f, 0, 0});
        files.push_back({std::string("ANM/") + k.file, std::move(file)});
    }
    return files;
}

std::vector<std::string> PeopleSounds() {
    std::vector<std::string> names;
    const struct {
        const char* folder;
        const char* prefix;
        int hits, deaths;
    } sets[] = {{"officer", "go", 3, 2}, {"civil", "g3", 2, 2}, {"guard", "gg", 4, 3}};
    for (const auto& s : sets) {
        std::string base = std::string("SOUNDS/CHARFX/") + s.folder + "/" + s.prefix;
        for (int n = 0; n < s.hits; ++n) names.push_back(base + "HIT" + std::to_string(n) + ".wav");
        for (int n = 1; n <= s.deaths; ++n) names.push_back(base + "die" + std::to_string(n) + ".wav");
        names.push_back(base + "fire.wav");
        names.push_back(base + "gasWe2.wav");
    }
    for (const char* fx : {"CDOGBar1", "CDOGBar3", "CDogAtt1", "CDogAtt2", "CDOHurt1", "CDODie1", "CHYEBar1",
                           "CHYEBar2", "CHYEAtt1", "CHYEAtt2", "CHyHurt1", "CHYDie", "CWOAtt3", "CWOAtt2", "CWOHurt1",
                           "CWODie", "CWOHow1", "CWOHow2", "cdiesp1", "WBaFire"})
        names.push_back(std::string("SOUNDS/FX/") + fx + ".wav");
    return names;
}

bool WritePeopleData(const std::string& dir, const ObjectLibrary& library) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/ANM", ec);
    for (const PeopleAnimation& a : PeopleAnimations(library))
        if (!WriteAnimationFile(dir + "/" + a.path, a.file)) return false;
    WavFormat f;
    std::string samples = Tone(f, 0.1, 330.0, 0.3);
    for (const std::string& name : PeopleSounds()) {
        std::filesystem::path p = dir + "/" + name;
        std::filesystem::create_directories(p.parent_path(), ec);
        if (!WriteWav(p.string(), f, samples)) return false;
    }
    return true;
}

}  // namespace datakit
