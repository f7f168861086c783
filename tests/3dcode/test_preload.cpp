/*
 * Checks the two caches a level leaves behind, ocache.dat for projects and mesh triples and
 * acache.dat for animation loads. The first test plays a level in a helper program, one process
 * per run, and compares pool counts, log text and the bytes of the cache files from run to run.
 * The other tests call the load and save functions in this process, writing good or damaged caches
 * with datakit and watching PMax, OMax, AMax and the log. Because the pools may already hold
 * entries, those tests mostly compare against counts taken beforehand instead of fixed totals.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Animate.h"
#include "engine/3dcode/Preload.h"
#include "datakit/binary.h"
#include "datakit/datakit.h"
#include "engine_fixture.h"
#include "platform/fs.h"

using namespace enginetest;

namespace {

// ---- A level played over several runs of the program ----

// The level's library: three used entries around one the level never uses.
void WriteLevelData() {
    // The order matters to the expected cache: crate is entry 0, unused 1, tower 2, guard 3 and
    // spare 4. An unused entry in the middle must still be listed with zero counts, while one
    // after the last used entry is left out.
    datakit::ObjectLibrary lib;
    lib.entries.push_back(datakit::MakeBox("crate", 16, 16, 16));
    lib.entries.push_back(datakit::MakeBox("unused", 2, 2, 2));
    lib.entries.push_back(datakit::MakeBox("tower", 40, 160, 40));
    lib.entries.push_back(datakit::MakeBox("guard", 10, 30, 10));
    lib.entries.push_back(datakit::MakeBox("spare", 1, 1, 1));
    datakit::WriteObjectLibrary("objects.dat", lib);
    // Index 3 must remain the guard, since the animation frames are made by moving that box's own
    // corners.
    std::vector<datakit::ObjVertex> corners = lib.entries[3].detail;
    std::filesystem::create_directories("ANM");
    datakit::WriteAnimationFile("ANM/guard.anm", datakit::MoveFrames(corners, 8, {0.5f, 0, 0}));
    // The caches are saved into this folder when the level ends, and a save into a folder that
    // does not exist writes nothing.
    std::filesystem::create_directories("LEVEL1");
}

// What one run of the helper program left: the wait status from pclose, 0 for a normal exit with
// code 0, and the parts of its output that the test compares. The strings stay empty when their
// marker lines are not in the output.
struct LevelRun {
    int status;
    std::string log;
    std::string preloaded, played;  // the summary lines
    std::string afterPreload;       // the log of the play, after the preload
};

// Builds a cache record. The script marker defaults to 1 because the boxes of the level have no
// scripts; a test that must see the marker come from the cache passes 0.
datakit::ObjCacheEntry Entry(const std::string& name, int projects, int plainScriptNotFound = 1) {
    datakit::ObjCacheEntry e;
    e.name = name;
    e.projects = projects;
    e.plainScriptNotFound = plainScriptNotFound;
    return e;
}

// Returns the rest of the line that starts with the tag and a space, without either, or an empty
// string if there is none. The search includes the newline before the tag, so a tag in the middle
// of a line does not match, nor does one on the very first line.
std::string Line(const std::string& log, const std::string& tag) {
    size_t at = log.find("\n" + tag + " ");
    if (at == std::string::npos) return "";
    size_t end = log.find('\n', at + 1);
    return log.substr(at + 1 + tag.size() + 1, end - at - tag.size() - 2);
}

// Runs the level once in a process of its own, so its pools start empty and anything found before
// play must have come from the caches on disk. The helper inherits the current directory, where
// the library and the level folder were written.
LevelRun RunLevel() {
    LevelRun run;
    FILE* out = ::popen(HelperPath("level_caches").c_str(), "r");
    std::vector<uint8_t> bytes;
    // The output is read to its end before pclose, which waits for the helper; closing earlier
    // could cut off its writing.
    fs_ReadRest(out, bytes);
    run.log.assign(bytes.begin(), bytes.end());
    run.status = ::pclose(out);
    run.preloaded = Line(run.log, "PRELOADED");
    run.played = Line(run.log, "PLAYED");
    size_t from = run.log.find("\nPRELOADED "), to = run.log.find("\nPLAYED ");
    // The slice begins at the PRELOADED line and keeps the newline before PLAYED, so searches for
    // text ending in a newline also match the last line of play.
    if (from != std::string::npos && to != std::string::npos) run.afterPreload = run.log.substr(from, to + 1 - from);
    return run;
}

}  // namespace

// The runs share one directory and depend on their order: each starts from the caches the run
// before it left, except where the test damages them or rebuilds the library in between.
TEST(LevelCaches, WrittenAtALevelEndAndPreloadingTheSameObjectsAtTheNextStart) {
    TempDir dir;
    WriteLevelData();

    // First run: nothing cached, every entry is read from the library during play.
    LevelRun first = RunLevel();
    ASSERT_EQ(first.status, 0) << first.log;
    // PMax and OMax start at 1, not 0, so these are the counts of empty pools.
    EXPECT_EQ(first.preloaded, "PMax=1 OMax=1 AMax=0 crate=0/0 tower=0/0 guard=0/0") << first.log;
    // The projects are 3 + 1 + 2 on top of the first, giving PMax 7. Each of the six has a
    // collision mesh and a triple of detail meshes, so OMax is 1 + 6 + 6 x 3 = 25.
    EXPECT_EQ(first.played, "PMax=7 OMax=25 AMax=2 crate=3/3 tower=1/1 guard=2/2") << first.log;
    EXPECT_NE(first.afterPreload.find("must load (crate)"), std::string::npos);

    // What the level end wrote, as the writers of the caches lay it out.
    datakit::AniCache loads;
    // The fields are file, first frame, last frame, id, magnifier and looping. A last frame of
    // 0xFFFF stands for the end of the file and is stored as asked for, not as the frame number it
    // resolves to.
    loads.loads = {{"ANM\\guard.anm", 0, 3, 0, 1.0f, 1}, {"ANM\\guard.anm", 4, 0xFFFF, 1, 1.0f, 0}};
    EXPECT_EQ(ReadFile(dir / "LEVEL1/acache.dat"), datakit::BuildAniCache(loads));
    datakit::ObjectCache objects;
    // Records follow the library's order, and triples runs parallel to entries, so the zero for
    // unused keeps tower and guard at their right positions.
    objects.entries = {Entry("crate", 3), Entry("unused", 0), Entry("tower", 1), Entry("guard", 2)};
    objects.triples = {3, 0, 1, 2};
    objects.pMax = 7;
    objects.oMax = 25;
    EXPECT_EQ(ReadFile(dir / "LEVEL1/ocache.dat"), datakit::BuildObjectCache(objects));
    EXPECT_FALSE(std::filesystem::exists(dir / "LEVEL1/ocache.dat.tmp"));

    // Next start: the same pools and animations before play, and no library or
    // animation reads during it.
    LevelRun second = RunLevel();
    ASSERT_EQ(second.status, 0) << second.log;
    // The counts before play must equal those at the end of the first run, and the next check
    // shows that play then adds nothing to them.
    EXPECT_EQ(second.preloaded, first.played) << second.log;
    EXPECT_EQ(second.played, first.played) << second.log;
    EXPECT_EQ(second.afterPreload.find("must load"), std::string::npos) << second.afterPreload;
    EXPECT_EQ(second.afterPreload.find("opening file"), std::string::npos) << second.afterPreload;
    EXPECT_NE(second.afterPreload.find("Recycled AnimationFile=ANM\\guard.anm 0 3 Id=0\n"), std::string::npos);
    EXPECT_NE(second.afterPreload.find("Recycled AnimationFile=ANM\\guard.anm 4 65535 Id=1\n"), std::string::npos)
        << second.afterPreload;
    EXPECT_NE(second.log.find("Preload Ani: ANM\\guard.anm 0 3"), std::string::npos);
    // Saving after a preloaded run must give the same bytes again; otherwise the caches would grow
    // or drift from one start to the next.
    EXPECT_EQ(ReadFile(dir / "LEVEL1/acache.dat"), datakit::BuildAniCache(loads));
    EXPECT_EQ(ReadFile(dir / "LEVEL1/ocache.dat"), datakit::BuildObjectCache(objects));

    // Broken caches are not used; the level plays from the library and writes
    // them anew, and the start after that preloads again.
    WriteFile(dir / "LEVEL1/acache.dat", datakit::BuildAniCache(loads).substr(0, 50));
    // The whole animation cache has 4 + 2 x 40 = 84 bytes, so 50 ends inside the second record.
    // Both files are damaged together, which is why the run must start with the same empty pools
    // as the first.
    WriteFile(dir / "LEVEL1/ocache.dat", datakit::BuildObjectCache(objects).substr(0, 30));
    LevelRun broken = RunLevel();
    ASSERT_EQ(broken.status, 0) << broken.log;
    EXPECT_NE(broken.log.find("Preload Animations List: LEVEL1\\acache.dat not used"), std::string::npos);
    EXPECT_NE(broken.log.find("LoadProjectList() LEVEL1\\ocache.dat is broken and is not used"), std::string::npos);
    EXPECT_EQ(broken.preloaded, first.preloaded);
    EXPECT_EQ(broken.played, first.played);
    EXPECT_EQ(ReadFile(dir / "LEVEL1/acache.dat"), datakit::BuildAniCache(loads));
    EXPECT_EQ(ReadFile(dir / "LEVEL1/ocache.dat"), datakit::BuildObjectCache(objects));
    LevelRun again = RunLevel();
    EXPECT_EQ(again.preloaded, first.played) << again.log;

    // A library rebuilt with entries moved and one gone: the cache is keyed by name.
    datakit::ObjectLibrary rebuilt;
    // The guard moves from index 3 to 0 and the crate from 0 to 1, so counts applied by index
    // would go to the wrong entries. The cache still lists unused with zero projects, and even
    // such a record is reported as skipped.
    rebuilt.entries.push_back(datakit::MakeBox("guard", 10, 30, 10));
    rebuilt.entries.push_back(datakit::MakeBox("crate", 16, 16, 16));
    rebuilt.entries.push_back(datakit::MakeBox("tower", 40, 160, 40));
    datakit::WriteObjectLibrary("objects.dat", rebuilt);
    LevelRun moved = RunLevel();
    ASSERT_EQ(moved.status, 0) << moved.log;
    EXPECT_EQ(moved.preloaded, first.played) << moved.log;
    EXPECT_NE(moved.log.find("LoadProjectList() unused is no longer in objects.dat, skipped"), std::string::npos);
}

// ---- The object cache in this process ----

namespace {

// Counts the projects made from a library entry, whether in use or free, since preloaded ones are
// free.
int ProjectsOf(int di) {
    int n = 0;
    for (int i = 0; i < PMax; ++i) n += Pro[i]->DataIndex == di;
    return n;
}

// Counts triples by their large mesh alone, so the medium and small meshes of the same triple do
// not add to the number.
int TriplesOf(int di) {
    int n = 0;
    for (int i = 0; i < OMax; ++i) n += Obj[i]->DataIndex == di && Obj[i]->ObjectType == OBJECT_LARGE;
    return n;
}

}  // namespace

TEST_F(LibraryTest, AnObjectCacheFillsThePoolsUpToItsCounts) {
    const char* name = "ABCDEFGHIJKLM";
    int di = GetDataIndex(name);
    // At least two projects of the entry exist.
    int a = GetProject(name, 0);
    // The second request comes while the first project is still in use, which forces a copy;
    // freeing in between would hand out the same project twice.
    int b = GetProject(name, 0);
    FreeProject(Pro[a]);
    FreeProject(Pro[b]);
    // The cache holds totals, not additions, so the test asks for what exists plus a margin. With
    // 2 projects present it stores 5, and 3 are made.
    int have = ProjectsOf(di);
    int triples = TriplesOf(di);
    int inUse = 0;
    for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed) ++inUse;

    datakit::ObjectCache cache;
    // The name is stored in lower case although the request used capitals, so the lookup must
    // ignore case. Its marker of 0 differs from the usual 1 and shows that the stored value is
    // taken over.
    cache.entries = {Entry("vanished", 4), Entry("empty", 0), Entry("abcdefghijklm", have + 3, 0)};
    cache.triples = {2, 0, triples + 2};
    datakit::WriteObjectCache(dir / "ocache.dat", cache);
    LogCapture log;
    LoadProjectList("ocache.dat");
    std::string text = log.Take();
    EXPECT_NE(text.find("LoadProjectList() vanished is no longer in objects.dat, skipped\n"), std::string::npos)
        << text;
    // The log gives the number of projects newly made, 3, not the stored total.
    EXPECT_NE(text.find("DataInx(abcdefghijklm) number of projects:3 PlainScriptNotFound=0\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("DataInx(abcdefghijklm): number of objects:2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("LoadProjectList() finished"), std::string::npos) << text;
    EXPECT_EQ(ProjectsOf(di), have + 3);
    EXPECT_EQ(TriplesOf(di), triples + 2);
    // All of them free in the pools, with the stored script marker.
    int nowInUse = 0;
    for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed) ++nowInUse;
    EXPECT_EQ(nowInUse, inUse);
    // New records are added at the end of the pools, so the last project is a preloaded one, and
    // OMax - 3 is the large mesh of the last triple made.
    EXPECT_EQ(Pro[PMax - 1]->PlainScriptNotFound, 0);
    EXPECT_FALSE(Pro[PMax - 1]->Flag & PRO_INUSE);
    EXPECT_EQ(Obj[OMax - 3]->Project, nullptr);

    // Counts that are already reached make nothing; another version is ignored.
    int pmax = PMax, omax = OMax;
    // Three loads follow that must all leave the pools alone: the same cache again, a cache of
    // another version, and a file that does not exist. The counts are compared once, after the
    // last of them.
    LoadProjectList("ocache.dat");
    cache.version = 10;
    datakit::WriteObjectCache(dir / "ocache.dat", cache);
    LogCapture wrong;
    LoadProjectList("ocache.dat");
    EXPECT_NE(wrong.Take().find("Wrong Projectlist cache version!\n"), std::string::npos);
    LoadProjectList("missing.dat");
    EXPECT_EQ(PMax, pmax);
    EXPECT_EQ(OMax, omax);
}

// Every kind of broken object cache preloads nothing.
TEST_F(LibraryTest, ABrokenObjectCacheIsNotUsed) {
    // A cache that would be accepted, built afresh for each case so that one damage does not carry
    // over to the next. It asks for 40 projects and triples so that a partly used cache would show
    // in the pool counts.
    auto good = [] {
        datakit::ObjectCache c;
        c.entries = {Entry("ABCDEFGHIJKLM", 40), Entry("xbc", 0)};
        c.triples = {40, 0};
        return c;
    };
    // Most cases override a field of the cache before it is built, such as a count or name length
    // that disagrees with the data. A stored name length includes the terminator, so 3 for the
    // three letters of xbc leaves it out. Bytes after the end cannot be set that way and are
    // appended through extra.
    struct Case {
        const char* what;
        std::function<void(datakit::ObjectCache&)> breakIt;
        std::string extra;  // bytes after the end
    } cases[] = {
        {"truncated", [&](datakit::ObjectCache& c) { c.truncateTo = datakit::BuildObjectCache(good()).size() - 1; }, ""},
        {"trailing bytes", [](datakit::ObjectCache&) {}, "xx"},
        {"count beyond the file", [](datakit::ObjectCache& c) { c.count = 1000; }, ""},
        {"negative count", [](datakit::ObjectCache& c) { c.count = -1; }, ""},
        {"empty name", [](datakit::ObjectCache& c) { c.entries[1].nameLength = 0; }, ""},
        {"name not terminated", [](datakit::ObjectCache& c) { c.entries[1].nameLength = 3; }, ""},
        {"name beyond the file", [](datakit::ObjectCache& c) { c.entries[1].nameLength = 200; }, ""},
        {"too many projects", [](datakit::ObjectCache& c) { c.entries[0].projects = 16385; }, ""},
        {"negative projects", [](datakit::ObjectCache& c) { c.entries[1].projects = -2; }, ""},
        {"script marker 2", [](datakit::ObjectCache& c) { c.entries[0].plainScriptNotFound = 2; }, ""},
        {"too many triples", [](datakit::ObjectCache& c) { c.triples[0] = 16385; }, ""},
        {"triples without projects", [](datakit::ObjectCache& c) { c.triples[1] = 1; }, ""},
        {"empty file", [](datakit::ObjectCache& c) { c.truncateTo = 0; }, ""},
    };
    for (const Case& c : cases) {
        datakit::ObjectCache cache = good();
        c.breakIt(cache);
        WriteFile(dir / "ocache.dat", datakit::BuildObjectCache(cache) + c.extra);
        int pmax = PMax, omax = OMax;
        LogCapture log;
        LoadProjectList("ocache.dat");
        std::string text = log.Take();
        EXPECT_NE(text.find("LoadProjectList() ocache.dat is broken and is not used\n"), std::string::npos)
            << c.what << "\n" << text;
        EXPECT_EQ(PMax, pmax) << c.what;
        EXPECT_EQ(OMax, omax) << c.what;
    }
}

// A copy takes from the arena what its need says, to the byte.
TEST_F(LibraryTest, TheArenaNeedOfACopyIsWhatItTakes) {
    // The detail meshes are borrowed first, because a project has none until GetObjects lends them
    // and the triple's copy needs all three as its source.
    int k = GetProject("Tank", 0);
    GetObjects(k);
    OrgProjectStruct* tank = Pro[k];
    OrgObjectStruct *large = tank->Large, *medium = tank->Medium, *small = tank->Small;
    // Shared bytes handed out so far.
    auto given = [] {
        // All chunk memory, less the free rest of the current chunk and the bytes given up at the
        // ends of earlier ones. The cast makes the product 64 bits wide before it can overflow.
        return static_cast<uint64_t>(nMemoryChunks) * CHUNK_SIZE - nChunkBytesLeft - nMissedBytes;
    };
    struct Copy {
        const char* what;
        ArenaNeed need;
        std::function<void()> make;
    } copies[] = {
        {"project", ProjectCopyNeed(tank), [&] { DuplicateProject(tank); }},
        {"triple", ObjectsCopyNeed(large, medium, small), [&] { DuplicateObjects(large, medium, small); }},
    };
    for (const Copy& c : copies) {
        // The copies must ask for no blocks of their own, since the byte count below measures just
        // what comes from the shared chunks.
        EXPECT_EQ(c.need.blocks, 0u) << c.what;
        EXPECT_GT(c.need.bytes, sizeof(OrgObjectStruct)) << c.what;
        int chunks = nMemoryChunks;
        uint64_t before = given();
        // So many copies must cross into a new chunk, which brings the skipped bytes at a chunk's
        // end into the sum; a few copies inside one chunk would not test that.
        for (int i = 0; i < 700; ++i) c.make();  // past the end of a block
        EXPECT_GT(nMemoryChunks, chunks) << c.what;
        EXPECT_EQ(given() - before, 700 * c.need.bytes) << c.what;
    }
    FreeProject(tank);
}

// The most projects the cache allows of each of five entries are more than the
// arena holds: nothing is copied, and no fatal end.
TEST_F(LibraryTest, AnObjectCacheAskingForMoreThanTheArenaHoldsIsNotUsed) {
    const char* names[] = {"Box", "Tank", "lonely", "abc", "xbc"};
    // Loads the cache and expects a refusal as a whole. The parameter newProjects is how far PMax
    // may still rise, because entries may have to be read before their size is known; a DataInx
    // line in the log would mean that copying had begun.
    auto expectRefused = [&](const datakit::ObjectCache& cache, int newProjects, const char* what) {
        datakit::WriteObjectCache(dir / "ocache.dat", cache);
        int pmax = PMax;
        LogCapture log;
        LoadProjectList("ocache.dat");
        std::string text = log.Take();
        EXPECT_NE(text.find("LoadProjectList() ocache.dat is broken and is not used: it asks for more than the "
                            "object store holds\n"),
                  std::string::npos)
            << what << "\n" << text;
        EXPECT_EQ(text.find("DataInx("), std::string::npos) << what << "\n" << text;
        EXPECT_EQ(PMax, pmax + newProjects) << what;
    };
    datakit::ObjectCache projects;
    for (const char* name : names) {
        projects.entries.push_back(Entry(name, MAX_PRELOAD_COUNT));
        projects.triples.push_back(0);
    }
    // Entries not in memory yet: the first project of each is read to learn its size.
    expectRefused(projects, 5, "projects, entries read first");
    for (const char* name : names) EXPECT_EQ(ProjectsOf(GetDataIndex(name)), 1) << name;
    // Taken after the first refusal, since reading the entries also adds their meshes.
    int omax = OMax;
    expectRefused(projects, 0, "projects, entries in memory");

    datakit::ObjectCache triples;
    for (const char* name : names) {
        // One project of each entry is already there, so the triples alone are what exceeds the
        // arena.
        triples.entries.push_back(Entry(name, 1));
        triples.triples.push_back(MAX_PRELOAD_COUNT);
    }
    expectRefused(triples, 0, "triples");
    EXPECT_EQ(OMax, omax);
}

TEST_F(LibraryTest, SavingTheObjectCacheChecksThePools) {
    int k = GetProject("xbc", 0);
    // The statement runs in a child process, so the damage to the pools does not reach this one
    // and the next check starts from intact records. The marker is set on all projects of the
    // entry, so it does not matter which of them the save looks at.
    EXPECT_EXIT(
        {
            for (int i = 0; i < PMax; ++i)
                if (Pro[i]->DataIndex == Pro[k]->DataIndex) Pro[i]->PlainScriptNotFound = 2;
            SaveProjectList("ocache.dat");
        },
        testing::ExitedWithCode(1), "SaveProjectList\\(\\): PlainScriptNotFound\\[xbc\\]=2");
    EXPECT_EXIT(
        {
            GetObjects(k);
            Pro[k]->Large->DataIndex = 4711;
            SaveProjectList("ocache.dat");
        },
        testing::ExitedWithCode(1), "SaveProjectList\\(\\): found an object with a corrupt dataindex");
    // Both fatal checks must come before the file is created, or a corrupt pool would leave a
    // cache behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "ocache.dat"));
    // A folder that cannot be written to: nothing is written, play goes on.
    LogCapture log;
    SaveProjectList("nofolder\\ocache.dat");
    EXPECT_NE(log.Take().find("SaveProjectList(nofolder\\ocache.dat) could not write the file"), std::string::npos);
    FreeProject(Pro[k]);
}

// ---- The animation cache in this process ----

TEST_F(LibraryTest, ABrokenAnimationCacheIsNotUsedAndStaleRecordsAreSkipped) {
    std::filesystem::create_directories("ANM");
    // Four frames of a single vertex, numbered 0 to 3; the ranges in the records below are chosen
    // against that.
    datakit::WriteAnimationFile("ANM/cached.anm", datakit::MoveFrames({{1, 2, 3}}, 4, {1, 0, 0}));
    auto good = [] {
        datakit::AniCache c;
        c.loads = {{"ANM\\cached.anm", 1, 2, 0, 2.0f, 1}};
        return c;
    };
    // The file must be exactly 4 + 40 x count bytes. One record makes 44, so 43 is a byte short, a
    // count of 2 would need 84, and a count of 0 leaves 40 bytes over. The long name has 20
    // characters and fills its field with no room for a terminator.
    struct Case {
        const char* what;
        std::function<void(datakit::AniCache&)> breakIt;
    } cases[] = {
        {"truncated", [](datakit::AniCache& c) { c.truncateTo = 43; }},
        {"count too large", [](datakit::AniCache& c) { c.count = 2; }},
        {"count too small", [](datakit::AniCache& c) { c.count = 0; }},
        {"negative count", [](datakit::AniCache& c) { c.count = -1; }},
        {"name not terminated", [](datakit::AniCache& c) { c.loads[0].name = "ANM\\cached.anm......"; }},
        {"empty name", [](datakit::AniCache& c) { c.loads[0].name = ""; }},
        {"negative start", [](datakit::AniCache& c) { c.loads[0].start = -1; }},
        {"end before start", [](datakit::AniCache& c) { c.loads[0].end = 0; }},
        {"magnifier not a number", [](datakit::AniCache& c) { c.loads[0].magnifier = std::nanf(""); }},
        {"too short for a count", [](datakit::AniCache& c) { c.truncateTo = 3; }},
    };
    for (const Case& c : cases) {
        datakit::AniCache cache = good();
        c.breakIt(cache);
        datakit::WriteAniCache(dir / "acache.dat", cache);
        int amax = AMax;
        LogCapture log;
        LoadAniList("acache.dat");
        std::string text = log.Take();
        EXPECT_NE(text.find("Preload Animations List: acache.dat not used"), std::string::npos)
            << c.what << "\n" << text;
        EXPECT_EQ(AMax, amax) << c.what;
    }

    // Records whose file is gone or no longer holds the frames are skipped; the
    // others load.
    datakit::AniCache stale = good();
    // Of the four records, the first and the last load. Frame 9 lies past the last frame, 3, and
    // is refused, while 0xFFFF is accepted as the end of the file.
    stale.loads.push_back({"ANM\\gone.anm", 0, 1, 1, 1.0f, 0});
    stale.loads.push_back({"ANM\\cached.anm", 2, 9, 2, 1.0f, 0});
    stale.loads.push_back({"ANM\\cached.anm", 0, 0xFFFF, 3, 1.0f, 0});
    datakit::WriteAniCache(dir / "acache.dat", stale);
    int amax = AMax;
    LogCapture log;
    LoadAniList("acache.dat");
    std::string text = log.Take();
    EXPECT_NE(text.find("Preload Ani: ANM\\gone.anm 0 1 skipped: file not found\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Preload Ani: ANM\\cached.anm 2 9 skipped: outside the file's frames\n"), std::string::npos)
        << text;
    EXPECT_EQ(AMax, amax + 2);
    // Both ends of a range are included, so 1 to 2 gives two frames. The skipped records leave no
    // gap, and the last record gets the next index.
    EXPECT_EQ(Ani[amax]->nFrames, 2);
    EXPECT_EQ(Ani[amax]->Flags, ANIM_LOOPING);
    EXPECT_EQ(Ani[amax + 1]->nFrames, 4);
    // The loads are those of the run: a later request finds them.
    EXPECT_EQ(LoadAnimation(1, 2, "ANM\\cached.anm", 2.0f, 1), amax);

    // The list of the run is written whole, beside the old file first.
    SaveAniList("acache.dat");
    std::string saved = ReadFile(dir / "acache.dat");
    ASSERT_GE(saved.size(), 4u);
    int32_t count = datakit::GetI32(saved, 0);
    EXPECT_EQ(saved.size(), 4u + 40u * count);
    // The explicit length of 15 keeps the terminating zero after the 14 characters, so the check
    // covers the terminator as well as the name.
    EXPECT_NE(saved.find(std::string("ANM\\cached.anm\0", 15)), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "acache.dat.tmp"));
}
