/*
 * Checks the round trip of a face cache: SaveFace_Cache writes which land face each grounded
 * project stands on, and LoadFace_Cache puts those faces back. The tests place crates, save or
 * hand-write a cache, clear LandFace where a face could be left over, load, and compare with a
 * brute-force search of the land mesh. A load returns the project count stored in the file, or 0
 * when the cache is missing, stale or broken. The crates live in the engine's global project
 * table, so the fixture frees them after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Preload.h"
#include "game/Tessary/actors/Vehicles.h"
#include "datakit/binary.h"
#include "land_fixture.h"

using namespace landtest;

namespace {

// The land face under (x, z), found without the engine's walk.
OrgFaceStruct* FaceUnder(float x, float z) {
    OrgObjectStruct* M = LandMesh();
    // Water faces lie over the land with an alpha below 255, so the alpha test keeps a point on
    // the lake from matching the surface. On an edge shared by two faces the lower index wins.
    for (int f = 0; f < M->nFaces; ++f)
        if (M->OrgpFaces[f]->alpha == 255 && InsideXZ(M->OrgpFaces[f], x, z)) return M->OrgpFaces[f];
    // Callers read Inx straight from the result, so they must pass points that lie on the land.
    return nullptr;
}

// The records of a face cache by project index.
std::map<int32_t, datakit::FaceCacheRecord> Records(const std::string& bytes, int32_t* pMax) {
    std::map<int32_t, datakit::FaceCacheRecord> records;
    auto at = [&](size_t i) { return datakit::GetI32(bytes, i); };
    *pMax = at(0);
    // The count takes the first 4 bytes and each record 12, so a file of 40 bytes gives records at
    // 4, 16 and 28. A tail shorter than 12 bytes is ignored, and a repeated project index keeps
    // its last record.
    for (size_t i = 4; i + 12 <= bytes.size(); i += 12) records[at(i)] = {at(i), at(i + 4), at(i + 8)};
    return records;
}

class FaceCacheTest : public LandTest {
protected:
    // A crate standing on the land at (x, z).
    int Crate(float x, float z) {
        int k = GetProject("crate", 0);
        OrgProjectStruct* p = Pro[k];
        // A crate starts without a face, because a null face after a load is read as a record that
        // was not applied.
        p->LandFace = nullptr;
        // RY grows downwards: over land at height 3 the crate is placed at -7, which is 10 above
        // the ground.
        PlaceProject(p, x, TestHeight(x, z) - 10.0f, z);
        made.push_back(k);
        return k;
    }
    void TearDown() override {
        for (int k : made) FreeProject(Pro[k]);
        LandTest::TearDown();
    }
    std::vector<int> made;
};

}  // namespace

TEST_F(FaceCacheTest, GroundedProjectsAreWrittenAndGetTheirFacesBackAtTheNextStart) {
    int a = Crate(0.0f, 0.0f);
    int b = Crate(500.0f, 100.0f);
    int c = Crate(-2000.0f, -100.0f);
    // Not on the land by itself: no land collision and no face yet.
    int floating = Crate(300.0f, 0.0f);
    Pro[floating]->Flag &= ~PRO_HITLAND;
    // Resting on another project.
    int child = Crate(40.0f, 0.0f);
    AddChildToProject(Pro[a], Pro[child]);
    // A player's part is looked up again, whatever face it had.
    OrgPlayerStruct rider{};
    Pro[c]->Player = &rider;
    // This face is wrong on purpose, as the crate stands at x = -2000. The record must hold the
    // face found there and not this one.
    Pro[c]->LandFace = FaceUnder(0.0f, 0.0f);

    LogCapture log;
    SaveFace_Cache("LEVEL1\\faccache.dat");
    EXPECT_NE(log.Take().find("SaveFace_Cache(LEVEL1\\faccache.dat)\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "LEVEL1/faccache.dat.tmp"));
    int32_t stored;
    auto records = Records(ReadFile(dir / "LEVEL1/faccache.dat"), &stored);
    EXPECT_EQ(stored, PMax);
    int crate = Pro[a]->DataIndex;
    struct Expected {
        int project;
        float x, z;
    } grounded[] = {{a, 0.0f, 0.0f}, {b, 500.0f, 100.0f}, {c, -2000.0f, -100.0f}};
    for (const Expected& e : grounded) {
        // Stops here if the record is missing, since the map's operator[] below would insert an
        // empty one.
        ASSERT_EQ(records.count(e.project), 1u) << e.project;
        EXPECT_EQ(records[e.project].face, FaceUnder(e.x, e.z)->Inx) << e.project;
        EXPECT_EQ(records[e.project].dataIndex, crate);
    }
    for (int k : {floating, child, gLandScape, gLandView, gHorizon}) EXPECT_EQ(records.count(k), 0u) << k;

    // The next start: the faces come from the cache.
    for (int k : made) Pro[k]->LandFace = nullptr;
    EXPECT_EQ(LoadFace_Cache("LEVEL1\\faccache.dat"), PMax);
    for (const Expected& e : grounded) EXPECT_EQ(Pro[e.project]->LandFace, FaceUnder(e.x, e.z)) << e.project;
    EXPECT_EQ(Pro[floating]->LandFace, nullptr);
    // The rider is a local that is gone before TearDown frees this crate, so the pointer must not
    // outlive it.
    Pro[c]->Player = nullptr;
}

TEST_F(FaceCacheTest, ReadingStopsAtProjectsThatDoNotExistYet) {
    int a = Crate(100.0f, 0.0f);
    int b = Crate(200.0f, 0.0f);
    OrgFaceStruct* face = FaceUnder(100.0f, 0.0f);
    int crate = Pro[a]->DataIndex;
    datakit::FaceCache cache;
    cache.pMax = PMax + 5;
    // The middle record is below the stored count but beyond the live projects, so reading ends
    // there and the valid record for b is never applied.
    cache.records = {{a, face->Inx, crate}, {PMax + 2, 0, crate}, {b, face->Inx, crate}};
    datakit::WriteFaceCache(dir / "LEVEL1/faccache.dat", cache);
    EXPECT_EQ(LoadFace_Cache("LEVEL1\\faccache.dat"), PMax + 5);
    EXPECT_EQ(Pro[a]->LandFace, face);
    EXPECT_EQ(Pro[b]->LandFace, nullptr);
    // A missing cache gives 0, so the start-up writes one.
    EXPECT_EQ(LoadFace_Cache("LEVEL1\\none.dat"), 0);
}

TEST_F(FaceCacheTest, AStaleCacheIsDeletedAndABrokenOneIsNotUsed) {
    int a = Crate(100.0f, 0.0f);
    int b = Crate(200.0f, 0.0f);
    int crate = Pro[a]->DataIndex;
    int face = FaceUnder(100.0f, 0.0f)->Inx;
    int nFaces = LandMesh()->nFaces;
    // Four of the cases put a good record for a before the bad part, so a face on a would show
    // that records were applied before the whole file was checked. Face indices run from 0 to
    // nFaces - 1, which makes nFaces the first bad one. The cut at 4 + 12 + 7 = 23 bytes leaves
    // the count, one whole record and 7 bytes of the next.
    struct Case {
        const char* what;
        std::vector<datakit::FaceCacheRecord> records;
        std::optional<size_t> truncateTo;
        bool deleted;
        const char* log;
    } cases[] = {
        {"another entry at the index", {{a, face, crate}, {b, face, crate + 1}}, {}, true,
         "LoadFace_Cache() Remove file: LEVEL1\\faccache.dat\n"},
        {"face beyond the landscape", {{a, face, crate}, {b, nFaces, crate}}, {}, false,
         "is broken and is not used: LoadFace_cache("},
        {"negative face", {{a, -1, crate}}, {}, false, "is broken and is not used"},
        {"negative project", {{a, face, crate}, {-3, face, crate}}, {}, false, "is broken and is not used"},
        {"cut record", {{a, face, crate}, {b, face, crate}}, 4 + 12 + 7, false, "is broken and is not used\n"},
        {"no count", {}, 2, false, "is broken and is not used\n"},
    };
    for (const Case& c : cases) {
        datakit::FaceCache cache;
        cache.pMax = PMax;
        cache.records = c.records;
        cache.truncateTo = c.truncateTo;
        datakit::WriteFaceCache(dir / "LEVEL1/faccache.dat", cache);
        Pro[a]->LandFace = nullptr;
        LogCapture log;
        EXPECT_EQ(LoadFace_Cache("LEVEL1\\faccache.dat"), 0) << c.what;
        std::string text = log.Take();
        EXPECT_NE(text.find(c.log), std::string::npos) << c.what << "\n" << text;
        EXPECT_EQ(Pro[a]->LandFace, nullptr) << c.what;  // nothing taken from it
        // Only the cache whose entry index no longer matches the project is deleted; a broken one
        // stays on disk.
        EXPECT_EQ(std::filesystem::exists(dir / "LEVEL1/faccache.dat"), !c.deleted) << c.what;
    }
    // Written anew, it serves again.
    SaveFace_Cache("LEVEL1\\faccache.dat");
    // The loop left a without a face, so the save had to look it up. Clearing it again proves that
    // the load supplies it.
    Pro[a]->LandFace = nullptr;
    EXPECT_EQ(LoadFace_Cache("LEVEL1\\faccache.dat"), PMax);
    EXPECT_EQ(Pro[a]->LandFace, FaceUnder(100.0f, 0.0f));
}

// Each EXPECT_EXIT body runs in a child process, so the ruined globals don't reach the next check
// or TearDown.
TEST_F(FaceCacheTest, WithoutALandscapeOrAWritableFolderItIsFatal) {
    EXPECT_EXIT(
        {
            gLandScape = -1;
            LoadFace_Cache("LEVEL1\\faccache.dat");
        },
        testing::ExitedWithCode(1), "LoadFace_Cache\\(\\) gLandScape == NO_VALUE");
    EXPECT_EXIT(
        {
            Pro[gLandScape]->Large = nullptr;
            LoadFace_Cache("LEVEL1\\faccache.dat");
        },
        testing::ExitedWithCode(1), "LoadFace_cache bad landscape, gLandScape=[0-9]+");
    // The plain dot after nofolder matches the backslash of the path.
    EXPECT_EXIT(SaveFace_Cache("nofolder\\faccache.dat"), testing::ExitedWithCode(1),
                "SaveFace_Cache\\(nofolder.faccache\\.dat\\) can't write file");
}
