#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "land_fixture.h"
#include "game/Tessary/actors/Vehicles.h"
#include "platform/crt.h"

using namespace landtest;

namespace {

std::vector<OrgFaceStruct*> FacesContaining(double x, double z, bool opaqueOnly) {
    std::vector<OrgFaceStruct*> found;
    OrgObjectStruct* M = LandMesh();
    for (int f = 0; f < M->nFaces; ++f) {
        OrgFaceStruct* face = M->OrgpFaces[f];
        if (opaqueOnly && face->alpha != 255) continue;
        if (InsideXZ(face, x, z)) found.push_back(face);
    }
    return found;
}

bool Contains(const std::vector<OrgFaceStruct*>& list, const OrgFaceStruct* f) {
    return std::find(list.begin(), list.end(), f) != list.end();
}

// Height of the plane through three points at (x, z), in doubles.
double PlaneY(const double a[3], const double b[3], const double c[3], double x, double z) {
    double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
    double wx = c[0] - a[0], wy = c[1] - a[1], wz = c[2] - a[2];
    double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
    return a[1] - (nx * (x - a[0]) + nz * (z - a[2])) / ny;
}

double Wave(float x, int tick) {
    int k = (static_cast<int>(x) + tick) & 255;
    return std::sin(static_cast<float>(k) * 0.0245436875f) * 20.0f;
}

// The records of the water set-up, to compare two runs of it.
struct WaterState {
    std::vector<const OrgFaceStruct*> water;
    std::vector<int> wave;
    bool operator==(const WaterState&) const = default;
};

WaterState Snapshot() {
    WaterState s;
    for (int i = 0; i < nLandFaceRecords; ++i) s.water.push_back(pLandFaces[i].Water);
    for (int i = 0; i < nLandVertexRecords; ++i) s.wave.push_back(pLandVertices[i].Wave);
    return s;
}

// The water set-up as a rebuild of the visible set runs it.
void RunWaterSetUp() {
    ResetLandFaces(LandMesh());
    ResetLandVertices(LandMesh());
    InitWater(LandMesh());
    ResetLandScape();
}

bool HasBorderEdge(const OrgFaceStruct* f) {
    for (int k = 0; k < InternalnFaceEdges[f->Inx]; ++k)
        if (pInternalFaceEdges[f->Inx][k]->nFaces == 1) return true;
    return false;
}

}  // namespace

TEST_F(LandTest, TheLandscapeIsSetUpWithItsWaterLinesAndSun) {
    OrgProjectStruct* land = Pro[gLandScape];
    EXPECT_EQ(land->Flag & (PRO_VISIBLE | PRO_MOVES | PRO_ROTATES), 0u);
    EXPECT_EQ(Pro[gLandView]->Large, Pro[gLandView]->Medium);
    EXPECT_EQ(Pro[gLandView]->PreLitIntensities, nullptr);
    EXPECT_FLOAT_EQ(ViewRadius, 400.0f);
    int water = 0, linked = 0, shore = 0;
    for (int f = 0; f < LandMesh()->nFaces; ++f) {
        const OrgFaceStruct* face = LandMesh()->OrgpFaces[f];
        EXPECT_TRUE(face->Type & FACE_COLORED);
        EXPECT_FALSE(face->Type & FACE_VERTEXCOLOR);
        if (face->alpha != 255) {
            ++water;
            EXPECT_EQ(face->alpha, 100);
            EXPECT_EQ(face->Type & FACE_DETAILMASK, FACE_DETAILMASK);
        }
        if (pLandFaces[f].Water) ++linked;
    }
    for (int e = 0; e < nInternalEdges; ++e) {
        if (pInternalEdges[e].nFaces != 3) continue;
        ++shore;
        // Water lines do not wave.
        EXPECT_FALSE(pLandVertices[pInternalEdges[e].SP->Inx].Wave);
        EXPECT_FALSE(pLandVertices[pInternalEdges[e].EP->Inx].Wave);
    }
    EXPECT_GT(water, 50);
    EXPECT_EQ(linked, water);  // one water face over each land face of the lake
    EXPECT_GT(shore, 10);
    ASSERT_NE(SunProInx, -1);
    EXPECT_EQ(Pro[SunProInx]->Flag & 0x504400u, 0x504400u);
}

TEST_F(LandTest, TheFaceUnderAPointMatchesAFullSearch) {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> x(kMinX + 1, kMaxX - 1), z(kMinZ + 1, kMaxZ - 1), step(-150, 150);
    OrgProjectStruct* fresh = Probe();
    OrgProjectStruct* walker = Probe();
    VertexStruct at = Point(0, 0, 0);
    for (int i = 0; i < 400; ++i) {
        VertexStruct p = Point(x(random), 0, z(random));
        fresh->LandFace = nullptr;
        GetLandFace(fresh, &p);
        std::vector<OrgFaceStruct*> expected = FacesContaining(p.RX, p.RZ, true);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(Contains(expected, fresh->LandFace)) << "point " << p.RX << "," << p.RZ;

        // The walk from the last face, as a moving project does.
        at.RX = std::clamp(at.RX + step(random), kMinX + 1, kMaxX - 1);
        at.RZ = std::clamp(at.RZ + step(random), kMinZ + 1, kMaxZ - 1);
        GetLandFace(walker, &at);
        EXPECT_TRUE(Contains(FacesContaining(at.RX, at.RZ, true), walker->LandFace))
            << "walk to " << at.RX << "," << at.RZ;
        EXPECT_EQ(walker->Flag & PRO_PLACED, 0u);
    }
    FreeProject(fresh);
    FreeProject(walker);
}

TEST_F(LandTest, APointOnTheLineOfTheClosingEdgeIsNotInside) {
    VertexStruct a = Point(0, 0, 0), b = Point(10, 0, 0), c = Point(0, 0, 10);
    VertexStruct* corners[3] = {&a, &b, &c};
    OrgFaceStruct face{};
    face.pVertices = corners;
    face.nVertices = 3;
    struct Case {
        float x, z;
        int inside;
    } cases[] = {
        {2, 2, 1},    // inside
        {5, 0, 1},    // on an edge
        {0, 0, 1},    // on a corner
        {0, 5, 1},    // on the closing edge
        {0, 20, 0},   // on the line through the closing edge, beyond the face
        {0, -7, 0},   // the same on the other side
        {8, 8, 0},    // outside
    };
    for (const Case& k : cases) {
        VertexStruct p = Point(k.x, 0, k.z);
        EXPECT_EQ(VertexInsideFaceRXZ(&face, &p), k.inside) << k.x << "," << k.z;
    }
}

TEST_F(LandTest, AWalkLongerThanItsDepthFindsThePointWithoutMovingTheProject) {
    OrgProjectStruct* p = Probe();
    VertexStruct west = Point(kMinX + 30, 0, 0), east = Point(kMaxX - 30, 0, 0);
    GetLandFace(p, &west);
    ASSERT_NE(p->LandFace, nullptr);
    p->Position.RX = east.RX;
    GetLandFace(p, &east);
    EXPECT_TRUE(Contains(FacesContaining(east.RX, east.RZ, true), p->LandFace));
    EXPECT_FLOAT_EQ(p->Position.RX, east.RX);
    EXPECT_EQ(p->Flag & PRO_PLACED, 0u);
    FreeProject(p);
}

TEST_F(LandTest, AProjectThatWalksOffTheLandIsPutBackOnTheFaceItLastCrossed) {
    OrgProjectStruct* p = Probe();
    VertexStruct inside = Point(0, 0, kMaxZ - 15);
    GetLandFace(p, &inside);
    VertexStruct outside = Point(0, 0, kMaxZ + 50);
    p->Position = outside;
    p->Speed.RZ = 9.0f;
    p->Speed.PX = 0.5f;
    LogCapture log;
    GetLandFace(p, &outside);
    std::string text = log.Take();
    // Back at the centre of a face on the border, not on the border itself.
    std::vector<OrgFaceStruct*> under = FacesContaining(p->Position.RX, p->Position.RZ, true);
    ASSERT_EQ(under.size(), 1u);
    const OrgFaceStruct* border = under[0];
    EXPECT_TRUE(HasBorderEdge(border));
    float cx = 0, cz = 0;
    for (int k = 0; k < border->nVertices; ++k) cx += border->pVertices[k]->RX, cz += border->pVertices[k]->RZ;
    EXPECT_NEAR(p->Position.RX, cx / border->nVertices, 1e-3);
    EXPECT_NEAR(p->Position.RZ, cz / border->nVertices, 1e-3);
    EXPECT_TRUE(p->Flag & PRO_PLACED);
    EXPECT_EQ(p->Speed.RZ, 0.0f);  // it stops on the land, not flying out again
    EXPECT_EQ(p->Speed.PX, 0.0f);
    EXPECT_NE(text.find("Wrong landface, update position for " + std::to_string(p->ProInx)), std::string::npos);

    // A project with a lifetime ends instead.
    OrgProjectStruct* shot = Probe();
    shot->EventStart = 5;
    shot->EventLength = 100;
    GetLandFace(shot, &inside);
    shot->Position = outside;
    GetLandFace(shot, &outside);
    EXPECT_EQ(shot->EventLength, 0);
    EXPECT_FLOAT_EQ(shot->Position.RZ, outside.RZ);
    FreeProject(p);
    FreeProject(shot);
}

TEST_F(LandTest, NoLandFaceAnywhereIsFatalExceptForAProjectWithALifetime) {
    OrgProjectStruct* shot = Probe();
    shot->EventStart = 0;
    shot->EventLength = 10;
    VertexStruct away = Point(kMaxX + 500, 0, 0);
    GetLandFace(shot, &away);
    EXPECT_EQ(shot->LandFace, nullptr);
    EXPECT_EQ(shot->EventLength, 0);
    FreeProject(shot);
    OrgProjectStruct* p = Probe();
    EXPECT_EXIT(GetLandFace(p, &away), testing::ExitedWithCode(1),
                "Could not find landface for project even if attempted with all faces");
    FreeProject(p);
}

// The parts of an actor at the edge of the land: a part (a wheel) that leaves
// it stays where its joints hold it, even one with no face yet (as when the world
// is built again); the body that leaves takes the actor's loose parts back with it
// by the same offset, and they stop there; a body off the land with no face is put
// back from the nearest face.
TEST_F(LandTest, AnActorAtTheEdgeOfTheLandGoesBackWhole) {
    OrgProjectStruct* body = Probe();
    OrgProjectStruct* wheel = Probe();
    OrgPlayerStruct actor{};
    actor.nProjects = 2;
    actor.pProjects[0] = body->ProInx;
    actor.pProjects[1] = wheel->ProInx;
    body->Player = wheel->Player = &actor;
    VertexStruct inside = Point(0, 0, kMaxZ - 15);
    body->Position = inside;
    GetLandFace(body, &inside);
    ASSERT_NE(body->LandFace, nullptr);

    // A wheel over the edge without a face: no fatal error, it stays.
    VertexStruct off = Point(10, 0, kMaxZ + 20);
    wheel->Position = off;
    LogCapture log;
    GetLandFace(wheel, &off);
    EXPECT_NE(wheel->LandFace, nullptr);
    EXPECT_FLOAT_EQ(wheel->Position.RZ, off.RZ);
    // Walking on out with a face, it stays too.
    VertexStruct further = Point(10, 0, kMaxZ + 30);
    wheel->Position = further;
    GetLandFace(wheel, &further);
    EXPECT_FLOAT_EQ(wheel->Position.RZ, further.RZ);
    EXPECT_EQ(log.Take().find("update position for " + std::to_string(wheel->ProInx)), std::string::npos);

    // The body leaves: both go back by the body's offset and stop.
    VertexStruct out = Point(0, 0, kMaxZ + 5);
    body->Position = out;
    body->Speed.RZ = 9.0f;
    wheel->Speed.RZ = 9.0f;
    LogCapture moved;
    GetLandFace(body, &out);
    std::string text = moved.Take();
    EXPECT_NE(text.find("Wrong landface, update position for " + std::to_string(body->ProInx)), std::string::npos);
    EXPECT_FALSE(FacesContaining(body->Position.RX, body->Position.RZ, true).empty());
    EXPECT_NEAR(wheel->Position.RX - body->Position.RX, further.RX - out.RX, 1e-3);
    EXPECT_NEAR(wheel->Position.RZ - body->Position.RZ, further.RZ - out.RZ, 1e-3);
    EXPECT_TRUE(wheel->Flag & PRO_PLACED);
    EXPECT_EQ(body->Speed.RZ, 0.0f);
    EXPECT_EQ(wheel->Speed.RZ, 0.0f);

    // The body itself off the land with no face: back from the nearest face.
    VertexStruct away = Point(0, 0, kMaxZ + 40);
    body->Position = away;
    body->LandFace = nullptr;
    GetLandFace(body, &away);
    EXPECT_NE(body->LandFace, nullptr);
    EXPECT_FALSE(FacesContaining(body->Position.RX, body->Position.RZ, true).empty());
    body->Player = wheel->Player = nullptr;
    FreeProject(wheel);
    FreeProject(body);
}

TEST_F(LandTest, HeightsOfASlopedFaceAndOfTheWaterAtAKnownTick) {
    // A land face on the slope.
    OrgProjectStruct* p = Probe();
    VertexStruct onSlope = Point(2013.5f, 0, 37.25f);
    GetLandFace(p, &onSlope);
    ASSERT_NE(p->LandFace, nullptr);
    ASSERT_EQ(CheckIfWaterFace(p->LandFace), 0);
    const OrgFaceStruct* f = p->LandFace;
    double a[3] = {f->pVertices[0]->RX, f->pVertices[0]->RY, f->pVertices[0]->RZ};
    double b[3] = {f->pVertices[1]->RX, f->pVertices[1]->RY, f->pVertices[1]->RZ};
    double c[3] = {f->pVertices[2]->RX, f->pVertices[2]->RY, f->pVertices[2]->RZ};
    VertexStruct normal{};
    float h = LandHeightR(f, &onSlope, &normal);
    EXPECT_NEAR(h, PlaneY(a, b, c, onSlope.RX, onSlope.RZ), 1e-3);
    EXPECT_NEAR(h, TestHeight(onSlope.RX, onSlope.RZ), 1e-2);  // the slope is one plane
    EXPECT_LT(normal.RY, 0.0f);                                 // a floor's normal points up
    EXPECT_NEAR(normal.RX / normal.RY, kSlope, 1e-4);

    // On the lake the surface is the water's, waving; on a face of its shore line the
    // shore corners stay calm. The tick makes some wave indices negative before the mask.
    const int tick = 37;
    gPacketCounter = tick;
    VertexStruct onLake = Point(kLakeX + 13.0f, 0, kLakeZ - 21.0f);
    GetLandFace(p, &onLake);
    ASSERT_EQ(CheckIfWaterFace(p->LandFace), 1);
    const OrgFaceStruct* w = pLandFaces[p->LandFace->Inx].Water;
    double corners[3][3];
    for (int k = 0; k < 3; ++k) {
        const VertexStruct* v = w->pVertices[k];
        EXPECT_TRUE(pLandVertices[v->Inx].Wave);
        corners[k][0] = v->RX;
        corners[k][1] = v->RY + Wave(v->RX, tick);
        corners[k][2] = v->RZ;
    }
    float surface = WaterHeightR(p->LandFace, &onLake, &normal);
    EXPECT_NEAR(surface, PlaneY(corners[0], corners[1], corners[2], onLake.RX, onLake.RZ), 1e-3);
    EXPECT_FLOAT_EQ(LandHeightR(p->LandFace, &onLake, &normal), surface);
    EXPECT_LT(surface, LandFaceHeightR(p->LandFace, &onLake, &normal));  // the water is above the bottom

    // The water drawn in the land view waves the same way.
    Camera()->Position = Point(kLakeX, -80.0f, kLakeZ - 100.0f);
    Camera()->LandFace = nullptr;
    RestoreLandFaces();
    UpDate3D();
    const VertexStruct* v = w->pVertices[0];
    EXPECT_NEAR(v->PY - (v->RY - Camera()->Position.RY), Wave(v->RX, tick), 1e-3);
    FreeProject(p);
}

TEST_F(LandTest, AlignToLandPlacesOnLandAndLeavesProjectsOverWater) {
    OrgProjectStruct* p = Probe();
    p->Position = Point(1500.0f, -300.0f, 10.0f);
    AlignToLand(p, -5.0f);
    EXPECT_NEAR(p->Position.RY, TestHeight(1500.0f, 10.0f) - 5.0f, 1e-2);
    p->Position = Point(kLakeX, -300.0f, kLakeZ);
    AlignToLand(p, -5.0f);
    EXPECT_FLOAT_EQ(p->Position.RY, -300.0f);
    FreeProject(p);
}

TEST_F(LandTest, TheWaterCacheIsWrittenReadBackAndRebuiltWhenStale) {
    RunningLevel = 1;
    const std::string cache = dir / "LEVEL1/wcache.dat";
    WaterState built;
    {
        LogCapture log;
        RunWaterSetUp();
        EXPECT_NE(log.Take().find("wcache.dat not found, creating a new water cache nFaces=" +
                                  std::to_string(LandMesh()->nFaces)),
                  std::string::npos);
        built = Snapshot();
    }
    const std::string bytes = ReadFile(cache);
    auto image = datakit::ParseWaterCache(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->version, 3);
    EXPECT_EQ(image->nFaces, LandMesh()->nFaces);
    size_t linked = 0;
    for (const OrgFaceStruct* w : built.water) linked += w != nullptr;
    EXPECT_EQ(image->links.size(), linked);
    for (auto [w, g] : image->links) EXPECT_EQ(built.water[g], LandMesh()->OrgpFaces[w]);
    EXPECT_FALSE(image->calm.empty());

    {
        LogCapture log;
        RunWaterSetUp();
        EXPECT_EQ(log.Take().find("creating a new water cache"), std::string::npos);
        EXPECT_TRUE(Snapshot() == built);
    }

    // Stale caches are removed and rebuilt, version 3 and the same as before.
    datakit::WaterCacheImage stale = *image;
    struct Case {
        const char* what;
        datakit::WaterCacheImage image;
        const char* log;
    } cases[] = {
        {"version 2", stale, "Wrong  wcache.dat version, removing file"},
        {"version 4", stale, "Wrong  wcache.dat version, removing file"},
        {"other face count", stale, "Wrong wcache.dat version  nFaces=7 Object->nFaces="},
        {"short file", stale, "removing file"},
        {"counts beyond the file", stale, "removing file"},
        {"header only", datakit::WaterCacheImage{}, "removing file"},
    };
    cases[0].image.version = 2;
    cases[1].image.version = 4;
    cases[2].image.nFaces = 7;
    cases[3].image.truncateTo = bytes.size() - 2;
    cases[4].image.nCalm = static_cast<int32_t>(image->calm.size()) + 1;
    cases[5].image.truncateTo = 12;
    for (const Case& k : cases) {
        datakit::WriteWaterCache(cache, k.image);
        LogCapture log;
        RunWaterSetUp();
        std::string text = log.Take();
        EXPECT_NE(text.find(k.log), std::string::npos) << k.what << ":\n" << text;
        EXPECT_NE(text.find("creating a new water cache"), std::string::npos) << k.what;
        EXPECT_EQ(ReadFile(cache), bytes) << k.what;
        EXPECT_TRUE(Snapshot() == built) << k.what;
    }
}

TEST_F(LandTest, AStaleCacheThatCannotBeRemovedIsBuiltInMemory) {
    RunningLevel = 1;
    // A folder in place of the file: it cannot be read, nor removed while it holds a file.
    std::filesystem::create_directories(dir / "LEVEL1/wcache.dat/keep");
    RunWaterSetUp();
    WaterState inMemory = Snapshot();
    std::filesystem::remove_all(dir / "LEVEL1/wcache.dat");
    RunWaterSetUp();
    EXPECT_TRUE(Snapshot() == inMemory);
}

TEST_F(LandTest, ACacheNamingFacesVerticesOrEdgesOutsideTheLandscapeIsFatal) {
    RunningLevel = 1;
    datakit::WaterCacheImage base;
    base.nFaces = LandMesh()->nFaces;
    struct Case {
        datakit::WaterCacheImage image;
        const char* error;
    } cases[] = {{base, "\\] 1 \\(level1.wcache\\.dat\\)\n"},
                   {base, "\\] 1 \\(level1.wcache\\.dat\\)\n"},
                   {base, "\\] 2 \\(level1.wcache\\.dat\\)\n"},
                   {base, "\\] 3 \\(level1.wcache\\.dat\\)\n"}};
    cases[0].image.links = {{LandMesh()->nFaces, 0}};
    cases[1].image.links = {{0, -1}};
    cases[2].image.waves = {nLandVertexRecords};
    cases[3].image.calm = {nInternalEdges};
    for (const Case& k : cases) {
        datakit::WriteWaterCache(dir / "LEVEL1/wcache.dat", k.image);
        EXPECT_EXIT(RunWaterSetUp(), testing::ExitedWithCode(1), k.error);
    }
}
