// The demo's models as the game loads them from the object library mkdemo
// writes: every face of every model a level or an effect draws (people,
// vehicles, buildings, guns, shots, grenades, blood, debris, gibs, the blast's
// ring, footprints, trails and the drop shadows; of both levels) has a texture,
// for the renderer draws no face without one, and every texture they name is in
// the texture cache that all back ends read, with the software device's picture
// beside it. Only the helpers the data kit names as never seen stay plain, and
// the shadows are dark and let the ground show through.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3dload.h"
#include "engine/Direct3d/RenderTable.h"
#include "datakit/modelart.h"
#include "datakit/texcache.h"
#include "datakit/tga.h"
#include "rig/enginereset.h"
#include "rig/level.h"
#include "rig/log.h"
#include "testutil.h"

namespace {

// The texture handles the loader asks for, one per name.
std::map<void*, std::string>& Requested() {
    static std::map<void*, std::string> names;
    return names;
}
void* NamedTexture(const char* name, int) {
    static std::map<std::string, int> handles;
    int& h = handles[name];
    Requested()[&h] = name;
    return &h;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The object names a world file places: each entry's name up to its "_" or ".".
std::vector<std::string> PlacedNames(const std::filesystem::path& world) {
    std::ifstream in(world, std::ios::binary);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Name:", 0) != 0) continue;
        std::string name = line.substr(5);
        if (!name.empty() && name.back() == '\r') name.pop_back();
        names.push_back(name.substr(0, name.find_first_of("_.")));
    }
    return names;
}

// The drop shadows of people, vehicles and grenades.
const std::set<std::string> kShadows = {"manSH",   "RCBodSH", "MercSH",  "TruckSH", "mcsh",
                                        "STShadow", "Tank3sh", "PlaneSh", "AmmoSh"};

}  // namespace

TEST(DemoModels, EveryFaceOfEveryDrawnModelHasATextureTheBackEndsFind) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    std::filesystem::current_path(dir.path());
    // The library's models are loaded here, in the test program itself: the
    // engine is emptied again however the test ends, so that a level the next
    // test starts finds it as a fresh program would.
    struct Cleanup {
        ~Cleanup() {
            ResetEngine();
            CreateTextureFunc = nullptr;
        }
    } cleanup;
    CreateTextureFunc = NamedTexture;
    Requested().clear();

    // Every model of the library but the helpers never seen.
    std::set<std::string> drawn, plain;
    std::map<std::string, std::pair<int, int>> shadowAlpha;  // the least and most opacity of a shadow's faces
    std::map<std::string, void*> shadowPicture;
    int models = 0, faces = 0;
    Logged([&] {
        ASSERT_GT(OpenObjectFile(), 0);
        for (int i = 0; i < nFiles; ++i) {
            std::string name = GetStringIndex(i);
            int p = LoadProject(i, 0);
            ASSERT_GE(p, 0) << name;
            const OrgProjectStruct* pro = Pro[p];
            const bool unseen = datakit::IsUnseenModel(name);
            const bool shadow = kShadows.count(name) == 1;
            bool any = false, untextured = false;
            for (const OrgObjectStruct* mesh : {pro->Large, pro->Medium, pro->Small}) {
                if (!mesh) continue;
                for (int f = 0; f < mesh->nFaces; ++f) {
                    const OrgFaceStruct* face = mesh->OrgpFaces[f];
                    if (!face->texturePtr) untextured = true;
                    if (face->Type & FACE_HIDDEN) continue;
                    any = true;
                    if (unseen) continue;
                    ++faces;
                    EXPECT_NE(face->texturePtr, nullptr) << name << " face " << f;
                    if (shadow) {
                        auto [at, fresh] = shadowAlpha.emplace(name, std::pair{face->alpha, face->alpha});
                        at->second.first = std::min<int>(at->second.first, face->alpha);
                        at->second.second = std::max<int>(at->second.second, face->alpha);
                        shadowPicture[name] = face->texturePtr;
                    }
                }
            }
            if (untextured) plain.insert(Lower(name));
            if (any && !unseen) ++models, drawn.insert(Lower(name));
        }
    });
    EXPECT_GT(models, 100);
    EXPECT_GT(faces, 3000);

    // What the levels place is among them (names the library lacks are markers:
    // start points, lights).
    for (const char* world : {"LEVEL1/World.DAT", "LEVEL2/World.DAT"})
        for (const std::string& name : PlacedNames(dir / world)) {
            int index = FindDataIndex(name.c_str());
            if (index < 0) continue;
            EXPECT_FALSE(datakit::IsUnseenModel(name)) << world << " places " << name;
        }
    for (const char* model : {"guard", "Civil", "dog", "redupper", "redlower", "rcbody", "RCWheel", "wBoat", "zeppe",
                              "ZeppG", "tower", "hut", "exit", "lamp", "tree", "sandbags", "banner", "kpist",
                              "grenade", "crate", "bcrate",
                              // what the effects draw: shots, shells and grenades in flight, their flashes, sparks,
                              // blood, debris, gibs, the blast's ring, footprints and trails
                              "GunShot", "GunShot2", "STShot", "Bomb", "Grenade2", "gasamo", "Ricochet", "Flame2",
                              "flm_mgun", "stflar1", "smoke", "blood", "stblood", "liblood", "debris1", "exptria",
                              "gibleg1", "giblrg1", "gibskul1", "gibsml1", "chock", "ManTrack", "AirTrac"})
        EXPECT_EQ(drawn.count(Lower(model)), 1u) << model;

    // The helpers no player sees are the only plain models, each named once
    // with its reason.
    std::set<std::string> named;
    for (const datakit::UnseenModel& u : datakit::UnseenModels()) {
        EXPECT_TRUE(named.insert(Lower(u.model)).second) << u.model;
        EXPECT_GT(std::string(u.why).size(), 20u) << u.model;
    }
    EXPECT_EQ(plain, named);
    EXPECT_EQ(named, (std::set<std::string>{"tetra", "red", "lof", "w512pts"}));

    // Every drop shadow lets the ground show through, and darkens it: its
    // picture is dark.
    EXPECT_EQ(shadowAlpha.size(), kShadows.size());
    for (const auto& [name, alpha] : shadowAlpha) {
        EXPECT_GE(alpha.first, 100) << name << ": too faint";
        EXPECT_LE(alpha.second, 200) << name << ": not see-through";
        datakit::TgaImage picture;
        ASSERT_TRUE(datakit::ReadTga(std::filesystem::path(dir / "24bits") / Requested()[shadowPicture[name]], &picture))
            << name;
        double sum = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                auto p = datakit::GetPixel(picture, x, y);
                sum += (p[0] + p[1] + p[2]) / 3.0;
            }
        EXPECT_LT(sum / (picture.width * picture.height), 32.0) << name << ": not dark";
    }

    // The pictures are in the texture cache (the Glide back end reads only the
    // cache) and, where the software device's pictures are written, in "8bits".
    std::ifstream cacheFile(dir / "24bits/textures.dat", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(cacheFile)), std::istreambuf_iterator<char>());
    int32_t count = 0;
    std::vector<datakit::CacheEntryView> entries;
    ASSERT_TRUE(datakit::ParseTextureCache(bytes, &count, &entries));
    std::set<std::string> cached;
    for (const auto& e : entries)
        if (!e.pixels.empty()) cached.insert(Lower(e.name));
    bool software = std::filesystem::is_directory(dir / "8bits");
    std::set<std::string> names;
    for (const auto& [handle, name] : Requested()) names.insert(name);
    EXPECT_GT(names.size(), 20u);
    for (const std::string& name : names) {
        EXPECT_EQ(cached.count(Lower(name)), 1u) << name;
        // Patterned, not one flat colour (but for the even night sky behind everything).
        datakit::TgaImage picture;
        ASSERT_TRUE(datakit::ReadTga(std::filesystem::path(dir / "24bits") / name, &picture)) << name;
        std::set<uint32_t> colours;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                auto p = datakit::GetPixel(picture, x, y);
                colours.insert(static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
            }
        if (name != "nightsky.tga") {
            EXPECT_GE(colours.size(), 2u) << name;
        }
        if (software) {
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir / "8bits") / (name.substr(0, name.size() - 4) + ".bmp")))
                << name;
        }
    }
}
