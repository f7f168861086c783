#include "datakit/peoplekit.h"

#include <filesystem>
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
    for (const Kind& k : kKinds)
        files.push_back({std::string("ANM/") + k.file, MoveFrames(Find(library, k.mesh).detail, k.frames, {0.01f, 0, 0})});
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
