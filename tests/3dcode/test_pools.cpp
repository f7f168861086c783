#include <gtest/gtest.h>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/Misc/Event.h"
#include "game/Network/MultiPlayer.h"
#include "engine_fixture.h"

using namespace enginetest;

namespace {

int effectCleanUps = 0;
OrgProjectStruct* cleanedUp = nullptr;

void CleanUpEffect(OrgProjectStruct* p) {
    ++effectCleanUps;
    cleanedUp = p;
    p->pEffect = nullptr;
}

struct EffectRecord {
    EffectFreeFunctionType pFreeEffect;
    int payload;
};

int pointerCalls = 0;
int intCalls = 0;
void CountPointerCall(void*) { ++pointerCalls; }
void CountIntCall(int) { ++intCalls; }

}  // namespace

TEST_F(LibraryTest, AFreedProjectIsHandedOutAgainWithoutTheFile) {
    int k = GetProject("pool", 0);
    OrgProjectStruct* p = Pro[k];
    OrgObjectStruct* detect = p->Detect;
    EXPECT_TRUE(p->Flag & PRO_INUSE);
    EXPECT_EQ(FirstEnumerated, p);
    FreeProject(p);
    EXPECT_FALSE(p->Flag & PRO_INUSE);
    EXPECT_EQ(p->NextEnumed, p);  // out of the in-use list
    EXPECT_EQ(p->DataIndex, GetDataIndex("pool"));
    EXPECT_EQ(p->Detect, detect);  // a free project keeps its entry and collision mesh
    EXPECT_EQ(p->Large, nullptr);  // and gives back its detail meshes

    LogCapture log;
    int again = GetProject("POOL.7", 0);
    std::string text = log.Take();
    EXPECT_EQ(again, k);
    EXPECT_EQ(text.find("must load"), std::string::npos) << text;
    EXPECT_EQ(text.find("opening file"), std::string::npos) << text;
    FreeProject(Pro[again]);
}

TEST_F(LibraryTest, ASecondInstanceIsCopiedAndBorrowsItsOwnDetailMeshes) {
    int first = GetProject("wheel", 0);
    LogCapture log;
    int second = GetProject("wheel", 0);
    std::string text = log.Take();
    ASSERT_NE(second, first);
    EXPECT_EQ(text.find("must load"), std::string::npos) << text;
    OrgProjectStruct* a = Pro[first];
    OrgProjectStruct* b = Pro[second];
    EXPECT_EQ(b->DataIndex, a->DataIndex);
    EXPECT_EQ(b->OrgRadiusR, a->OrgRadiusR);
    EXPECT_EQ(b->nTotalVertices, a->nTotalVertices);
    ASSERT_NE(b->PreLitIntensities, nullptr);
    EXPECT_NE(b->PreLitIntensities, a->PreLitIntensities);
    // Its own collision mesh of the same shape, on vertices of its own.
    ASSERT_NE(b->Detect, a->Detect);
    EXPECT_EQ(b->Detect->Project, b);
    ASSERT_EQ(b->Detect->nVertices, a->Detect->nVertices);
    ASSERT_EQ(b->Detect->nFaces, a->Detect->nFaces);
    for (int i = 0; i < a->Detect->nVertices; ++i) {
        EXPECT_NE(b->Detect->pVertices[i], a->Detect->pVertices[i]);
        EXPECT_EQ(b->Detect->pVertices[i]->RX, a->Detect->pVertices[i]->RX);
        EXPECT_EQ(b->Detect->pVertices[i]->Inx, a->Detect->pVertices[i]->Inx);
    }
    OrgFaceStruct* fa = a->Detect->pFaces[0];
    OrgFaceStruct* fb = b->Detect->pFaces[0];
    EXPECT_EQ(fb->Inx, 0);
    EXPECT_EQ(fb->pVertices[2]->Inx, fa->pVertices[2]->Inx);
    EXPECT_EQ(fb->pVertices[2], Ver[b->Detect->FirstVerInx + fa->pVertices[2]->Inx]);
    EXPECT_NE(fb->TexCoords, fa->TexCoords);

    // No detail meshes until they are lent; the first instance holds the loaded triple.
    EXPECT_EQ(b->Large, nullptr);
    int objects = OMax;
    GetObjects(second);
    ASSERT_NE(b->Large, nullptr);
    EXPECT_EQ(OMax, objects + 3);  // a new triple, copied
    EXPECT_NE(b->Large, a->Large);
    EXPECT_EQ(b->Medium->ObjInx, b->Large->ObjInx + 1);
    EXPECT_EQ(b->Small->ObjInx, b->Large->ObjInx + 2);
    for (OrgObjectStruct* o : {b->Large, b->Medium, b->Small}) EXPECT_EQ(o->Project, b);
    // The copied triple shares one new vertex block, like the original.
    EXPECT_EQ(b->Medium->FirstVerInx, b->Large->FirstVerInx);
    EXPECT_NE(b->Large->FirstVerInx, a->Large->FirstVerInx);
    EXPECT_EQ(b->Large->pFaces[0]->texturePtr, a->Large->pFaces[0]->texturePtr);
    GetObjects(second);  // lending again changes nothing
    EXPECT_EQ(OMax, objects + 3);

    // Returned triples are lent again, next fit from the last one found, and no
    // new copy is made while a free one exists.
    OrgObjectStruct* loaded = a->Large;
    OrgObjectStruct* copied = b->Large;
    FreeObjects(b);
    EXPECT_EQ(b->Large, nullptr);
    EXPECT_EQ(copied->Project, nullptr);
    FreeObjects(a);
    GetObjects(second);  // the cursor restarted at 0 after the copy was made
    EXPECT_EQ(b->Large, loaded);
    GetObjects(first);
    EXPECT_EQ(a->Large, copied);
    EXPECT_EQ(copied->Project, a);
    EXPECT_EQ(OMax, objects + 3);
    FreeProject(a);
    FreeProject(b);
}

TEST_F(LibraryTest, KeptDetailMeshesStayWithTheirChanges) {
    int k = GetProject("wheel", 0);
    OrgProjectStruct* p = Pro[k];
    GetObjects(k);
    p->Flag |= PRO_KEEPOBJECTS;
    OrgObjectStruct* large = p->Large;
    large->pFaces[0]->r = 7;
    FreeProject(p);
    EXPECT_EQ(p->Large, large);
    EXPECT_FALSE(p->Flag & PRO_KEEPOBJECTS);  // the reset clears the bit
    int again = GetProject("wheel", 0);
    ASSERT_EQ(again, k);
    EXPECT_EQ(p->Large, large);
    EXPECT_EQ(p->Large->pFaces[0]->r, 7);
    FreeObjects(p);
    EXPECT_EQ(large->Project, nullptr);
    FreeProject(p);
}

// A recoloured triple given back is lent to the next borrower with the entry's
// look; the project that recoloured it gets its own look back with any triple,
// and a project made again in its record starts with the entry's look.
TEST_F(LibraryTest, ALentTripleHasTheEntrysLookNotAnEarlierBorrowers) {
    int first = GetProject("wheel", 0), second = GetProject("wheel", 0);
    OrgProjectStruct* a = Pro[first];
    OrgProjectStruct* b = Pro[second];
    GetObjects(first);
    GetObjects(second);
    const OrgFaceStruct entry = *a->Large->OrgpFaces[0];
    auto recolour = [](OrgProjectStruct* p) {
        for (OrgObjectStruct* o : {p->Large, p->Medium, p->Small})
            for (int i = 0; i < o->nFaces; ++i) {
                OrgFaceStruct* f = o->OrgpFaces[i];
                f->r = 9, f->g = 8, f->b = 7, f->alpha = 100, f->Type |= FACE_VERTEXCOLOR;
            }
    };
    recolour(a);
    OrgObjectStruct* recoloured = a->Large;
    FreeObjects(a);
    FreeObjects(b);
    GetObjects(second);  // next fit: the triple a gave back
    ASSERT_EQ(b->Large, recoloured);
    for (OrgObjectStruct* o : {b->Large, b->Medium, b->Small})
        for (int i = 0; i < o->nFaces; ++i) {
            const OrgFaceStruct* f = o->OrgpFaces[i];
            EXPECT_NE(f->alpha, 100);
            EXPECT_FALSE(f->Type & FACE_VERTEXCOLOR);
        }
    EXPECT_EQ(b->Large->OrgpFaces[0]->r, entry.r);
    EXPECT_EQ(b->Large->OrgpFaces[0]->alpha, entry.alpha);
    GetObjects(first);
    ASSERT_NE(a->Large, recoloured);
    EXPECT_EQ(a->Large->OrgpFaces[0]->r, 9);
    EXPECT_EQ(a->Small->OrgpFaces[0]->alpha, 100);

    recolour(a);
    FreeObjects(a);
    FreeProject(a);
    ASSERT_EQ(GetProject("wheel", 0), first);
    GetObjects(first);
    EXPECT_EQ(a->Large->OrgpFaces[0]->r, entry.r);
    EXPECT_FALSE(a->Large->OrgpFaces[0]->Type & FACE_VERTEXCOLOR);
    FreeProject(a);
    FreeProject(b);
}

TEST_F(LibraryTest, FreeingAMotherFreesItsChildrenAndItsCalls) {
    int m = GetProject("wheel", 0);
    int c1 = GetProject("wheel", 0);
    int c2 = GetProject("box", 0);
    int shadow = GetProject("box", 0);
    OrgProjectStruct* mother = Pro[m];
    AddChildToProject(mother, Pro[c1]);
    AddChildToProject(mother, Pro[c2]);
    mother->ShadowProject = Pro[shadow];
    EffectRecord effect{CleanUpEffect, 0};
    mother->pEffect = &effect;
    effectCleanUps = 0;
    pointerCalls = intCalls = 0;
    AddFuncPtrEvent(gPacketCounter + 3, CountPointerCall, mother);
    AddFuncPtrEvent(gPacketCounter + 3, CountPointerCall, Pro[c1]);
    AddFuncEvent(gPacketCounter + 3, CountIntCall, m);

    FreeProject(mother);
    EXPECT_EQ(mother->nChilds, 0);
    for (int k : {m, c1, c2, shadow}) EXPECT_FALSE(Pro[k]->Flag & PRO_INUSE) << k;
    EXPECT_EQ(Pro[c1]->Mother, nullptr);
    EXPECT_EQ(mother->ShadowProject, nullptr);
    EXPECT_EQ(effectCleanUps, 1);
    EXPECT_EQ(cleanedUp, mother);
    EXPECT_EQ(mother->pEffect, nullptr);
    EXPECT_EQ(nEventsUsed, 1);  // the integer call stays
    gPacketCounter += 3;
    CheckEvents();
    EXPECT_EQ(pointerCalls, 0);
    EXPECT_EQ(intCalls, 1);
    FreeProject(mother);  // a free project: nothing
    FreeProject(nullptr);
}

TEST_F(LibraryTest, ProjectsWithoutScriptsAreMarked) {
    int k = GetProject("box", 0);
    EXPECT_EQ(Pro[k]->PlainScriptNotFound, 1);
    EXPECT_EQ(Pro[k]->pScriptInstance, nullptr);
    int copy = GetProject("box.02", 0);
    EXPECT_EQ(Pro[copy]->pScriptInstance, nullptr);
    FreeProject(Pro[k]);
    FreeProject(Pro[copy]);
}

TEST_F(LibraryTest, TheSearchForAFreeProjectGoesOnFromTheLastOneHandedOut) {
    int a = GetProject("abc", 0);
    int b = GetProject("abc", 0);
    int c = GetProject("abc", 0);
    ASSERT_LT(a, b);
    ASSERT_LT(b, c);
    FreeProject(Pro[a]);
    FreeProject(Pro[c]);
    // The cursor stands at c: the free project at c comes before the one at a.
    EXPECT_EQ(GetProject("abc", 0), c);
    EXPECT_EQ(GetProject("abc", 0), a);
    for (int k : {a, b, c}) FreeProject(Pro[k]);
}

TEST(Camera, IndexZeroIsHandedOutOnlyWhileNothingElseIsInUse) {
    FreshProcessDeathTests fresh;
    TempDir dir;
    EXPECT_EXIT(
        {
            int camera = GetProject(nullptr, 0);
            int other = GetProject(nullptr, 0);
            if (camera != 0 || other != 1) std::exit(2);
            FreeProject(Pro[0]);
            GetProject(nullptr, 0);
        },
        testing::ExitedWithCode(1), "GetProject\\(CAMERA\\) when other projects exists");
}
