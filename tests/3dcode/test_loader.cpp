/*
 * Checks how objects.dat becomes projects: a name is looked up in the directory, its record is
 * read into vertex blocks, meshes and faces, and normals, radius and texture requests follow from
 * these. The library tests compare the loaded data with what datakit wrote for the same entry.
 * Broken or missing libraries must end the program with exit code 1 and a text about the fault, so
 * those cases load inside death tests, from a library in a temporary directory. Loading also reads
 * the global LightColor, which has to be set before the project is fetched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine_fixture.h"

using namespace enginetest;

namespace {

float Length(const ShortVertexStruct& n) { return std::sqrt(n.X * n.X + n.Y * n.Y + n.Z * n.Z); }

// The R triple of a vertex as written.
void ExpectAt(const VertexStruct* v, const datakit::ObjVertex& w) {
    EXPECT_EQ(v->RX, w.x);
    EXPECT_EQ(v->RY, w.y);
    EXPECT_EQ(v->RZ, w.z);
}

}  // namespace

TEST(ObjectNameHash, KnownValuesIgnoreCaseAndFirstCharacter) {
    EXPECT_EQ(GetHashNrFromStr("abc"), 495);
    EXPECT_EQ(GetHashNrFromStr("ABC"), 495);
    EXPECT_EQ(GetHashNrFromStr("xbc"), 495);
    EXPECT_EQ(GetHashNrFromStr("q"), 1);
    EXPECT_EQ(GetHashNrFromStr(""), 0);
    // The hash has to stay a valid bucket number for bytes above 127 as well, which are negative
    // where char is signed, and for a name of the full 13 letters.
    for (const char* name : {"tank", "Crate.TGA", "\xe9t\xe9", "ABCDEFGHIJKLM"}) {
        int h = GetHashNrFromStr(name);
        EXPECT_GE(h, 0);
        EXPECT_LT(h, OBJECT_HASH_SIZE);
    }
}

TEST_F(LibraryTest, NamesAreFoundInAnyCaseAndWithExtensions) {
    EXPECT_EQ(GetDataIndex("box"), 0);
    EXPECT_EQ(GetDataIndex("BOX"), 0);
    EXPECT_EQ(GetDataIndex("tAnK"), 1);
    // Entries that share a hash bucket are told apart by name.
    EXPECT_EQ(GetDataIndex("abc"), 5);
    EXPECT_EQ(GetDataIndex("XBC"), 6);
    // A directory name that fills all 13 bytes is kept terminated.
    EXPECT_EQ(GetDataIndex("abcdefghijklm"), 4);
    EXPECT_STREQ(GetStringIndex(4), "ABCDEFGHIJKLM");
    // Valid numbers run from 0 to nFiles - 1; the first one outside at either end gives null
    // instead of a read beyond the directory.
    EXPECT_EQ(GetStringIndex(-1), nullptr);
    EXPECT_EQ(GetStringIndex(nFiles), nullptr);

    // The part from the dot on does not count for the lookup: "Box.03" and "bOx" are two projects
    // of the same entry 0.
    int a = GetProject("Box.03", 0);
    int b = GetProject("bOx", 0);
    EXPECT_EQ(Pro[a]->DataIndex, 0);
    EXPECT_EQ(Pro[b]->DataIndex, 0);
    FreeProject(Pro[a]);
    FreeProject(Pro[b]);
}

TEST_F(LibraryTest, AnEntryReadsBackAsWritten) {
    datakit::ObjEntry tank = TankEntry();
    // Requests recorded earlier may still be in the list, so the count further down starts from
    // here.
    size_t before = TextureRequests().size();
    int k = GetProject("TANK.01", 0);
    OrgProjectStruct* p = Pro[k];
    ASSERT_TRUE(p->Large && p->Medium && p->Small && p->Detect);
    EXPECT_EQ(p->DataIndex, 1);
    EXPECT_TRUE(p->Flag & PRO_INUSE);

    // The three detail meshes share one block of D vertices; each lists what it uses.
    EXPECT_EQ(p->nTotalVertices, tank.detail.size());
    ASSERT_NE(p->PreLitIntensities, nullptr);
    for (size_t i = 0; i < tank.detail.size(); ++i) EXPECT_EQ(p->PreLitIntensities[i].R, 0);
    // FirstVerInx is the place in Ver where the block begins, so vertex i of the file is Ver[block
    // + i].
    int block = p->Large->FirstVerInx;
    EXPECT_EQ(p->Medium->FirstVerInx, block);
    EXPECT_EQ(p->Small->FirstVerInx, block);
    // The counts differ though the block is shared: large uses nine of its vertices, medium eight.
    EXPECT_EQ(p->Large->nVertices, 9);
    EXPECT_EQ(p->Medium->nVertices, 8);
    for (size_t i = 0; i < tank.detail.size(); ++i) {
        // Inx counts from the start of the block, not from the start of Ver.
        EXPECT_EQ(Ver[block + i]->Inx, static_cast<int>(i));
        ExpectAt(Ver[block + i], tank.detail[i]);
    }
    EXPECT_EQ(p->Large->pVertices[8], Ver[block + 8]);
    // The collision mesh lists all C vertices of its own block, used or not.
    EXPECT_EQ(p->Detect->nVertices, static_cast<int>(tank.collision.size()));
    EXPECT_NE(p->Detect->FirstVerInx, block);
    ExpectAt(p->Detect->pVertices[8], tank.collision[8]);

    EXPECT_EQ(p->Large->ObjectType, OBJECT_LARGE);
    EXPECT_EQ(p->Medium->ObjectType, OBJECT_MEDIUM);
    EXPECT_EQ(p->Small->ObjectType, OBJECT_SMALL);
    EXPECT_EQ(p->Detect->ObjectType, OBJECT_DETECT);
    // The three detail meshes take consecutive numbers in Obj, in the order large, medium, small.
    EXPECT_EQ(p->Medium->ObjInx, p->Large->ObjInx + 1);
    EXPECT_EQ(p->Small->ObjInx, p->Large->ObjInx + 2);
    for (OrgObjectStruct* o : {p->Large, p->Medium, p->Small, p->Detect}) {
        EXPECT_EQ(o->Project, p);
        EXPECT_EQ(o->DataIndex, 1);
        EXPECT_EQ(o->OrgpFaces, o->pFaces);
        // The table and the mesh must agree in both directions: ObjInx leads back to the same
        // mesh.
        EXPECT_EQ(Obj[o->ObjInx], o);
    }

    // Faces in file order, with their flags turned into Type bits.
    ASSERT_EQ(p->Large->nFaces, 14);
    OrgFaceStruct* side = p->Large->pFaces[0];
    EXPECT_EQ(side->nVertices, 3);
    // The file numbers a face's vertices within the block; after loading they are pointers to the
    // shared vertices, so the meshes see the same vertex and not copies.
    EXPECT_EQ(side->pVertices[1], Ver[block + tank.large.faces[0].vertices[1]]);
    EXPECT_EQ(side->Type, FACE_COLORED);
    EXPECT_EQ(side->r, 100);
    EXPECT_EQ(side->g, 150);
    EXPECT_EQ(side->b, 200);
    EXPECT_EQ(side->alpha, 255);
    EXPECT_EQ(side->texturePtr, TextureHandle("Crate.TGA"));
    OrgFaceStruct* turret = p->Large->pFaces[12];
    EXPECT_EQ(turret->Type, FACE_TWOSIDED | FACE_COLORKEY | FACE_VERTEXCOLOR | FACE_ADDITIVE | 0x2000 | 0x8000);
    EXPECT_EQ(turret->alpha, 0);
    EXPECT_EQ(turret->texturePtr, TextureHandle("tread.tga"));
    OrgFaceStruct* straddle = p->Large->pFaces[13];
    EXPECT_EQ(straddle->Type, FACE_VERTEXCOLOR | FACE_HIDDEN);
    // A face without a texture gets a null handle, which readers of texturePtr have to expect.
    EXPECT_EQ(p->Detect->pFaces[0]->texturePtr, nullptr);

    // Texture coordinates moved toward zero by whole numbers, u and v apart.
    EXPECT_FLOAT_EQ(turret->TexCoords[0].u, 0.25f);
    EXPECT_FLOAT_EQ(turret->TexCoords[1].u, 1.5f);
    EXPECT_FLOAT_EQ(turret->TexCoords[2].u, 0.75f);
    EXPECT_FLOAT_EQ(turret->TexCoords[0].v, -1.5f);
    EXPECT_FLOAT_EQ(turret->TexCoords[1].v, -0.25f);
    EXPECT_FLOAT_EQ(turret->TexCoords[2].v, -1.0f);
    EXPECT_FLOAT_EQ(straddle->TexCoords[0].u, -0.5f);
    EXPECT_FLOAT_EQ(straddle->TexCoords[1].u, 0.5f);
    EXPECT_FLOAT_EQ(straddle->TexCoords[0].v, 0.25f);

    // Consecutive faces with one texture cost one request; the colour key follows
    // the face flag.
    int crate = 0, tread = 0;
    for (size_t i = before; i < TextureRequests().size(); ++i) {
        if (TextureRequests()[i].name == "tread.tga") {
            ++tread;
            EXPECT_EQ(TextureRequests()[i].colorKey, 1);
        } else {
            EXPECT_EQ(TextureRequests()[i].name, "Crate.TGA");
            EXPECT_EQ(TextureRequests()[i].colorKey, 0);
            ++crate;
        }
    }
    EXPECT_EQ(tread, 1);
    EXPECT_GE(crate, 1);
    // Crate.TGA may be asked for a second time once the other texture has come between. One
    // request for each of the 14 faces would break the limit.
    EXPECT_LE(crate, 2);

    // Normals are unit vectors; the radius reaches the farthest vertex of both blocks.
    for (int i = 0; i < p->Large->nVertices; ++i) EXPECT_NEAR(Length(p->Large->NormalVertices[i]), 1.0f, 1e-5f);
    // The farthest vertex is 60 away, and the radius adds one per cent to that. RadiusR starts out
    // equal to OrgRadiusR.
    EXPECT_FLOAT_EQ(p->OrgRadiusR, 60.0f * 1.01f);
    EXPECT_EQ(p->RadiusR, p->OrgRadiusR);
    FreeProject(p);
}

TEST_F(LibraryTest, NormalsOfAFlatSideAndOfAnUnusedVertex) {
    int k = GetProject("lonely", 0);
    OrgObjectStruct* large = Pro[k]->Large;
    ASSERT_EQ(large->nVertices, 8);  // the ninth vertex is in the block but unused
    // nTotalVertices counts the block and not the mesh, so it is 9 where the mesh lists 8. Loops
    // over PreLitIntensities go by this number.
    EXPECT_EQ(Pro[k]->nTotalVertices, 9);
    // Corner 7 (+x, +y, +z) is shared by three outward sides.
    const ShortVertexStruct& n = large->NormalVertices[7];
    // Three unit normals along +x, +y and +z add up to (1, 1, 1), whose length is sqrt(3), so each
    // part becomes about 0.577.
    float third = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(n.X, third, 1e-5f);
    EXPECT_NEAR(n.Y, third, 1e-5f);
    EXPECT_NEAR(n.Z, third, 1e-5f);
    FreeProject(Pro[k]);

    // A mesh whose faces miss a vertex gives it the normal (0, -1, 0).
    OrgObjectStruct mesh{};
    VertexStruct a{}, b{}, c{}, alone{};
    b.RX = 1;
    c.RZ = 1;
    VertexStruct* ring[3] = {&a, &b, &c};
    VertexStruct* all[4] = {&a, &b, &c, &alone};
    OrgFaceStruct face{};
    face.pVertices = ring;
    face.nVertices = 3;
    OrgFaceStruct* faces[1] = {&face};
    mesh.pVertices = all;
    mesh.nVertices = 4;
    mesh.pFaces = faces;
    mesh.nFaces = 1;
    AddVerticeNormals(&mesh);
    ASSERT_NE(mesh.NormalVertices, nullptr);
    EXPECT_EQ(mesh.NormalVertices[0].Y, -1.0f);  // (1,0,0) x (0,0,1) = (0,-1,0)
    // No face adds anything to this vertex, so there is no sum to bring to length 1 and the fixed
    // normal stands in.
    EXPECT_EQ(mesh.NormalVertices[3].X, 0.0f);
    EXPECT_EQ(mesh.NormalVertices[3].Y, -1.0f);
    ShortVertexStruct* first = mesh.NormalVertices;
    AddVerticeNormals(&mesh);  // computed once
    EXPECT_EQ(mesh.NormalVertices, first);
}

// Zero counts must pass through the loader without an error. The colour pointer is null then, so
// code that reads it has to go by nTotalVertices first.
TEST_F(LibraryTest, AnEmptyEntryHasNoLightArray) {
    int k = GetProject("marker", 0);
    EXPECT_EQ(Pro[k]->nTotalVertices, 0);
    EXPECT_EQ(Pro[k]->PreLitIntensities, nullptr);
    EXPECT_EQ(Pro[k]->Large->nFaces, 0);
    EXPECT_EQ(Pro[k]->Detect->nVertices, 0);
    EXPECT_EQ(Pro[k]->OrgRadiusR, 0.0f);
    FreeProject(Pro[k]);
}

TEST_F(LibraryTest, VertexColoursFollowTheLightColourAndStayInRange) {
    ShortVertexStruct light = LightColor;
    // Face colours are scaled while the entry is loaded, so the light colour is set before the
    // project is fetched and put back straight after it. One factor is above 1 and one negative,
    // to reach both ends of the range.
    LightColor = {2.0f, 0.5f, -1.0f};
    int k = GetProject("tinted", 0);
    LightColor = light;
    // Written as 200, 100, 50 with vertex colours: scaled, truncated, clamped to 0..255.
    OrgFaceStruct* f = Pro[k]->Large->pFaces[0];
    EXPECT_EQ(f->Type, FACE_VERTEXCOLOR);
    // 200 * 2 = 400 is cut to 255, 100 * 0.5 = 50 stays, and 50 * -1 = -50 is raised to 0.
    EXPECT_EQ(f->r, 255);
    EXPECT_EQ(f->g, 50);
    EXPECT_EQ(f->b, 0);
    // Faces drawn in their own colour keep it.
    OrgFaceStruct* own = Pro[k]->Medium->pFaces[0];
    // FACE_COLORED is what exempts this face: its 200 and 50 are the written values, although the
    // same light colour was set.
    EXPECT_EQ(own->Type, FACE_COLORED);
    EXPECT_EQ(own->r, 200);
    EXPECT_EQ(own->b, 50);
    FreeProject(Pro[k]);
}

TEST_F(LibraryTest, LargeEdgeListsForTheLandscape) {
    PackedEdge* edges = nullptr;
    uint32_t* faceEdges = nullptr;
    // Has to be built with the same measures as entry 0 of the fixture's library, or the
    // comparisons below fail.
    datakit::ObjEntry box = datakit::MakeBox("Box", 10, 10, 10, 160, 120, 80, 0);
    int n = LoadProjectLargeEdgeInfo(0, &edges, &faceEdges);
    ASSERT_EQ(n, static_cast<int>(box.large.edges.size()));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(edges[i].StartVertex_Index, box.large.edges[i].start);
        EXPECT_EQ(edges[i].EndVertex_Index, box.large.edges[i].end);
        EXPECT_EQ(edges[i].nFaces, box.large.edges[i].nFaces);
    }
    // The face list is one flat run of numbers: for each face its vertex count, then its edge
    // numbers. A triangle takes four places, a 3 and three edges, so a reader has to step through
    // from the start to find a later face.
    size_t at = 0;
    for (const datakit::ObjFace& f : box.large.faces) {
        ASSERT_EQ(faceEdges[at++], f.vertices.size());
        for (uint16_t e : f.edges) EXPECT_EQ(faceEdges[at++], e);
    }
    // Both arrays belong to the caller and are released with free, not delete.
    std::free(edges);
    std::free(faceEdges);
}

// Every kind of broken library ends the program with a text naming what is wrong.
// Each case runs in a process of its own, which opens its own library.
struct BrokenLibrary {
    const char* what;
    // Changes the library before it is written. Some cases change the contents; others only state
    // a false count or offset, so that the file contradicts itself.
    std::function<void(datakit::ObjectLibrary&)> breakIt;
    // A regular expression looked for anywhere in the error text, so a case may give just the part
    // that matters.
    const char* message;
};

// Gives a failing case its short name in the test output, as the parameter itself has no readable
// form.
inline void PrintTo(const BrokenLibrary& c, std::ostream* os) { *os << c.what; }

class BrokenLibraryTest : public testing::TestWithParam<BrokenLibrary> {};

TEST_P(BrokenLibraryTest, IsFatal) {
    FreshProcessDeathTests fresh;
    const BrokenLibrary& c = GetParam();
    TempDir dir;
    datakit::ObjectLibrary lib;
    lib.textures = {"Crate.TGA"};
    // A box has 8 vertices in each block and 12 edges, and the library has one texture. Counting
    // from 0, the first invalid numbers are therefore vertex 8, edge 12 and texture 1, which the
    // cases below use.
    lib.entries.push_back(datakit::MakeBox("box", 10, 10, 10, 160, 120, 80, 0));
    if (c.breakIt) c.breakIt(lib);
    datakit::WriteObjectLibrary(dir / "objects.dat", lib);
    // The library is read only inside the statement, so the process running the test does not open
    // the broken file itself.
    EXPECT_EXIT(
        {
            CreateTextureFunc = RecordTexture;
            GetProject(nullptr, 0);
            GetProject("box", 0);
        },
        testing::ExitedWithCode(1), c.message);
}

// The fixed offsets follow from the layout: 4 bytes for the number of entries, then a name of 13
// bytes and a record offset of 4. The record offset of entry 0 is thus at 17 and the texture count
// at 21. With 4 bytes for that count and 13 for the one texture name, the record begins at 38. A
// change to the layout moves these numbers. The two block cases use the first length over each
// limit, 65536 against 65535 and 65537 against 65536.
INSTANTIATE_TEST_SUITE_P(
    Loader, BrokenLibraryTest,
    testing::Values(
        BrokenLibrary{"EmptyFile", [](datakit::ObjectLibrary& l) { l.truncateTo = 0; },
                      "objects.dat: at offset 0: file ends inside a record"},
        BrokenLibrary{"DirectoryBeyondFile", [](datakit::ObjectLibrary& l) { l.nFiles = 1000; },
                      "objects.dat: at offset 0: directory of 1000 out of range"},
        BrokenLibrary{"NegativeDirectory", [](datakit::ObjectLibrary& l) { l.nFiles = -1; },
                      "directory of -1 out of range"},
        BrokenLibrary{"TextureListBeyondFile", [](datakit::ObjectLibrary& l) { l.nTextures = 100000; },
                      "at offset 21: texture list of 100000 out of range"},
        BrokenLibrary{"RecordOutsideFile", [](datakit::ObjectLibrary& l) { l.entries[0].startOffset = 99999; },
                      "entry 0 \\(box\\) at offset 17: record offset 99999 outside the file"},
        BrokenLibrary{"NegativeRecordOffset", [](datakit::ObjectLibrary& l) { l.entries[0].startOffset = -4; },
                      "record offset -4 outside the file"},
        BrokenLibrary{"DetailCountBeyondFile", [](datakit::ObjectLibrary& l) { l.entries[0].detailCount = 5000; },
                      "entry 0 \\(box\\) at offset 38: detail vertex count 5000 out of range"},
        BrokenLibrary{"DetailBlockTooLong",
                      [](datakit::ObjectLibrary& l) { l.entries[0].detail.resize(65536); },
                      "detail vertex count 65536 out of range \\(at most 65535"},
        BrokenLibrary{"CollisionBlockTooLong",
                      [](datakit::ObjectLibrary& l) { l.entries[0].collision.resize(65537); },
                      "collision vertex count 65537 out of range \\(at most 65536"},
        BrokenLibrary{"EdgeCountBeyondFile", [](datakit::ObjectLibrary& l) { l.entries[0].medium.nEdges = 1 << 20; },
                      "entry 0 \\(box\\) at offset [0-9]+: edge count 1048576 out of range"},
        BrokenLibrary{"FaceCountBeyondFile", [](datakit::ObjectLibrary& l) { l.entries[0].small.nFaces = 1000; },
                      "face count 1000 out of range"},
        BrokenLibrary{"VertexNumberBeyondBlock",
                      [](datakit::ObjectLibrary& l) { l.entries[0].large.faces[3].vertices[1] = 8; },
                      "entry 0 \\(box\\) at offset [0-9]+: face 3 of mesh 0 uses vertex 8 of 8"},
        BrokenLibrary{"CollisionVertexBeyondBlock",
                      [](datakit::ObjectLibrary& l) { l.entries[0].detect.faces[0].vertices[0] = 40000; },
                      "face 0 of mesh 3 uses vertex 40000 of 8"},
        BrokenLibrary{"EdgeNumberBeyondList",
                      [](datakit::ObjectLibrary& l) { l.entries[0].medium.faces[0].edges[2] = 12; },
                      "face 0 of mesh 1 uses edge 12 of 12"},
        BrokenLibrary{"TextureBeyondList",
                      [](datakit::ObjectLibrary& l) { l.entries[0].large.faces[5].texture = 1; },
                      "face 5 of mesh 0 uses texture 1 of 1"},
        BrokenLibrary{"FaceOfTwoVertices",
                      [](datakit::ObjectLibrary& l) {
                          // The edges are shortened along with the vertices, so the face record
                          // still fits together and only its size of 2 is wrong.
                          l.entries[0].small.faces[2].vertices.resize(2);
                          l.entries[0].small.faces[2].edges.resize(2);
                      },
                      "face 2 of mesh 2 has 2 vertices"},
        BrokenLibrary{"FaceCountByteLies",
                      [](datakit::ObjectLibrary& l) { l.entries[0].detect.faces[5].count = 200; },
                      "file ends inside a record"},
        BrokenLibrary{"TruncatedRecord",
                      [](datakit::ObjectLibrary& l) {
                          // The full size is taken first, then ten bytes less. The directory and
                          // the texture list stay whole, and the end falls inside the only record.
                          l.truncateTo = datakit::BuildObjectLibrary(l).size() - 10;
                      },
                      "entry 0 \\(box\\) at offset [0-9]+: file ends inside a record"}),
    NamedByWhat());

TEST(LoaderErrors, MissingFileAndUnknownNames) {
    // The statements below expect different libraries, or none, so each needs a process that has
    // not opened one yet.
    FreshProcessDeathTests fresh;
    {
        // The inner scope ends the empty directory before the next one is made.
        TempDir empty;
        EXPECT_EXIT(GetDataIndex("box"), testing::ExitedWithCode(1), "Could not open objects.dat");
    }
    TempDir dir;
    datakit::ObjectLibrary lib;
    lib.entries.push_back(datakit::MakeBox("box", 1, 1, 1));
    datakit::WriteObjectLibrary(dir / "objects.dat", lib);
    // The name begins like an existing one, so a lookup that compared only the first letters would
    // wrongly find "box". The message gives the hash as well.
    EXPECT_EXIT(GetDataIndex("boxes"), testing::ExitedWithCode(1),
                "GetDataIndex\\(\\) Projectname not found: boxes hash=[0-9]+");
    // The library has one entry, number 0, so 1 is the first number past its end.
    EXPECT_EXIT(LoadProject(1, 0), testing::ExitedWithCode(1), "LoadObject\\(\\) projectname not found in objects.dat");
}

// The landscape reads the large mesh's edges on their own; an edge that names a
// vertex beyond the detail block is reported, not read after it is thrown away.
TEST(LoaderErrors, AnEdgeBeyondTheDetailVerticesIsFatalInTheEdgeList) {
    FreshProcessDeathTests fresh;
    TempDir dir;
    datakit::ObjectLibrary lib;
    datakit::ObjEntry entry;
    entry.name = "land";
    // With a single vertex only number 0 exists, so the edge's start, 1, is the first number
    // beyond the block. The message repeats both ends and the vertex count.
    entry.detail = {{0, 0, 0}};
    entry.large.edges = {{1, 0, 1}};
    lib.entries.push_back(entry);
    // The 82 bytes are 25 for directory and texture count, 16 for the detail count and its vertex,
    // 4 for the collision count, 32 for the edge and face counts of four meshes, and 5 for the
    // edge. If the writer's layout changes, this fails before the loader is tried.
    ASSERT_EQ(datakit::BuildObjectLibrary(lib).size(), 82u);
    datakit::WriteObjectLibrary(dir / "objects.dat", lib);
    EXPECT_EXIT(
        {
            PackedEdge* edges = nullptr;
            uint32_t* faceEdges = nullptr;
            LoadProjectLargeEdgeInfo(0, &edges, &faceEdges);
        },
        testing::ExitedWithCode(1), "entry 0 \\(land\\) at offset [0-9]+: edge 0 joins vertices 1 and 0 of 1");
}

// The edge list holds seven numbers a face: a face of more vertices overflows it.
TEST(LoaderErrors, AFaceTooLargeForTheEdgeListIsFatalNamingTheLibrary) {
    FreshProcessDeathTests fresh;
    TempDir dir;
    datakit::ObjectLibrary lib;
    datakit::ObjEntry entry;
    entry.name = "land";
    // Eight corners need 1 + 8 = 9 places in the face list, the count and the edge numbers, where
    // a single face allows for 7. Both numbers appear in the message.
    datakit::ObjFace octagon;
    for (uint16_t v = 0; v < 8; ++v) {
        entry.detail.push_back({static_cast<float>(v), 0, static_cast<float>(v % 2)});
        octagon.vertices.push_back(v);
    }
    entry.large.faces = {octagon};
    lib.entries.push_back(entry);
    datakit::WriteObjectLibrary(dir / "objects.dat", lib);
    // The library's file name has to be part of the message, since the function's name and the two
    // numbers alone do not tell which file is at fault.
    EXPECT_EXIT(
        {
            PackedEdge* edges = nullptr;
            uint32_t* faceEdges = nullptr;
            LoadProjectLargeEdgeInfo(0, &edges, &faceEdges);
        },
        testing::ExitedWithCode(1), "LoadProjectEdgeInfo\\(\\) 9 >= 7 \\(objects\\.dat\\)");
}
