// The object store's memory: the chunk arena, the record allocation of projects,
// meshes, vertices and faces, the in-use list, and the engine's logging file opener.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/3dcode/3Dext.h"
#include "system/Fatal.h"
#include "platform/fs.h"

constexpr size_t CHUNK_SIZE = 1048576;
constexpr int MAX_CHUNKS = 128;

// Arena statistics, as PrintMem shows them.
extern int nMemoryChunks;       // blocks taken (at most MAX_CHUNKS - 1 usable)
extern size_t nMissedBytes;     // bytes left unused at block ends
extern size_t nChunkBytesLeft;  // bytes left in the current block

// Arena memory; NULL for 0 bytes. Every request is rounded up to 16 bytes.
void* GetChunkMemory(size_t Size);

// What a run of arena requests will take: bytes out of the shared blocks, and
// the requests too large to share a block, each of which may take one of its own.
struct ArenaNeed {
    uint64_t bytes = 0;
    uint64_t blocks = 0;
};
// Counts a request of size bytes, made times times.
void AddArenaRequest(ArenaNeed& need, size_t size, uint64_t times = 1);
void AddArenaNeed(ArenaNeed& need, const ArenaNeed& more, uint64_t times = 1);
// True when the arena, as it stands, can still give all of it.
bool ArenaHolds(const ArenaNeed& need);
// Returns every block (shutdown only).
void FreeAllChunkMemory();
// Tests: returns every block and empties the record tables and the in-use list,
// as the engine stands before its first record.
void ResetObjectStoreForTest();

// In-use list.
void AdjustEnumerateProject(OrgProjectStruct* project);
void RemoveFromEnumerated(OrgProjectStruct* project);

// Record allocation.
int MallocNewProject(int dataIndex);   // index of a new free project
int MallocNewObject();                 // index of a new mesh record
void MallocVertexList(int n);          // appends n vertices to Ver
void MallocFaceList(int n);            // appends n faces to Fac
void ExtendProArray();                 // room in Pro for one more entry

// Projects made only for this machine's eyes (smoke, sparks, blood, debris) are
// taken from a range of the table of their own: from the start, blocks of
// COSMETIC_STRIPE entries alternate between the simulation's and the effects'.
// Every other project takes the lowest free slot of the simulation's blocks, so
// its index follows from what the simulation made, whatever effects this machine
// shows. Slots between are filled with vacant records (Vacant 1, data index -1,
// never in use) until their range needs them.
constexpr int COSMETIC_STRIPE = 256;
// The effects' range starts at the slot given (the level starts it at the table's
// end once its own projects are made); -1 for none, every project then the
// simulation's. A project keeps the range it was made in (Cosmetic), also when a
// save game puts it back elsewhere.
void StartCosmeticRange(int start);
void StopCosmeticRange();
int CosmeticRangeStart();
bool IsCosmeticIndex(int index);
bool IsCosmeticProject(const OrgProjectStruct* project);
// While set, MallocNewProject takes slots of the effects' range.
void SetCosmeticAllocation(bool cosmetic);
bool CosmeticAllocation();
void RestoreProject(OrgProjectStruct* project);

// Opens a data file and logs it; NULL when it cannot be opened. Names that leave
// the working directory are refused.
FILE* gfopen(const char* name, const char* mode);
// The same for a data file rewritten whole through a temporary beside it: logs
// it as gfopen does and opens the temporary; false when that cannot be done.
bool gfreplace(fs_ReplacingFile& file, const char* name);
// Rewrites a data file whole with the image, logged as gfopen does.
fs_WriteResult gfReplaceFile(const char* name, const std::vector<uint8_t>& image);

void PrintMem();
void CheckHeap();
void ShowInfoOnMallocs();
void OpenMemDebug();

// "Memory usage" of the records in the tables, in KB.
unsigned int RecordMemoryKB();

// Fixed-size records on a free list linked through the member Link, grown by
// blocks of Block records linked in address order and never returned.
template <class T, T* T::*Link, int Block = 64>
T* TakeFreeRecord(T*& freeList) {
    if (!freeList) {
        auto* block = static_cast<T*>(std::calloc(Block, sizeof(T)));
        if (!block) {
            Error("out of mem");
            return nullptr;
        }
        for (int i = 0; i < Block - 1; ++i) block[i].*Link = &block[i + 1];
        block[Block - 1].*Link = nullptr;
        freeList = block;
    }
    T* record = freeList;
    freeList = record->*Link;
    record->*Link = nullptr;
    return record;
}
