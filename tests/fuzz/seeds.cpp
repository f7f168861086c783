// Writes the fuzz harnesses' seed corpora and regression cases:
//   fuzzseeds FOLDER
// makes FOLDER/<harness>/seeds/<name> and FOLDER/<harness>/regressions/<name>.
// Seeds are small well-formed files the harness's fixtures fit; every
// regression case is an input that once broke a loader.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "datakit/aimap.h"
#include "datakit/binary.h"
#include "datakit/datakit.h"
#include "datakit/scriptfiles.h"
#include "datakit/effectkit.h"
#include "datakit/menuscript.h"
#include "datakit/missionrecords.h"
#include "datakit/soundlists.h"
#include "datakit/wavfile.h"
#include "datakit/savegame.h"
#include "datakit/world.h"
#include "fixtures.h"
#include "scriptfixtures.h"

namespace {

std::string folder;
bool failed = false;
// The first seeds of each harness, in the order written (for its regression cases).
std::map<std::string, std::vector<std::pair<std::string, std::string>>> firstSeeds;
constexpr size_t kSeedsKept = 2;

void Put(const std::string& harness, const std::string& kind, const std::string& name, const std::string& bytes) {
    if (kind == "seeds" && firstSeeds[harness].size() < kSeedsKept) firstSeeds[harness].emplace_back(name, bytes);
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
    // The menu's save-game thumbnails: what the game writes, and one stored from the top.
    Seed("thumbnail", "game-80x60", datakit::BuildTga(Gradient(80, 60, 24)));
    datakit::TgaImage fromTop = Gradient(5, 3, 32);
    fromTop.topDown = true;
    datakit::TgaVariant named;
    named.id = "thumb";
    Seed("thumbnail", "from-the-top", datakit::BuildTga(fromTop, named));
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
    // Once read name by name, each looked up in all before it: a list of more
    // names than the texture cache's 2048 pictures.
    std::vector<std::string> many = {"Crate.tga", "glass"};
    for (int i = 0; i < 2100; ++i) many.push_back("junk" + std::to_string(i));
    Regression("texlist", "longer-than-the-cache", datakit::BuildTextureList(many));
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

// Calls of project 1 (the harness's bound instance).
datakit::ScriptEventRecord Call(int32_t ticks, const char* function, std::vector<float> args = {}) {
    datakit::ScriptEventRecord r;
    r.ticks = ticks;
    r.project = 1;
    r.function = function;
    r.args = std::move(args);
    return r;
}

void EventSeeds() {
    Seed("events", "two-calls", datakit::ScriptEventsSection({Call(100, "Explode", {1.5f, 2.5f}), Call(2, "Tick")}));
    Seed("events", "due-now", datakit::ScriptEventsSection({Call(0, "tick")}));
    Regression("events", "largest-delay", datakit::ScriptEventsSection({Call(0x7fffffff, "Tick")}));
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
    datakit::BmpImage alpha = rgb;  // a software picture with see-through texels
    alpha.bits = 32;
    alpha.pixels = {0xFFFF0000u, 0, 0xFF0000FFu, 0x80123456u, 0xFFFFFFFFu, 0};
    Seed("bmp", "alpha-3x2", datakit::BuildBmp(alpha));
}

void FeedSeeds() {
    Seed("feed", "every-kind",
         "# a short session\n0 key 57 down\n40 key 57 up\n100 mouse 320 240\n150 focus 0\n160 focus 1\n"
         "  \n900 close\n");
    Seed("feed", "keys", "10 key 1 down\r\n20 key 1 up\r\n");
    Seed("feed", "waits", "0 wait Start Pre Briefing\n500 key 57 down\n600 key 57 up\n600 wait Got  it # no\n700 close\n");
    Regression("feed", "number-out-of-range", "0 mouse 99999999999 5\n");
}

datakit::AIFileRecord AIRecord(const char* mode, const char* name, const char* ext,
                               std::vector<datakit::ObjVertex> routes) {
    datakit::AIFileRecord r;
    r.mode = mode;
    r.name = name;
    r.ext = ext;
    r.routes = std::move(routes);
    return r;
}

// The AI harnesses' files: the names are those of the builders in aifixtures.h.
void AISeeds() {
    Seed("aifile", "guards-and-targets",
         datakit::BuildAIFile({AIRecord("g", "vakt1", "1", {{0, 0, 0}, {0, 0, 10}}),
                               AIRecord("P", "target", "2", {{50, -5, 0}, {60, -5, 0}, {60, -5, 40}}),
                               AIRecord("s", "vakt1", "3", {{10, 0, 10}, {20, 0, 10}})}));
    Seed("aifile", "ships", datakit::BuildAIFile({AIRecord("f", "batlship", "1", {{0, 0, 0}, {0, 0, 100}}),
                                                  AIRecord("g", "Submarin", "2", {{300, 0, 0}, {300, 0, 50}})}));
    Seed("aifile", "empty", "");

    datakit::AIInfoTable table;
    datakit::AIInfoRow heavy;
    heavy.name = "my_TANK";
    heavy.armor = "HEAVY";
    heavy.health = 1000;
    heavy.fireDelay = "3";
    datakit::AIInfoRow plain;
    plain.name = "vakt1";
    table.rows = {heavy, plain, heavy};
    Seed("aiinfo", "three-rows", datakit::BuildAIInfo(table));
    Seed("aiinfo", "fixture", fuzzfix::AITable());

    datakit::AISaveRecord record;
    record.routes = {datakit::SavePoint(0, 0, 0), datakit::SavePoint(0, 0, 10), datakit::SavePoint(5, 0, 10)};
    record.currentRoute = 2;
    record.pipeIndex = 2;
    record.lookForCounter = 3;
    Seed("aisave", "three-points", datakit::BuildAISaveRecord(record));
    datakit::AISaveRecord target;
    target.scriptName = "target.1";
    target.routes = {datakit::SavePoint(1, 2, 3), datakit::SavePoint(1, 2, 4)};
    target.referenceSlots = 0x12345678;
    Seed("aisave", "two-points", datakit::BuildAISaveRecord(target));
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
    // A silent row: its sound line is empty.
    cannon.lines = datakit::WpnInfoRecordLines(cannon);
    (*cannon.lines)[6] = "";
    table.rows = {cannon, knife};
    Seed("wpninfo", "empty-sound-line", datakit::WpnInfoImage(table));
}

// The harness's first byte picks the file: even the grid file, odd the byte form
// beside the harness's own 64 x 64 grid.
void AIMapSeeds() {
    datakit::AIMapGrid grid = datakit::MakeAIMapGrid(64, 64);
    datakit::BlockRect(grid, 3, 40, 30, 44);
    grid.sclX = 0.5f;
    grid.orgX = -16.0f;
    grid.orgY = 8.0f;
    Seed("aimap", "grid", std::string(1, '\0') + datakit::BuildAIMapFile(grid));
    Seed("aimap", "bytes", std::string(1, '\1') + datakit::BuildAIMap8Bit(grid));
    Seed("aimap", "bytes-of-one", std::string(1, '\1') + datakit::BuildAIMap8Bit(grid, 1));
}

void ScriptSeeds() {
    for (const fuzzscript::Case& c : fuzzscript::ScriptSeeds()) Put(c.harness, c.kind, c.name, c.bytes);
}

// Entries of the fixture library, start points of both teams and a baked light.
void WorldSeeds() {
    std::vector<datakit::WorldEntry> level = {
        datakit::Facing("Box", {0, 0, 0}),          datakit::Facing("crate_1", {50, 0, -20}, 1.5f),
        datakit::Facing("Tetra_12", {-40, 5, 30}),  datakit::Facing("TeamAPos_1", {10, 0, 10}),
        datakit::Facing("redstart", {20, 0, 10}),   datakit::Facing("TeamBPos_2", {-10, 0, -10}),
        datakit::Facing("lit_30", {0, 40, 0}),
    };
    Seed("world", "placed", datakit::BuildWorldFile(level));
    datakit::WorldEntry bare = datakit::Facing("floor_2", {5, 0, 5});
    bare.hasUp = false;
    datakit::WorldEntry light = datakit::Facing("LIT_-4", {0, 10, 0});
    light.hasRight = false;
    Seed("world", "lines-left-out", datakit::BuildWorldFile({bare, light}));
    // Once taken without a word: an empty file, and one with no entry.
    Regression("world", "empty", "");
    Regression("world", "no-entry", "Translation: 1,2,3\nDof: 1 0 0\n");

    // The harness places four boxes: projects 1 to 4.
    datakit::WorldObjectSection objects;
    objects.records = {{1, "Box.1"}, {3, "Box.3"}, {4, "a-thirteen-ch"}};
    Seed("worldobjects", "three", datakit::BuildWorldObjectSection(objects));
    Seed("worldobjects", "none", datakit::BuildWorldObjectSection({}));
}

// The first byte switches the multiplayer rules on (bit 0); messages follow.
void PipeSeeds() {
    using namespace datakit;
    auto frame = [](int players, int8_t pitch, int yaw, int speed, uint8_t flags) {
        InputFrame f;
        f.nPlayers = static_cast<uint8_t>(players);
        for (int i = 0; i < players; ++i) f.PlayersAction[i] = {pitch, static_cast<int8_t>(-pitch), yaw, speed, flags};
        return PipeMessage(DP_INTERACTION, InteractionPayload(f)) + PipeMessage(DP_PACKET);
    };
    std::string single = std::string(1, '\0') + PipeMessage(DP_ADDNOTUSEDPLAYERS) + PipeMessage(DP_NEWREDPLAYER, NewRedPayload());
    for (int t = 0; t < 6; ++t) single += frame(1, static_cast<int8_t>(20 * t), t - 3, 7, t & 1 ? 0x81 : 0x01);
    single += PipeMessage(DP_RAND) + PipeMessage(DP_LOBBYSTATUS, LobbyStatusPayload(0.5f, 1, 2));
    Seed("pipe", "single-play", single);

    std::string match = std::string(1, '\1');
    for (int i = 0; i < 3; ++i) match += PipeMessage(DP_NEWREDPLAYER, NewRedPayload(), static_cast<uint8_t>(i));
    match += frame(3, -128, -8, 7, 0x80) + frame(3, 127, 7, -8, 0x01);
    match += PipeMessage(DP_GAMEINFO, GameInfoPayload({1, 2, 3, 4, 5, 6}));
    match += PipeMessage(DP_PLAYERSTATUS, PlayerStatusPayload(0, 3, {{"A", 1, 0}, {"BB", 0, 1}, {"CCC", 2, 2}}));
    match += PipeMessage(DP_DELETEPLAYER, DeletePlayerPayload(1)) + frame(2, 0, 0, 0, 0);
    match += PipeMessage(DP_RESTART) + frame(2, 5, 1, 1, 0) + PipeMessage(DP_ENDOFHOSTPACKETS, {}, 1);
    match += PipeMessage(DP_HOSTFREEZED) + PipeMessage(DP_HOSTUNFREEZED) + PipeMessage(DP_ENDGAME);
    Seed("pipe", "match", match);

    // Inputs of faults mended in the reader: a frame one byte short (its missing
    // byte was read from the message before), a payload beyond the buffer, a 512th
    // frame waiting (the ring looked empty), a score line without its zero.
    Regression("pipe", "short-frame", std::string(1, '\0') + PipeMessage(DP_INTERACTION, std::string(64, '\1')));
    Regression("pipe", "long-payload", std::string(1, '\0') + PipeMessage(DP_PACKET, std::string(3000, 'x')) +
                                           PipeMessage(DP_PACKET));
    std::string full(1, '\0');
    for (int i = 0; i < 512; ++i) full += PipeMessage(DP_INTERACTION, InteractionPayload(InputFrame{}));
    Regression("pipe", "ring-overflow", full);
    // Once hung: the loss of the host, and no restart ever.
    Regression("pipe", "lost-host-never-restarts", std::string(1, '\1') + PipeMessage(DP_DELETEWORLD, "", 1));
    Regression("pipe", "unterminated-name",
               std::string(1, '\1') + PipeMessage(DP_PLAYERSTATUS, PlayerStatusPayload(0, 1, {{"ABCD", 1, 1}})));
}

// The lobby's inputs: what the game writes on the pipe (the first byte is the
// harness's read size), the key file and a frame file.
void LobbySeeds() {
    using namespace datakit;
    std::string start = PipeMessage(DP_PROCESSHANDLE, ProcessHandlePayload(4242)) + PipeMessage(DP_STARTPACKETS) +
                        PipeMessage(DP_FREEZE) + PipeMessage(DP_UNFREEZE) + PipeMessage(DP_PING) +
                        PipeMessage(DP_FREEZE) + PipeMessage(DP_READKEYDEFS) + PipeMessage(DP_UNFREEZE);
    Seed("lobbypipe", "single-play", "\x07" + start + PipeMessage(DP_STOPPLAYER) + PipeMessage(DP_QUIT));
    Seed("lobbypipe", "odd-messages",
         "\x01" + PipeMessage(99, std::string(300, 'x')) + PipeMessage(DP_PROCESSHANDLE, "abc") +
             PipeMessage(DP_FREEZE, "zz") + start + PipeMessage(DP_QUIT, "", 0, 0, 60000));
    // A slave as the host hears it (first byte even), and the host as a slave does (odd).
    // The hello: version 2, level 1, game type 0, the name padded to 20 bytes.
    std::string hello = std::string("\x02\x00\x01\x00\x00", 5) + "Annabel" + std::string(13, '\0');
    Seed("lobbynet", "slave-plays",
         std::string(1, '\x10') + PipeMessage(100, hello) + PipeMessage(37) + PipeMessage(35) +
             PipeMessage(104, std::string("\x05\x00\x00\x01", 4)) + PipeMessage(31, std::string(21, 'p')) +
             PipeMessage(41, std::string(20, 'e')) + PipeMessage(33) + PipeMessage(24));
    Seed("lobbynet", "slave-breaks", std::string(1, '\x02') + PipeMessage(100, hello) + PipeMessage(28, std::string(83, 'n')));
    Seed("lobbynet", "host-stream",
         std::string(1, '\x21') + PipeMessage(101, "\x01") + PipeMessage(38, std::string(12, 'g'), 1) +
             PipeMessage(27, "\x02", 1) + PipeMessage(20, InteractionPayload(InputFrame{}), 1) + PipeMessage(21, "", 1) +
             PipeMessage(51, std::string(12, '\0'), 1) + PipeMessage(30, "\x00", 1) + PipeMessage(21, "", 0));
    Seed("lobbynet", "host-refuses", std::string(1, '\x03') + PipeMessage(103, "\x02"));
    // Once fatal: a deletion of the host's player 0 made this game player 0.
    Regression("lobbynet", "host-deleted", std::string(1, '\x03') + PipeMessage(101, "\x01") +
                                               PipeMessage(30, std::string(1, '\0'), 1) + PipeMessage(21, "", 0));
    // Once fatal: what came after a refusal still reached the game.
    // Once told the game twice: the host's end of the match, then a header whose
    // size is over the limit.
    Regression("lobbynet", "end-then-broken-header",
               std::string(1, '\x03') + PipeMessage(101, "\x01") + PipeMessage(25, "", 1) +
                   std::string("\x01\x00\x15\xff\xff", 5));
    Regression("lobbynet", "after-refusal", std::string(1, '\x03') + PipeMessage(103, "\x02") + PipeMessage(25, "", 0, 0));
    // The shared input: the game standing still, then walking and turning; the
    // mouse's travel counter jumping by 2^31 between two reads.
    InputShareFields still;
    InputShareFields walking = still;
    walking.sequence = 4;
    walking.mouseX = 25, walking.mouseY = -40;
    walking.keys[17] = walking.keys[57] = 0x80;
    walking.buttons = 1;
    Seed("inputshare", "still-then-walking", InputShareImage(still) + InputShareImage(walking));
    // Taps: keys and a button pressed and let go between two reads.
    InputShareFields tapped = still;
    tapped.sequence = 6;
    tapped.keyPresses[3] = tapped.keyPresses[16] = 1;
    tapped.buttonPresses[0] = 255;
    Seed("inputshare", "taps-between-reads", InputShareImage(still) + InputShareImage(tapped) + InputShareImage(still));
    InputShareFields far = still;
    far.mouseX = far.mouseY = INT32_MIN;
    Regression("inputshare", "travel-of-2-to-the-31", InputShareImage(still) + InputShareImage(far));
    Seed("keyconf", "defaults", KeyConfText(DefaultKeyBindings(), true));
    // Once a complaint for every line: thousands of lines of no action.
    std::string noActions;
    for (int i = 0; i < 5000; ++i) noActions += "Fly J\n";
    Regression("keyconf", "thousands-of-bad-lines", noActions);
    Seed("keyconf", "rebound",
         KeyConfText({{"Fire", {"F", "Mouse3"}}, {"Jump", {"None"}}, {"Weapon10", {"Scan68"}}}, false,
                     {"# comment", "Bogus line", "Use A B C D E F G H I J"}));
    InputFrame a, b;
    a.PlayersAction[0] = {3, -4, -7, 7, 0x25};
    Seed("framefile", "two-frames", BuildFrameFile({a, b}));
    Seed("framefile", "empty", BuildFrameFile({}));
}

void DialogueSeeds() {
    datakit::DialogueFile lines = fuzzfix::DialogueLines();
    Seed("dialogue", "two-languages", datakit::BuildDialogueDat(lines));
    datakit::DialogueFile unix = lines;
    unix.eol = "\n";
    unix.languages = 1;
    for (auto& r : unix.records) r.texts.resize(1);
    Seed("dialogue", "one-language", datakit::BuildDialogueDat(unix));
    datakit::DialogueFile odd = lines;
    odd.records.push_back({std::string(40, 'n'), {"a long name"}, "Nm", "Tx", ""});  // short labels, a text missing
    Seed("dialogue", "broken-records", datakit::BuildDialogueDat(odd));

    uint32_t sum = datakit::DialogueChecksum(fuzzfix::DialogueNames());
    Seed("diacache", "matching", datakit::DiacacheImage(sum, {12, 34, 36}));
    Seed("diacache", "short", datakit::DiacacheImage(sum, {12}));
    Seed("diacache", "other-names", datakit::DiacacheImage(sum + 1, {12, 34, 36}));

    Seed("missiontext", "two-languages", datakit::BuildLanguageTexts(fuzzfix::MissionTexts()));
    datakit::LanguageTexts open = fuzzfix::MissionTexts();
    open.closed = false;
    Seed("missiontext", "left-open", datakit::BuildLanguageTexts(open));
}

void BriefingSeeds() {
    datakit::BriefFile tour;
    datakit::BriefEntry stop;
    stop.text = "mo01";
    stop.name = "tower";
    stop.dist = 120.0f;
    stop.yaw = 0.5f;
    stop.pitch = -0.25f;
    datakit::BriefEntry other = stop;
    other.text = " mo02 spoken on";
    other.name = "exit1 by the gate";
    other.textLabel = "TEXT:";
    tour.entries = {stop, other};
    Seed("brief", "two-stops", datakit::BuildBriefDat(tour));
    tour.eol = "\n";
    tour.lastEol = false;
    Seed("brief", "unix-lines", datakit::BuildBriefDat(tour));

    datakit::MapObjectsFile objects;
    for (const char* type : {"exit", "enemyplane", "interestingstuff and more", "none"}) {
        datakit::MapObjectEntry e;
        e.name = std::string("obj_") + type[0];
        e.type = type;
        objects.entries.push_back(e);
    }
    Seed("mapobjs", "four", datakit::BuildMapObjects(objects));

    std::string matrix = datakit::BuildMapMatrix(datakit::SquareWorldMatrix(5000.0f));
    datakit::MapObjectivesFile goals;
    goals.replacedMap = 1;
    goals.objectives = {{10, 20, 30, 40}, {100, 100, 20, 20}, {0, 0, 0, 0}};
    std::string text = datakit::BuildMapObjectives(goals);
    Seed("levelmap", "matrix-and-objectives", std::string(1, static_cast<char>(matrix.size())) + matrix + text);
    Seed("levelmap", "objectives-only", std::string(1, '\0') + text);
    Seed("levelmap", "short-matrix", std::string(1, '\x14') + matrix.substr(0, 20) + text);

    std::string section;
    for (int v : {1, 1, 0, 0, 1, 0, 0, 0, 0, 7}) datakit::PutI32(section, v);
    Seed("objectives", "section", section);
    Seed("objectives", "short", section.substr(0, 39));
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

void MenuScriptSeeds() {
    Seed("menuscript", "answers",
         datakit::MenuScriptText({{2, {{"Level", "3"}, {"UUID", "Two words"}, {"IPNr", "10.0.0.7"}}},
                                  {0, {{"SoundFXVolume", "0"}, {"LevelsDone3", "255"}}},
                                  {4712, {}},
                                  {1, {}}}));
    Seed("menuscript", "crlf-no-final-end", "# answers\r\n3 Protocol=1 IPXAdress2=1.2.3.4.5.6\r\n0");
    // A NUL byte once ended a line early and the rest of it was dropped unread.
    Regression("menuscript", "nul-in-a-line", std::string("2 Level=3", 9) + std::string(1, '\0') + " Lvl=1\n");
    Regression("menuscript", "quote-open-at-the-end", "2 UUID=\"open");
}

std::string EndTextFile(const datakit::EndBrief& brief, int languages = 2) {
    datakit::LanguageTexts texts;
    texts.sections.assign(static_cast<size_t>(languages), datakit::EndBriefText(brief));
    return datakit::BuildLanguageTexts(texts);
}

void MissionRecordSeeds() {
    datakit::HiScores best;
    best.time = 95, best.accuracy = 40, best.score = 23000;
    Seed("hiscores", "three-lines", datakit::HiScoresText(best));
    datakit::HiScores below;
    below.time = -7, below.accuracy = -1, below.score = -300;
    Seed("hiscores", "below-zero", datakit::HiScoresText(below));
    datakit::HiScores broken;
    broken.lines = std::vector<std::string>{"12\r", "fast", "99999999999"};
    Seed("hiscores", "not-numbers", datakit::HiScoresText(broken));

    std::string count;
    datakit::PutI32(count, 240);
    Seed("loadcount", "a-count", count);
    std::string negative;
    datakit::PutI32(negative, -5);
    Seed("loadcount", "negative", negative);
    Seed("loadcount", "short", count.substr(0, 3));

    datakit::EndBrief report;
    report.objectives = 3;
    Seed("endbrf", "report", EndTextFile(report));
    datakit::EndBrief twelve;
    twelve.levelTwelve = true;
    Seed("endbrf", "with-total", EndTextFile(twelve, 5));
    datakit::EndBrief dropped;
    dropped.dropMarker = 2;
    Seed("endbrf", "marker-missing", EndTextFile(dropped));
    datakit::EndBrief atEnd;
    atEnd.markerAtEnd = true;
    Seed("endbrf", "marker-at-the-end", EndTextFile(atEnd) + "*");
    Seed("endbrf", "markers-only", "//\n********\n//\n");
}

}  // namespace

// The save game's seeds are the game's own (savegameseeds.cpp); these are the
// files that once broke its loader.
void SaveGameRegressions() {
    // A saved project's index past the renumbering table was looked up before
    // it was checked.
    datakit::SaveGameRecords far;
    datakit::SaveProjectRecord box;
    box.name = "Box";
    box.index = 0x9000;
    far.projects = {box};
    Regression("savegame", "saved-index-past-the-table", datakit::BuildSaveGame(far));

    // A saved "Box" (entry 0 of the harness's library) read back as free, then a
    // placeholder of the same object type at 256: the placeholder was handed the
    // same record, which sat in two slots and was freed twice by the release of
    // the fatal path.
    datakit::SaveGameRecords twice;
    box.dataIndex = 0;
    box.index = 4;
    box.flag = 0x8;
    datakit::SaveProjectRecord placeholder;
    placeholder.status = 0;
    placeholder.dataIndex = 0;
    placeholder.index = 256;
    twice.projects = {box, placeholder};
    Regression("savegame", "saved-record-handed-out-again", datakit::BuildSaveGame(twice));

    // A tick two below 2^31: the load's own ticks overflowed the counter, and
    // the calls the load queued were due at a tick never reached (the game hung).
    datakit::SaveGameRecords late;
    late.tick = 0x7ffffffe;
    Regression("savegame", "tick-near-2-to-the-31", datakit::BuildSaveGame(late));
}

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
    AISeeds();
    WeaponTableSeeds();
    AIMapSeeds();
    ScriptSeeds();
    WorldSeeds();
    PipeSeeds();
    LobbySeeds();
    DialogueSeeds();
    EffectSeeds();
    MenuScriptSeeds();
    MissionRecordSeeds();
    BriefingSeeds();
    SaveGameRegressions();
    // Beside the inputs that once broke it, every harness's regression cases
    // hold its first seeds whole (what must go on loading) and each cut in half
    // (a file that ends early, the commonest damage), so that no harness's
    // regression replay runs on nothing.
    for (const auto& [harness, seeds] : firstSeeds) {
        for (const auto& [name, bytes] : seeds) {
            Put(harness, "regressions", "seed-" + name, bytes);
            if (bytes.size() > 1) Put(harness, "regressions", "cut-" + name, bytes.substr(0, bytes.size() / 2));
        }
    }
    return failed ? 1 : 0;
}
