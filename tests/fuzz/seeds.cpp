// Writes the fuzz harnesses' seed corpora and regression cases:
//   fuzzseeds FOLDER
// makes FOLDER/<harness>/seeds/<name> and FOLDER/<harness>/regressions/<name>.
// Seeds are small well-formed files the harness's fixtures fit; every
// regression case is an input that once broke a loader.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "datakit/binary.h"
#include "datakit/datakit.h"
#include "datakit/effectkit.h"
#include "datakit/soundlists.h"
#include "datakit/wavfile.h"
#include "fixtures.h"

namespace {

std::string folder;
bool failed = false;

void Put(const std::string& harness, const std::string& kind, const std::string& name, const std::string& bytes) {
    static std::set<std::string> emptied;  // what an earlier run wrote goes first
    std::string dir = folder + "/" + harness + "/" + kind;
    if (emptied.insert(dir).second) std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (!datakit::WriteBytes(dir + "/" + name, bytes)) {
        std::fprintf(stderr, "fuzzseeds: cannot write %s/%s\n", dir.c_str(), name.c_str());
        failed = true;
    }
}

void Seed(const std::string& harness, const std::string& name, const std::string& bytes) {
    Put(harness, "seeds", name, bytes);
}

void Regression(const std::string& harness, const std::string& name, const std::string& bytes) {
    Put(harness, "regressions", name, bytes);
}

void ObjectSeeds() {
    Seed("objects", "library", datakit::BuildObjectLibrary(fuzzfix::Library()));
    Seed("objects", "landscape", datakit::BuildObjectLibrary(fuzzfix::LandLibrary()));
    datakit::ObjectLibrary textured;
    textured.textures = {"Crate.tga", "tread.tga"};
    datakit::ObjEntry box = datakit::MakeBox("Tank", 20, 10, 30, 100, 150, 200, 1);
    box.large.faces[0].flags = datakit::kFaceTwoSided | datakit::kFaceColorKey | datakit::kFaceAdditive |
                               datakit::kFaceHidden | datakit::kFaceDetail1;
    textured.entries.push_back(box);
    datakit::ObjEntry empty;
    empty.name = "marker";
    textured.entries.push_back(empty);
    Seed("objects", "textured", datakit::BuildObjectLibrary(textured));

    // One entry of one vertex whose large mesh has an edge from vertex 1.
    datakit::ObjectLibrary edge;
    datakit::ObjEntry lone;
    lone.name = "land";
    lone.detail = {{0, 0, 0}};
    lone.large.edges = {{1, 0, 1}};
    edge.entries.push_back(lone);
    Regression("objects", "edge-beyond-the-vertices", datakit::BuildObjectLibrary(edge));
}

void SettingsSeeds() {
    Seed("settings", "defaults",
         datakit::BuildInfoStream(
             {datakit::PlayInfoRecord(), datakit::LevelsDoneRecord({1, 255, 1}), datakit::OptionsMenuRecord()}));
    datakit::OptionsMenuFields odd;
    odd.ScreenResX = 0;
    odd.NrChannels = -3;
    odd.LangInx = 9;
    datakit::PlayInfoFields play;
    play.Level = 0;
    play.PlayerName = std::string(20, 'x');
    Seed("settings", "out-of-range",
         datakit::BuildInfoStream({datakit::OptionsMenuRecord(odd), datakit::PlayInfoRecord(play),
                                   datakit::InfoRecord{"Other", {1, 2, 3}}}));
}

datakit::TgaImage Gradient(int w, int h, int bits) {
    datakit::TgaImage im = datakit::SolidImage(w, h, bits, 0, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            datakit::SetPixel(im, x, y, static_cast<uint8_t>(16 * x), static_cast<uint8_t>(16 * y), 7,
                              static_cast<uint8_t>(40 + x));
    return im;
}

void TgaSeeds() {
    Seed("tga", "rgb-8x8", datakit::BuildTga(Gradient(8, 8, 24)));
    datakit::TgaVariant rle;
    rle.imageType = 10;
    Seed("tga", "rgba-runs-16x4", datakit::BuildTga(Gradient(16, 4, 32), rle));
    datakit::TgaImage top = datakit::SolidImage(4, 8, 24, 10, 20, 30);
    top.topDown = true;
    datakit::TgaVariant rows;
    rows.imageType = 10;
    rows.rowPackets = true;
    rows.maxPacket = 3;
    rows.id = "picture";
    Seed("tga", "rows-from-the-top", datakit::BuildTga(top, rows));
    datakit::TgaVariant raw;
    raw.imageType = 10;
    raw.rawOnly = true;
    Seed("tga", "raw-packets", datakit::BuildTga(Gradient(2, 2, 32), raw));
    Seed("tga", "wide-512x2", datakit::BuildTga(datakit::SolidImage(512, 2, 24, 1, 2, 3)));
}

void TextureSeeds() {
    datakit::TextureCacheFile two;
    for (auto [name, image] : {std::pair{"Crate.tga", Gradient(8, 8, 24)}, std::pair{"glass.tga", Gradient(4, 2, 32)}}) {
        datakit::CachedTexture t;
        t.name = name;
        t.image = image;
        two.textures.push_back(t);
    }
    Seed("texcache", "two-pictures", datakit::BuildTextureCache(two));
    Seed("texcache", "empty", datakit::BuildTextureCache({}));

    Seed("texlist", "names", datakit::BuildTextureList({"Crate.tga", "glass", "missing.tga", "CRATE.BMP"}));
    Seed("texlist", "cut", datakit::BuildTextureList({"glass.tga"}, "Crat"));
}

void SoundSeeds() {
    datakit::WavFormat mono = fuzzfix::Format(1, 8, 11025), stereo = fuzzfix::Format(2, 16, 22050);
    Seed("wave", "mono-8", datakit::WavImage(mono, datakit::Tone(mono, 0.01, 440, 0.5)));
    Seed("wave", "stereo-16", datakit::WavImage(stereo, datakit::Tone(stereo, 0.01, 220, 0.5)));
    datakit::WavLayout around;
    around.before = {{"LIST", "INFOtext"}};
    around.between = {{"fact", std::string(4, '\0')}, {"odd ", "abc"}};
    Seed("wave", "chunks-around", datakit::WavImage(mono, datakit::Tone(mono, 0.005, 440, 0.5), around));
    datakit::WavLayout cut;
    cut.declaredDataSize = 400;
    Seed("wave", "cut-short", datakit::WavImage(mono, std::string(40, '\x80'), cut));
    Regression("wave", "empty-data", datakit::WavImage(mono, ""));
    datakit::WavFormat packed = mono;
    packed.tag = 2;
    packed.extra = std::string(2, '\0');
    Regression("wave", "not-pcm", datakit::WavImage(packed, std::string(64, '\x80')));

    Seed("soundlist", "list",
         datakit::PreloadListImage({{"SOUND\\shot.wav", 0}, {"SOUND\\engine.wav", 1}, {"SOUND\\missing.wav", 2}}));

    datakit::LoopingSoundRecord engine;
    engine.proInx = 1;
    engine.name = "SOUND\\engine.wav";
    datakit::LoopingSoundRecord shot;
    shot.proInx = 3;
    shot.name = "SOUND\\shot.wav";
    shot.flags = 3;
    shot.intensity = 0.5f;
    Seed("loopsounds", "two", datakit::LoopingSoundsSection({engine, shot}));
    Seed("loopsounds", "none", datakit::LoopingSoundsSection({}));
}

void AnimationSeeds() {
    const std::vector<datakit::ObjVertex> box = fuzzfix::BoxVertices();
    Seed("animation", "walk", datakit::BuildAnimationFile(datakit::MoveFrames(box, 4, {1, 0, 2})));
    datakit::AnimationFile turn = datakit::MoveFrames(box, 3, {0, -1, 0});
    for (datakit::AnimFrame& f : turn.frames) f.systems.push_back({{0, 5, 0}, {1, 0, 0}, {0, 1, 0}});
    Seed("animation", "with-a-system", datakit::BuildAnimationFile(turn));
    Seed("animation", "far-out", datakit::BuildAnimationFile(datakit::MoveFrames(box, 3, {700, 0, 0})));
    // Finite in the file, beyond the float range once doubled.
    std::vector<datakit::ObjVertex> huge(box.size(), {3e38f, -3e38f, 3e38f});
    Regression("animation", "overflow-when-magnified", datakit::BuildAnimationFile(datakit::MoveFrames(huge, 3, {})));

    datakit::AniCache cache;
    cache.loads = {{"ANM\\walk.ani", 0, 0xFFFF, 0, 1.0f, 1},
                   {"ANM\\turn.ani", 1, 1, 1, 2.0f, 0},
                   {"ANM\\walk.ani", 2, 3, 2, 0.5f, 0},
                   {"ANM\\missing.ani", 0, 0xFFFF, 3, 1.0f, 0}};
    Seed("anicache", "four-loads", datakit::BuildAniCache(cache));
}

datakit::ObjCacheEntry Entry(const std::string& name, int32_t projects, int32_t plainScriptNotFound) {
    datakit::ObjCacheEntry e;
    e.name = name;
    e.projects = projects;
    e.plainScriptNotFound = plainScriptNotFound;
    return e;
}

void CacheSeeds() {
    datakit::ObjectCache objects;
    objects.entries = {Entry("Box", 3, 1), Entry("Tetra", 2, 0), Entry("crate", 0, 1), Entry("gone", 1, 1)};
    objects.triples = {2, 1, 0, 0};
    objects.pMax = 9;
    objects.oMax = 4;
    Seed("objcache", "four-entries", datakit::BuildObjectCache(objects));
    // Four entries of the most projects and mesh triples each: more than the arena holds.
    datakit::ObjectCache full;
    for (const char* name : {"Box", "Tetra", "crate", "floor"}) full.entries.push_back(Entry(name, 16384, 1));
    full.triples = {16384, 16384, 16384, 16384};
    Regression("objcache", "65537-projects-and-their-meshes", datakit::BuildObjectCache(full));

    // The fixture landscape: the camera is project 0, the landscape 1 and its view 2.
    datakit::FaceCache faces;
    faces.pMax = 6;
    faces.records = {{1, 0, 0}, {2, 5, 0}};
    Seed("facecache", "two-projects", datakit::BuildFaceCache(faces));

    datakit::LandscapeCounts counts = datakit::CountLandscape(datakit::MakeLandscape(fuzzfix::LandLayout()));
    datakit::WaterCacheImage water;
    water.nFaces = counts.landFaces + counts.waterFaces;
    water.links = {{counts.landFaces, 14}, {counts.landFaces + 1, 15}};
    water.waves = {14, 15, 20};
    water.calm = {3, 4};
    Seed("watercache", "links", datakit::BuildWaterCache(water));
}

// The script-event section: a count, then per call its delay, project, name
// (length with the terminator) and arguments.
struct SavedCall {
    int32_t ticks;
    std::string function;
    std::vector<float> args;
};

std::string ScriptEvents(const std::vector<SavedCall>& calls) {
    std::string out;
    datakit::PutI32(out, static_cast<int32_t>(calls.size()));
    for (const SavedCall& c : calls) {
        datakit::PutI32(out, c.ticks);
        datakit::PutI32(out, 1);
        datakit::PutI32(out, static_cast<int32_t>(c.function.size() + 1));
        out += c.function;
        out.push_back('\0');
        for (float a : c.args) datakit::PutF32(out, a);
    }
    return out;
}

void EventSeeds() {
    Seed("events", "two-calls", ScriptEvents({{100, "Explode", {1.5f, 2.5f}}, {2, "Tick", {}}}));
    Seed("events", "due-now", ScriptEvents({{0, "tick", {}}}));
    Regression("events", "largest-delay", ScriptEvents({{0x7fffffff, "Tick", {}}}));
}

void BitmapSeeds() {
    datakit::BmpImage indexed;
    indexed.width = 5;
    indexed.height = 3;
    indexed.colors = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int i = 0; i < 15; ++i) indexed.pixels.push_back(static_cast<uint32_t>(i % 4));
    Seed("bmp", "indexed-5x3", datakit::BuildBmp(indexed));
    datakit::BmpImage rgb;
    rgb.width = 3;
    rgb.height = 2;
    rgb.bits = 24;
    rgb.pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0};
    Seed("bmp", "rgb-3x2", datakit::BuildBmp(rgb));
}

void FeedSeeds() {
    Seed("feed", "every-kind",
         "# a short session\n0 key 57 down\n40 key 57 up\n100 mouse 320 240\n150 focus 0\n160 focus 1\n"
         "  \n900 close\n");
    Seed("feed", "keys", "10 key 1 down\r\n20 key 1 up\r\n");
    Regression("feed", "number-out-of-range", "0 mouse 99999999999 5\n");
}

void WeaponTableSeeds() {
    datakit::WpnInfoTable table;
    datakit::WpnInfoRow knife;
    knife.name = "knife";
    knife.sound.reset();
    datakit::WpnInfoRow cannon;
    cannon.name = "cannon";
    cannon.ammoType = "Shell";
    cannon.fireDelay = 1.5f;
    datakit::WpnInfoRow gas;
    gas.name = "gasw";
    gas.ammoType = "GAS";
    gas.lines = datakit::WpnInfoRecordLines(gas);
    (*gas.lines)[6] = "NoSound";
    table.rows = {knife, cannon, gas};
    Seed("wpninfo", "three-rows", datakit::WpnInfoImage(table));
    table.finalLineEnd = true;
    Seed("wpninfo", "line-ends", datakit::WpnInfoImage(table));
    Seed("wpninfo", "no-rows", datakit::WpnInfoImage(datakit::WpnInfoTable{}));
}

void EffectSeeds() {
    datakit::EffectRecord smoking;
    smoking.timeToSmoke = 1036;
    datakit::EffectRecord burning = smoking;
    burning.effectFlag = 3;
    datakit::EffectRecord none;
    none.effectFlag = 0;
    Seed("effects", "four-projects",
         datakit::BuildEffectRecord(smoking) + datakit::BuildEffectRecord(none) + datakit::BuildEffectRecord(burning) +
             datakit::BuildEffectRecord(none));
    Seed("effects", "nothing-smokes", std::string(16, '\0'));
    datakit::EffectRecord flagOnly = smoking;
    flagOnly.withoutRecord = true;
    Regression("effects", "flag-without-record", datakit::BuildEffectRecord(flagOnly));
    datakit::EffectRecord cut = smoking;
    cut.truncateTo = 30;
    Regression("effects", "record-cut-short", datakit::BuildEffectRecord(cut));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzzseeds FOLDER\n");
        return 2;
    }
    folder = argv[1];
    ObjectSeeds();
    SettingsSeeds();
    TgaSeeds();
    TextureSeeds();
    SoundSeeds();
    AnimationSeeds();
    CacheSeeds();
    EventSeeds();
    BitmapSeeds();
    FeedSeeds();
    WeaponTableSeeds();
    EffectSeeds();
    return failed ? 1 : 0;
}
