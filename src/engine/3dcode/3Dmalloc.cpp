/*
 * Keeps the engine's records in zeroed blocks and finds them by index through the pointer tables
 * Pro, Obj, Ver and Fac. A request goes through GetChunkMemory, which cuts it from the current
 * shared block or gives it a block of its own; single records are not given back, and
 * FreeAllChunkMemory returns all blocks together. A table may move when it grows, but the records
 * it points to stay where they are. Meshes, vertices and faces are appended, while a project may
 * also take over a vacant record, chosen by the range it belongs to. The projects in use are also
 * chained in a list of their own, which starts at FirstEnumerated.
 */
#include "engine/3dcode/3Dmalloc.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/3dcode/Animate.h"
#include "engine/3dcode/Collide.h"
#include "platform/fs.h"

// PMax, OMax, VMax and FMax count the filled entries; the room reserved in each table is kept
// apart, in the capacities below.
OrgProjectStruct** Pro = nullptr;
int PMax = 0;
OrgObjectStruct** Obj = nullptr;
int OMax = 0;
VertexStruct** Ver = nullptr;
int VMax = 0;
OrgFaceStruct** Fac = nullptr;
int FMax = 0;
AnimationStruct** Ani = nullptr;
int AMax = 0;

// Head of the doubly linked in-use list. Null ends the list on both sides, so a project that is
// not on it links to itself instead.
OrgProjectStruct* FirstEnumerated = nullptr;

int gPacketCounter = 0;
int DorvCounter = 0;

OrgPlayerStruct** pPlayers = nullptr;
int nPlayers = 0;
int localPlayer = -1;

int nMemoryChunks = 0;
size_t nMissedBytes = 0;
size_t nChunkBytesLeft = 0;

namespace {

void* chunkTable[MAX_CHUNKS];
uint8_t* currentChunk = nullptr;

int proCapacity = 0;
int objCapacity = 0;
int verCapacity = 0;
int facCapacity = 0;

// Records after odd-sized arrays (3-byte colours) stay aligned for any field.
constexpr size_t CHUNK_ALIGN = 16;
// A larger request that does not fit the current block takes a block of its own,
// so that a new shared block is never started with more than this left unused.
constexpr size_t SHARED_REQUEST_LIMIT = 2048;

// An overflowing sum or product stays at UINT64_MAX instead of wrapping round to a small need.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t SaturatingMul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// The block is entered before the check, so that FreeAllChunkMemory also frees the one that is
// refused.
bool RecordChunk(void* block) {
    chunkTable[nMemoryChunks] = block;
    ++nMemoryChunks;
    if (nMemoryChunks >= MAX_CHUNKS) {
        Error("to many memory chunks GetChunkMemory(%d)\n", nMemoryChunks);
        return false;
    }
    return true;
}

// Leaves the current shared block as it is, so later small requests go on filling it.
void* OwnBlock(size_t size) {
    void* block = std::calloc(1, size);
    if (!block) {
        Error("GetPtrMemory() out of mem");
        return nullptr;
    }
    if (!RecordChunk(block)) return nullptr;
    return block;
}

// Grows a pointer table to the capacity asked; false when the heap refuses.
template <class T>
bool GrowTable(T**& table, int& capacity, int wanted) {
    if (wanted <= capacity) return true;
    // realloc may move the table, so a pointer into Pro, Obj, Ver or Fac must not be held across
    // an allocation; a pointer to a record may. When it fails, the old table and capacity still
    // stand.
    void* grown = std::realloc(table, static_cast<size_t>(wanted) * sizeof(T*));
    if (!grown) return false;
    table = static_cast<T**>(grown);
    capacity = wanted;
    return true;
}

// Grows by at least 32768 entries, so that many small lists do not each move the table. With 1000
// entries and no room left, 10 more ask for a capacity of 33768, and 40000 more for 41000.
bool GrowBlockTable(int& capacity, int count, int n, bool (*grow)(int)) {
    if (count + n <= capacity) return true;
    return grow(count + (n > 32768 ? n : 32768));
}

bool GrowVer(int wanted) { return GrowTable(Ver, verCapacity, wanted); }
bool GrowFac(int wanted) { return GrowTable(Fac, facCapacity, wanted); }

int printMemBusy = 0;

}  // namespace

// The memory comes back zeroed, because every block is fresh from calloc and no part of it is
// handed out twice. Callers such as MallocVertexList rely on this for the fields they do not set.
void* GetChunkMemory(size_t Size) {
    if (Size < 1) return nullptr;
    // Rounding up a size this close to SIZE_MAX would wrap round to a tiny one.
    if (Size > SIZE_MAX - CHUNK_ALIGN) {
        Error("GetPtrMemory() out of mem");
        return nullptr;
    }
    // Works because the alignment is a power of two: 20 becomes 35, and clearing the low four bits
    // gives 32.
    Size = (Size + CHUNK_ALIGN - 1) & ~(CHUNK_ALIGN - 1);
    if (Size > CHUNK_SIZE) return OwnBlock(Size);
    if (Size > nChunkBytesLeft) {
        // The current block stays in use here, so its remaining bytes are not lost to one large
        // request.
        if (Size > SHARED_REQUEST_LIMIT) return OwnBlock(Size);
        void* block = std::calloc(1, CHUNK_SIZE);
        if (!block) {
            Error("AllocateScriptMem() out of mem");
            return nullptr;
        }
        // The rest of the old block is given up. It is at most 2032 bytes, since the request was
        // at most 2048, did not fit, and both are multiples of 16.
        nMissedBytes += nChunkBytesLeft;
        if (!RecordChunk(block)) return nullptr;
        currentChunk = static_cast<uint8_t*>(block);
        nChunkBytesLeft = CHUNK_SIZE;
    }
    if (Size > nChunkBytesLeft) {
        Error("AllocateScriptMem() out of intmem");
        return nullptr;
    }
    nChunkBytesLeft -= Size;
    void* memory = currentChunk;
    currentChunk += Size;
    return memory;
}

// Must follow the rules of GetChunkMemory, or ArenaHolds answers for another arena. A request of
// 20 bytes made 100 times counts as 3200 bytes; one of 3000 bytes counts as one block and no
// bytes.
void AddArenaRequest(ArenaNeed& need, size_t size, uint64_t times) {
    if (size < 1) return;
    if (size > SHARED_REQUEST_LIMIT) {
        need.blocks = SaturatingAdd(need.blocks, times);
        return;
    }
    uint64_t rounded = (size + CHUNK_ALIGN - 1) & ~(CHUNK_ALIGN - 1);
    need.bytes = SaturatingAdd(need.bytes, SaturatingMul(rounded, times));
}

// Adds a need already summed up, taken times times, for example that of one record which occurs
// repeatedly.
void AddArenaNeed(ArenaNeed& need, const ArenaNeed& more, uint64_t times) {
    need.bytes = SaturatingAdd(need.bytes, SaturatingMul(more.bytes, times));
    need.blocks = SaturatingAdd(need.blocks, SaturatingMul(more.blocks, times));
}

// Reckons with the worst case: each large request takes its own block, and each shared block loses
// the most it can at its end. It reserves nothing, so the answer holds only until the next
// request.
bool ArenaHolds(const ArenaNeed& need) {
    // RecordChunk refuses the block that would fill the table.
    uint64_t freeBlocks = nMemoryChunks < MAX_CHUNKS - 1 ? static_cast<uint64_t>(MAX_CHUNKS - 1 - nMemoryChunks) : 0;
    // Also keeps the subtraction in the last line from going below zero.
    if (need.blocks > freeBlocks) return false;
    // A shared block is left with less than SHARED_REQUEST_LIMIT bytes unused.
    constexpr uint64_t perBlock = CHUNK_SIZE - SHARED_REQUEST_LIMIT;
    uint64_t inCurrent = nChunkBytesLeft > SHARED_REQUEST_LIMIT ? nChunkBytesLeft - SHARED_REQUEST_LIMIT : 0;
    // Rounds up to whole blocks of 1046528 usable bytes: 2000000 bytes with nothing left in the
    // current block need 2.
    uint64_t sharedBlocks = need.bytes <= inCurrent ? 0 : (need.bytes - inCurrent + perBlock - 1) / perBlock;
    return sharedBlocks <= freeBlocks - need.blocks;
}

// The order matters, as the project records that hold the heap pointers lie inside the blocks
// freed afterwards. A second call finds no blocks and so does not read the records again. The
// tables and their counts are left as they were, so no entry may be used after this.
void FreeAllChunkMemory() {
    // The records' own heap blocks first, while the records are still there (the
    // animations' vertex frames belong to the animation module).
    if (nMemoryChunks > 0) {
        for (int i = 0; i < PMax; ++i) {
            if (!Pro[i]) continue;  // a load in place stopped half-way
            // Cleared as they go: a record that a broken load left in two slots is freed once.
            std::free(Pro[i]->pChilds);
            Pro[i]->pChilds = nullptr;
            std::free(Pro[i]->pAnimations);
            Pro[i]->pAnimations = nullptr;
        }
    }
    for (int i = 0; i < nMemoryChunks; ++i) std::free(chunkTable[i]);
    nMemoryChunks = 0;
    currentChunk = nullptr;
    nChunkBytesLeft = 0;
}

// The tables themselves keep their room; with the counts at 0 they are filled again from the
// start.
void ResetObjectStoreForTest() {
    // The records may be gone already (RestoreAll): they are not read here.
    FreeAllChunkMemory();
    PMax = OMax = VMax = FMax = AMax = 0;
    FirstEnumerated = nullptr;
    StopCosmeticRange();
    nMissedBytes = 0;
}

// May be called for a project that is not on the list. A null PrevEnumed means it was the head.
void RemoveFromEnumerated(OrgProjectStruct* project) {
    if (project->NextEnumed == project) return;
    if (FirstEnumerated == project) FirstEnumerated = project->NextEnumed;
    if (project->PrevEnumed) project->PrevEnumed->NextEnumed = project->NextEnumed;
    if (project->NextEnumed) project->NextEnumed->PrevEnumed = project->PrevEnumed;
    // A walk over the list has to read NextEnumed before it removes a project, or it stays on that
    // project for ever.
    project->NextEnumed = project;
    project->PrevEnumed = project;
}

// Brings the list in line with PRO_INUSE, so it has to be called after that flag changes; calling
// it twice does no harm. A project is put in at the front, so a walk already under way does not
// meet it.
void AdjustEnumerateProject(OrgProjectStruct* project) {
    if (!(project->Flag & PRO_INUSE)) {
        RemoveFromEnumerated(project);
        return;
    }
    if (project->NextEnumed != project) return;
    project->PrevEnumed = nullptr;
    project->NextEnumed = FirstEnumerated;
    if (FirstEnumerated) FirstEnumerated->PrevEnumed = project;
    FirstEnumerated = project;
}

// Returns nothing: the caller sees a failure by comparing PMax + 1 with proCapacity.
void ExtendProArray() {
    int capacity = proCapacity;
    while (capacity < PMax + 1) capacity += 512;
    if (!GrowTable(Pro, proCapacity, capacity)) Error("Could not allocate memory for ProjectPointer");
}

// Puts a project back to its starting state but keeps what identifies it: its indices, its meshes,
// its child array, and the Vacant and Cosmetic marks.
void RestoreProject(OrgProjectStruct* p) {
    if (!p) {
        Error("NULL in RestoreProject()");
        return;
    }
    if (p->PreLitIntensities && p->nTotalVertices > 0)
        std::memset(p->PreLitIntensities, 0, p->nTotalVertices * sizeof(ColorStruct));
    // Forward, up and right are set to the three unit axes, so the project starts unrotated.
    p->Dof.RX = 0.0f, p->Dof.RY = 0.0f, p->Dof.RZ = 1.0f;
    p->Up.RX = 0.0f, p->Up.RY = 1.0f, p->Up.RZ = 0.0f;
    p->Right.RX = 1.0f, p->Right.RY = 0.0f, p->Right.RZ = 0.0f;
    p->EngineDof.RX = p->EngineDof.RY = p->EngineDof.RZ = 0.0f;
    p->DeltaRollAngle = p->DeltaYawAngle = p->DeltaPitchAngle = 0.0f;
    for (VertexStruct* v : {&p->Position, &p->DetectPosition, &p->Speed, &p->Acceleration, &p->Force,
                            &p->PosAdjust, &p->SpeedAdjust, &p->CollisionNormal, &p->CollisionNormalSpeed}) {
        v->RX = v->RY = v->RZ = 0.0f;
        v->PX = v->PY = v->PZ = 0.0f;
    }
    p->nCollisions = 0.0f;
    p->PresentGrip = 0;
    p->PermanentGrip = 1;
    p->ActiveGear = 0;
    p->PartOfPower = 0.0f;
    p->MaximumPower = 100.0f;
    p->PartOfTurning = 0.0f;
    p->MaximumTurning = 1.0f;
    p->DragInDof = 0.0005f;
    p->DragNotDof = 0.0025f;
    p->DragRotate = 0.01f;
    p->Mass = 1.0f;
    p->Inertia = 1.0f;
    p->Elasticity = 0.0f;
    p->InstanceModifier = 1.0f;
    p->GravityModifier = 1.0f;
    // A radius changed during play goes back to the one the loader measured.
    p->RadiusR = p->OrgRadiusR;
    p->DetectMin = {};
    p->DetectMax = {};
    p->DetectRotated = 0;
    p->Clip = 1;
    p->Flag = PRO_DEFAULTFLAG;
    p->CollisionFlag = 0;
    p->Type = 0;
    p->WeaponType = 0;
    p->ShadowProject = nullptr;
    p->ObjectFace = nullptr;
    p->LandFace = nullptr;
    p->EventStart = -1;
    p->EventLength = -1;
    p->LastTrace = -1;
    p->SqrCameraDistance = -1.0f;
    // Only the count is cleared; the pChilds array stays allocated for the next children.
    p->nChilds = 0;
    p->Mother = nullptr;
    p->Player = nullptr;
    p->Health = 0;
    p->nAnimations = 0;
    // The array must come from the heap or be null; it is not arena memory.
    std::free(p->pAnimations);
    p->pAnimations = nullptr;
    p->pEffect = nullptr;
    p->UpdateFunction = nullptr;
    p->AnimationPart = nullptr;
    p->EndPacketExplosion = 0;
    p->HitDamage = 0;
    p->NextAvailable = nullptr;
    p->Next = nullptr;
    p->Prev = nullptr;
    // Goes by the links and not by Flag, which has already been overwritten above.
    RemoveFromEnumerated(p);
}

namespace {

int cosmeticStart = -1;
bool cosmeticAllocation = false;
// The lowest slot of each range that may still be vacant.
int vacantFrom[2] = {0, 0};

// From the start, even stripes are the simulation's and odd ones the effects'. With a start of
// 1000, slots 1000 to 1255 are the simulation's, 1256 to 1511 the effects', and 1512 is the
// simulation's again.
bool SlotIsCosmetic(int index) {
    return cosmeticStart >= 0 && index >= cosmeticStart && ((index - cosmeticStart) / COSMETIC_STRIPE) % 2 == 1;
}

// The first slot of the range at or after index.
int FirstSlotOfRange(int index, bool cosmetic) {
    // Jumps from stripe to stripe: with a start of 1000, slot 1300 asked for the simulation gives
    // 1512. An effects' slot may be asked for only while a range is set, as otherwise no slot
    // matches and the loop does not end.
    while (SlotIsCosmetic(index) != cosmetic) {
        if (index < cosmeticStart) return cosmeticStart + (cosmetic ? COSMETIC_STRIPE : 0);
        int stripe = (index - cosmeticStart) / COSMETIC_STRIPE;
        index = cosmeticStart + (stripe + 1) * COSMETIC_STRIPE;
    }
    return index;
}

OrgProjectStruct* NewProjectRecord() {
    auto* p = static_cast<OrgProjectStruct*>(GetChunkMemory(sizeof(OrgProjectStruct)));
    if (!p) Error("Could not allocate memory for Project");
    return p;
}

// A record of the slot, as a new project of the entry or as a vacant one.
bool InitProjectRecord(OrgProjectStruct* p, int index, int dataIndex, bool vacant, bool cosmetic) {
    // Also clears pAnimations, so the free in RestoreProject gets a null pointer.
    std::memset(static_cast<void*>(p), 0, sizeof *p);
    p->DataIndex = dataIndex;
    p->ProInx = index;
    p->NextEnumed = p;
    p->PrevEnumed = p;
    RestoreProject(p);
    p->Vacant = vacant ? 1 : 0;
    p->Cosmetic = cosmetic ? 1 : 0;
    if (vacant) return true;
    // A vacant record has no child array; it gets one when it is taken over.
    p->pChilds = static_cast<OrgProjectStruct**>(std::calloc(4, sizeof(OrgProjectStruct*)));
    if (!p->pChilds) {
        Error("MallocNewProject() out of mem");
        return false;
    }
    p->nAllocatedChilds = 4;
    return true;
}

}  // namespace

// Both searches begin at the start, so vacant slots below it are no longer considered.
void StartCosmeticRange(int start) {
    cosmeticStart = start;
    vacantFrom[0] = vacantFrom[1] = start < 0 ? 0 : start;
}

void StopCosmeticRange() {
    cosmeticStart = -1;
    cosmeticAllocation = false;
    vacantFrom[0] = vacantFrom[1] = 0;
}

int CosmeticRangeStart() { return cosmeticStart; }

bool IsCosmeticIndex(int index) { return SlotIsCosmetic(index); }

bool IsCosmeticProject(const OrgProjectStruct* project) { return project && project->Cosmetic; }

void SetCosmeticAllocation(bool cosmetic) { cosmeticAllocation = cosmetic; }

bool CosmeticAllocation() { return cosmeticAllocation; }

// Takes the first vacant slot of the wanted range, or else the first one past the table's end.
// With start and PMax both 1000, an effect gets slot 1256 and slots 1000 to 1255 are filled with
// vacant records; the next simulation project then takes over slot 1000.
int MallocNewProject(int dataIndex) {
    const bool cosmetic = cosmeticAllocation && cosmeticStart >= 0;
    int& from = vacantFrom[cosmetic ? 1 : 0];
    int slot = -1;
    for (int i = FirstSlotOfRange(std::max(from, 0), cosmetic); i < PMax && slot < 0; ++i) {
        if (SlotIsCosmetic(i) != cosmetic) i = FirstSlotOfRange(i, cosmetic);
        if (i < PMax && Pro[i]->Vacant) slot = i;
    }
    // No vacancy was found, so the slot lies at or beyond the end of the table.
    if (slot < 0) slot = FirstSlotOfRange(PMax, cosmetic);
    // The slots before it, of either range, wait vacant.
    while (PMax < slot) {
        ExtendProArray();
        if (PMax + 1 > proCapacity) return -1;
        OrgProjectStruct* v = NewProjectRecord();
        if (!v || !InitProjectRecord(v, PMax, -1, true, SlotIsCosmetic(PMax))) return -1;
        // Entered only once the record is complete, so the search above can read Vacant in every
        // entry below PMax.
        Pro[PMax] = v;
        ++PMax;
    }
    if (slot == PMax) {
        ExtendProArray();
        if (PMax + 1 > proCapacity) return -1;
        OrgProjectStruct* p = NewProjectRecord();
        if (!p) return -1;
        Pro[PMax] = p;
        ++PMax;
    }
    // A vacant record is taken over in place.
    if (!InitProjectRecord(Pro[slot], slot, dataIndex, false, cosmetic)) return -1;
    // The search found nothing vacant before this slot, so the next one can begin behind it.
    from = slot + 1;
    return slot;
}

// Returns the index in Obj, or -1 on failure. Mesh records are not reused.
int MallocNewObject() {
    if (OMax >= objCapacity && !GrowTable(Obj, objCapacity, OMax + 512)) {
        Error("Could not allocate memory for ObjectPointer");
        return -1;
    }
    auto* o = static_cast<OrgObjectStruct*>(GetChunkMemory(sizeof(OrgObjectStruct)));
    if (!o) {
        Error("Could not allocate memory for Object");
        return -1;
    }
    std::memset(static_cast<void*>(o), 0, sizeof *o);
    o->ObjInx = OMax;
    Obj[OMax] = o;
    return OMax++;
}

// Returns nothing: the caller compares VMax before and after, as ReadVertexBlock does. The n
// vertices lie side by side in memory and their Inx counts from 0 within this list, not within
// Ver.
void MallocVertexList(int n) {
    if (n <= 0) return;
    if (!GrowBlockTable(verCapacity, VMax, n, GrowVer)) {
        Error("Could not allocate VertexPointerList.");
        return;
    }
    auto* v = static_cast<VertexStruct*>(GetChunkMemory(static_cast<size_t>(n) * sizeof(VertexStruct)));
    if (!v) {
        Error("Could not allocate Vertex.");
        return;
    }
    for (int i = 0; i < n; ++i) {
        v[i].Inx = i;
        v[i].R = v[i].G = v[i].B = 0;
        Ver[VMax + i] = &v[i];
    }
    VMax += n;
}

// Works like MallocVertexList, with FMax as the sign of success. The grey and the full alpha set
// here hold until a loader writes its own values.
void MallocFaceList(int n) {
    if (n <= 0) return;
    if (!GrowBlockTable(facCapacity, FMax, n, GrowFac)) {
        Error("Could not allocate FacePointerList.");
        return;
    }
    auto* f = static_cast<OrgFaceStruct*>(GetChunkMemory(static_cast<size_t>(n) * sizeof(OrgFaceStruct)));
    if (!f) {
        Error("Could not allocate FaceList.");
        return;
    }
    for (int i = 0; i < n; ++i) {
        f[i].Inx = i;
        f[i].pVertices = nullptr;
        f[i].nVertices = 0;
        f[i].Type = 0;
        f[i].LandInfoFlag = 0;
        f[i].texturePtr = nullptr;
        f[i].TexCoords = nullptr;
        f[i].r = f[i].g = f[i].b = 100;
        f[i].alpha = 255;
        Fac[FMax + i] = &f[i];
    }
    FMax += n;
}

namespace {

void LogOpening(const char* name) {
    PrintMem();
    std::printf("opening file: %.284s\n", name);
}

}  // namespace

FILE* gfopen(const char* name, const char* mode) {
    LogOpening(name);
    return fs_fopen_data(name, mode);
}

bool gfreplace(fs_ReplacingFile& file, const char* name) {
    LogOpening(name);
    return file.Open(name, true);
}

fs_WriteResult gfReplaceFile(const char* name, const std::vector<uint8_t>& image) {
    LogOpening(name);
    return fs_ReplaceFile(name, image, true);
}

void PrintMem() {
    // A call made while another is printing returns without output.
    if (printMemBusy) return;
    printMemBusy = 1;
    std::printf("#Pro=%d #Obj=%d #Allocs:%d Mem: %d bytes realloc %d  Mem %d bytes #missed %d bytes #chunks %d\n",
                PMax, OMax, 0, 0, 0, 0, static_cast<int>(nMissedBytes), nMemoryChunks);
    printMemBusy = 0;
}

void CheckHeap() {}
void ShowInfoOnMallocs() {}
void OpenMemDebug() {}

// Counts vacant projects too, but not the pointer tables or the arrays that hang on the records.
// The result is rounded down.
unsigned int RecordMemoryKB() {
    size_t bytes = static_cast<size_t>(PMax) * sizeof(OrgProjectStruct) +
                   static_cast<size_t>(OMax) * sizeof(OrgObjectStruct) +
                   static_cast<size_t>(VMax) * sizeof(VertexStruct) +
                   static_cast<size_t>(FMax) * sizeof(OrgFaceStruct);
    return static_cast<unsigned int>(bytes / 1024);
}
