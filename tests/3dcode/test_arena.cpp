/*
 * Checks the block allocator that the engine's records come from, then the tables, project reset,
 * in-use list and file opener that sit beside it. The allocator's counters and the tables are
 * globals that outlive a single test, so the tests take a starting value and compare differences,
 * or first bring the arena to a known state. Checks that end the program or use up the arena run
 * inside EXPECT_EXIT, whose child process keeps the damage away from the tests that follow.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "engine/3dcode/3Dmalloc.h"
#include "engine_fixture.h"

using namespace enginetest;

namespace {
uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Makes the current block hold at least n more bytes.
void MakeRoom(size_t n) {
    while (nChunkBytesLeft < n) GetChunkMemory(2048);
}
}  // namespace

TEST_F(EngineTest, ArenaRequestsAreRoundedTo16Bytes) {
    EXPECT_EQ(GetChunkMemory(0), nullptr);
    // The requests below have to come out of one block, or the distance between their addresses
    // would prove nothing.
    MakeRoom(4096);
    auto* colours = static_cast<uint8_t*>(GetChunkMemory(9 * sizeof(ColorStruct)));
    void* record = GetChunkMemory(sizeof(OrgProjectStruct));
    void* next = GetChunkMemory(1);
    EXPECT_EQ(Address(colours) % 16, 0u);
    // The nine colours take exactly 32 bytes, two units of 16, because the next record starts
    // where their rounded size ends.
    EXPECT_EQ(Address(record), Address(colours) + 32);
    EXPECT_EQ(Address(record) % alignof(OrgProjectStruct), 0u);
    EXPECT_EQ(Address(next) % 16, 0u);
}

TEST_F(EngineTest, LargeRequestsThatDoNotFitGetBlocksOfTheirOwn) {
    MakeRoom(4096);
    // Leave 1024 bytes in the current block.
    GetChunkMemory(nChunkBytesLeft - 1024);
    ASSERT_EQ(nChunkBytesLeft, 1024u);
    // Takes 16 of the 1024 bytes, leaving 1008, and its address marks where the next small request
    // must land.
    auto* before = static_cast<uint8_t*>(GetChunkMemory(16));
    int chunks = nMemoryChunks;
    size_t missed = nMissedBytes;

    // 2049 bytes (2064 rounded) do not fit: a block of their own, the current one stays.
    GetChunkMemory(2049);
    EXPECT_EQ(nMemoryChunks, chunks + 1);
    EXPECT_EQ(nChunkBytesLeft, 1008u);
    // The old block still serves small requests after the large one: this address follows directly
    // on the previous 16 bytes.
    EXPECT_EQ(static_cast<uint8_t*>(GetChunkMemory(16)), before + 16);

    // 2048 bytes start a new 1 MB block; the rest of the old one is counted as missed.
    GetChunkMemory(2048);
    EXPECT_EQ(nMemoryChunks, chunks + 2);
    // 1024 bytes less the two requests of 16 leaves 992, which can no longer be handed out once
    // the new block takes over.
    EXPECT_EQ(nMissedBytes, missed + 992);
    EXPECT_EQ(nChunkBytesLeft, CHUNK_SIZE - 2048);

    // Above 1 MB always a block of its own.
    size_t left = nChunkBytesLeft;
    GetChunkMemory(CHUNK_SIZE + 1);
    EXPECT_EQ(nMemoryChunks, chunks + 3);
    EXPECT_EQ(nChunkBytesLeft, left);
}

TEST_F(EngineTest, The128thBlockIsFatal) {
    EXPECT_EXIT(
        {
            while (true) GetChunkMemory(CHUNK_SIZE + 16);
        },
        testing::ExitedWithCode(1), "to many memory chunks GetChunkMemory\\(128\\)");
}

// What the arena says it holds it gives without the fatal end, and it says so
// of nearly all that is left.
TEST_F(EngineTest, TheArenaGivesWhatItSaysItHolds) {
    while (nMemoryChunks < MAX_CHUNKS - 4) GetChunkMemory(CHUNK_SIZE + 16);  // three blocks left
    ArenaNeed one;
    AddArenaRequest(one, 2000);  // a size that leaves the most unused at block ends
    // Finds the largest count the arena accepts. The need is built afresh for n + 1 requests each
    // time, so n is the last count that was still held when the loop stops.
    uint64_t n = 0;
    for (;;) {
        ArenaNeed need;
        AddArenaNeed(need, one, n + 1);
        if (!ArenaHolds(need)) break;
        ++n;
    }
    // The answer may be cautious, but by no more than 2048 bytes for each of the three blocks
    // left.
    EXPECT_GE(n * 2000, 3 * (CHUNK_SIZE - 2048));
    // Exit code 0 is reached only if none of the n requests hits the fatal end, which exits with
    // 1. The child spends its own copy of the arena, so the three blocks are still there for the
    // checks below.
    EXPECT_EXIT(
        {
            for (uint64_t i = 0; i < n; ++i) GetChunkMemory(2000);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");

    ArenaNeed blocks;
    // Three requests above the block size need a block each and use up what is left, so the
    // further 2049 bytes must be refused.
    AddArenaRequest(blocks, CHUNK_SIZE + 1, 3);
    EXPECT_TRUE(ArenaHolds(blocks));
    AddArenaRequest(blocks, 2049);
    EXPECT_FALSE(ArenaHolds(blocks));
}

TEST_F(EngineTest, VertexAndFaceListsStartAtZeroAndNeverMove) {
    int first = VMax;
    MallocVertexList(0);
    EXPECT_EQ(VMax, first);
    MallocVertexList(5);
    ASSERT_EQ(VMax, first + 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Ver[first + i]->Inx, i);
        EXPECT_EQ(Ver[first + i]->R, 0);
    }
    VertexStruct* kept = Ver[first + 4];
    kept->RX = 3.5f;
    MallocVertexList(40000);  // the table grows and may move; the records do not
    EXPECT_EQ(Ver[first + 4], kept);
    // Inx counts within its own list, not within the table: entry first + 5 is number 0 of the
    // second list, and the last entry is 39999.
    EXPECT_EQ(Ver[first + 5]->Inx, 0);
    EXPECT_EQ(Ver[VMax - 1]->Inx, 39999);

    int firstFace = FMax;
    MallocFaceList(3);
    ASSERT_EQ(FMax, firstFace + 3);
    OrgFaceStruct* f = Fac[firstFace + 2];
    EXPECT_EQ(f->Inx, 2);
    EXPECT_EQ(f->pVertices, nullptr);
    EXPECT_EQ(f->nVertices, 0);
    EXPECT_EQ(f->Type, 0);
    EXPECT_EQ(f->texturePtr, nullptr);
    EXPECT_EQ(f->r, 100);
    EXPECT_EQ(f->g, 100);
    EXPECT_EQ(f->b, 100);
    EXPECT_EQ(f->alpha, 255);

    int o = MallocNewObject();
    EXPECT_EQ(o, OMax - 1);
    EXPECT_EQ(Obj[o]->ObjInx, o);
    EXPECT_EQ(Obj[o]->NormalVertices, nullptr);
    EXPECT_EQ(Obj[o]->nFaces, 0);
}

TEST_F(EngineTest, ANewProjectHasTheResetValuesAndIsNotInUse) {
    // An entry number beyond the test library, so that no test is handed this project.
    int k = MallocNewProject(4000);
    ASSERT_EQ(k, PMax - 1);
    OrgProjectStruct* p = Pro[k];
    EXPECT_EQ(p->ProInx, k);
    EXPECT_EQ(p->DataIndex, 4000);
    EXPECT_EQ(p->Flag, 0x806Eu);
    // A project outside the in-use list points to itself both ways. Null is kept for the ends of
    // the list, so the two states can be told apart.
    EXPECT_EQ(p->NextEnumed, p);
    EXPECT_EQ(p->PrevEnumed, p);
    EXPECT_EQ(p->nAllocatedChilds, 4);
    ASSERT_NE(p->pChilds, nullptr);

    // Dirty everything the reset covers, then reset.
    p->Dof.RX = 5;
    p->Up.RZ = 5;
    p->Right.RY = 5;
    p->Position.PX = 1;
    p->Speed.RY = 2;
    p->Force.PZ = 3;
    p->MaximumPower = 7;
    p->DragInDof = 1;
    p->Mass = 9;
    p->Clip = 0;
    p->Flag = PRO_INUSE | PRO_KEEPOBJECTS;
    p->EventStart = 4;
    p->SqrCameraDistance = 8;
    p->OrgRadiusR = 6;
    p->PermanentGrip = 0;
    p->pAnimations = static_cast<int*>(std::malloc(8));
    p->nAnimations = 2;
    RestoreProject(p);
    EXPECT_EQ(p->Dof.RX, 0.0f);
    EXPECT_EQ(p->Dof.RZ, 1.0f);
    EXPECT_EQ(p->Up.RY, 1.0f);
    EXPECT_EQ(p->Up.RZ, 0.0f);
    EXPECT_EQ(p->Right.RX, 1.0f);
    EXPECT_EQ(p->Right.RY, 0.0f);
    EXPECT_EQ(p->Position.PX, 0.0f);
    EXPECT_EQ(p->Speed.RY, 0.0f);
    EXPECT_EQ(p->Force.PZ, 0.0f);
    EXPECT_EQ(p->MaximumPower, 100.0f);
    EXPECT_EQ(p->MaximumTurning, 1.0f);
    EXPECT_EQ(p->DragInDof, 0.0005f);
    EXPECT_EQ(p->DragNotDof, 0.0025f);
    EXPECT_EQ(p->DragRotate, 0.01f);
    EXPECT_EQ(p->Mass, 1.0f);
    EXPECT_EQ(p->Inertia, 1.0f);
    EXPECT_EQ(p->Elasticity, 0.0f);
    EXPECT_EQ(p->GravityModifier, 1.0f);
    EXPECT_EQ(p->Clip, 1);
    // The flags are replaced as a whole, so the result equals that of a new project whatever was
    // set before.
    EXPECT_EQ(p->Flag, 0x806Eu);
    EXPECT_EQ(p->EventStart, -1);
    EXPECT_EQ(p->EventLength, -1);
    EXPECT_EQ(p->LastTrace, -1);
    EXPECT_EQ(p->SqrCameraDistance, -1.0f);
    // The working radius is taken from OrgRadiusR, set to 6 above, which the reset uses as its
    // source.
    EXPECT_EQ(p->RadiusR, 6.0f);
    EXPECT_EQ(p->PermanentGrip, 1);
    EXPECT_EQ(p->pAnimations, nullptr);
    EXPECT_EQ(p->nAnimations, 0);
    EXPECT_EQ(p->DataIndex, 4000);  // kept
}

TEST_F(EngineTest, TheInUseListIsNewestFirst) {
    OrgProjectStruct* a = FreshProject();
    OrgProjectStruct* b = FreshProject();
    OrgProjectStruct* c = FreshProject();
    // Projects of other tests may already be in use, so the old head stands for the rest of the
    // list.
    OrgProjectStruct* oldHead = FirstEnumerated;
    for (OrgProjectStruct* p : {a, b, c}) {
        // AdjustEnumerateProject goes by this flag, linking or unlinking the project to match, so
        // the flag has to be changed before the call.
        p->Flag |= PRO_INUSE;
        AdjustEnumerateProject(p);
        AdjustEnumerateProject(p);  // twice changes nothing
    }
    EXPECT_EQ(FirstEnumerated, c);
    EXPECT_EQ(c->PrevEnumed, nullptr);
    EXPECT_EQ(c->NextEnumed, b);
    EXPECT_EQ(b->NextEnumed, a);
    EXPECT_EQ(a->NextEnumed, oldHead);
    EXPECT_EQ(a->PrevEnumed, b);

    b->Flag &= ~PRO_INUSE;
    AdjustEnumerateProject(b);  // out of the middle
    EXPECT_EQ(c->NextEnumed, a);
    EXPECT_EQ(a->PrevEnumed, c);
    EXPECT_EQ(b->NextEnumed, b);
    RemoveFromEnumerated(c);  // the head
    EXPECT_EQ(FirstEnumerated, a);
    EXPECT_EQ(a->PrevEnumed, nullptr);
    RemoveFromEnumerated(c);  // not in the list: nothing
    EXPECT_EQ(FirstEnumerated, a);
    RemoveFromEnumerated(a);
    EXPECT_EQ(FirstEnumerated, oldHead);
    // Leaves no project marked as in use while it is outside the list.
    for (OrgProjectStruct* p : {a, b, c}) p->Flag &= ~PRO_INUSE;
}

TEST_F(EngineTest, AllocationFailuresAreFatal) {
    EXPECT_EXIT(RestoreProject(nullptr), testing::ExitedWithCode(1), "NULL in RestoreProject\\(\\)");
}

TEST_F(EngineTest, DataFilesAreOpenedThroughTheLoggingOpener) {
    WriteFile(dir / "data.bin", "x");
    LogCapture log;
    // The file was written in lower case, so this also shows that the opener finds it whatever the
    // case of the name.
    FILE* f = gfopen("DATA.BIN", "rb");
    FILE* outside = gfopen("..\\data.bin", "rb");
    std::string text = log.Take();
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(outside, nullptr);
    EXPECT_NE(text.find("#Pro="), std::string::npos) << text;
    EXPECT_NE(text.find("#chunks "), std::string::npos) << text;
    EXPECT_NE(text.find("opening file: DATA.BIN\n"), std::string::npos) << text;
    // The table and block counts are logged before the name of the file being opened.
    EXPECT_LT(text.find("#Pro="), text.find("opening file"));
}
