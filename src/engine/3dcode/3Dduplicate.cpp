/*
 * Hands out projects and detail meshes from pools keyed by DataIndex. GetProject takes a free
 * project of the entry, or lets MakeProject copy or load one; GetObjects does the same for a
 * triple of Large, Medium and Small meshes, which DuplicateObjects copies when none is free.
 * FreeProject and FreeObjects put them back. Since a triple passes from one borrower to the next
 * with its paint on, GetObjects rewrites its face colours on each loan, from heldLooks if the
 * project has an entry there, else from faceLooks.
 */
#include "engine/3dcode/3Dduplicate.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/GameHooks.h"
#include "engine/Misc/Event.h"
#include "engine/Sound/Sound.h"
#include "system/Fatal.h"
#include "system/System.h"

namespace {
// Each cursor marks where the last search of its kind succeeded; the next one starts there and
// wraps round.
int projectCursor = 0;
int cosmeticCursor = 0;
int objectCursor = 0;
// Longer names are cut to this many characters before the lookup.
constexpr int MAX_GETPROJECT_NAME = 19;

// The faces' look as the library file gives it: per entry, the faces of Large,
// Medium and Small in order.
struct FaceLook {
    uint16_t Type;
    uint8_t r, g, b, alpha;
};
// RememberFaceLooks fills an entry once and later calls leave it, so paint applied afterwards does
// not get in.
std::unordered_map<int, std::vector<FaceLook>> faceLooks;
// The looks of projects that gave back a triple they had recoloured: theirs
// again when they borrow one, and no other project's.
std::unordered_map<const OrgProjectStruct*, std::vector<FaceLook>> heldLooks;

// Lets FreeObjects compare two whole vectors of looks with ==.
bool operator==(const FaceLook& a, const FaceLook& b) {
    return a.Type == b.Type && a.r == b.r && a.g == b.g && a.b == b.b && a.alpha == b.alpha;
}

// The order of meshes and faces must match ApplyLooks, which assigns the looks by position alone.
// A null mesh adds nothing.
std::vector<FaceLook> LooksOf(const OrgObjectStruct* Large, const OrgObjectStruct* Medium,
                              const OrgObjectStruct* Small) {
    std::vector<FaceLook> looks;
    for (const OrgObjectStruct* o : {Large, Medium, Small}) {
        if (!o) continue;
        for (int i = 0; i < o->nFaces; ++i) {
            const OrgFaceStruct* f = o->OrgpFaces[i];
            looks.push_back({f->Type, f->r, f->g, f->b, f->alpha});
        }
    }
    return looks;
}

void ApplyLooks(OrgProjectStruct* p, const std::vector<FaceLook>& looks) {
    size_t n = 0;
    for (const OrgObjectStruct* o : {p->Large, p->Medium, p->Small}) n += o ? static_cast<size_t>(o->nFaces) : 0;
    // Looks fit only a triple with the same number of faces; this test also keeps the index below
    // inside the vector.
    if (n != looks.size()) return;
    size_t at = 0;
    for (OrgObjectStruct* o : {p->Large, p->Medium, p->Small}) {
        if (!o) continue;
        for (int i = 0; i < o->nFaces; ++i, ++at) {
            OrgFaceStruct* f = o->OrgpFaces[i];
            f->Type = looks[at].Type;
            f->r = looks[at].r, f->g = looks[at].g, f->b = looks[at].b;
            f->alpha = looks[at].alpha;
        }
    }
}

// A lent triple: the entry's look, or the borrower's own from its last triple.
void RestoreFaceLooks(OrgProjectStruct* p) {
    auto held = heldLooks.find(p);
    if (held != heldLooks.end()) {
        ApplyLooks(p, held->second);
        // A held look serves one loan. FreeObjects stores it afresh when the triple comes back
        // still recoloured.
        heldLooks.erase(held);
        return;
    }
    auto found = faceLooks.find(p->DataIndex);
    if (found != faceLooks.end()) ApplyLooks(p, found->second);
}

// The vertices of the triple's shared block: from the Large mesh's first vertex
// up to the next block.
int DetailBlockLength(const OrgObjectStruct* Large, const OrgObjectStruct* Medium, const OrgObjectStruct* Small) {
    if (Large->nVertices <= 0 && Medium->nVertices <= 0 && Small->nVertices <= 0) return 0;
    int n = 1;
    // Inx counts from 0 within a block, so the next 0 marks the following block. With the first
    // vertex at 100 and the next 0 at 140, the result is 40; the last block ends at VMax.
    for (int i = Large->FirstVerInx + 1; i < VMax && Ver[i]->Inx != 0; ++i) ++n;
    return n;
}

// What DuplicateObject takes for a copy of the mesh.
void AddMeshCopyNeed(ArenaNeed& need, const OrgObjectStruct* mesh) {
    // These requests mirror the allocations of DuplicateObject, DuplicateVertices and
    // DuplicateFaces, so a change there needs one here. A null mesh still counts its bare record.
    AddArenaRequest(need, sizeof(OrgObjectStruct));
    if (!mesh) return;
    AddArenaRequest(need, static_cast<size_t>(mesh->nVertices) * sizeof(VertexStruct*));
    if (mesh->nFaces <= 0 || !mesh->OrgpFaces) return;
    AddArenaRequest(need, static_cast<size_t>(mesh->nFaces) * sizeof(OrgFaceStruct));
    AddArenaRequest(need, static_cast<size_t>(mesh->nFaces) * sizeof(OrgFaceStruct*));
    for (int f = 0; f < mesh->nFaces; ++f) {
        AddArenaRequest(need, mesh->OrgpFaces[f]->nVertices * sizeof(VertexStruct*));
        AddArenaRequest(need, mesh->OrgpFaces[f]->nVertices * sizeof(TexCoord));
    }
}

}  // namespace

namespace {

// A free project of the entry in the range of the table being allocated from.
bool Reusable(const OrgProjectStruct* p, int dataIndex, bool cosmetic) {
    return p->DataIndex == dataIndex && !(p->Flag & PRO_INUSE) && !p->Vacant && IsCosmeticProject(p) == cosmetic;
}

}  // namespace

int GetProject(const char* name, int flags) {
    EatWinMessages();
    int dataIndex = -1;
    if (name) {
        char base[MAX_GETPROJECT_NAME + 1];
        size_t n = 0;
        // The lookup name ends at the first dot, so "truck.abc" is looked up as "truck".
        while (name[n] && name[n] != '.' && n < MAX_GETPROJECT_NAME) {
            base[n] = name[n];
            ++n;
        }
        base[n] = 0;
        dataIndex = GetDataIndex(base);
        if (dataIndex < 0) return -1;
    }
    // Without a cosmetic range, effect projects share the ordinary one and its cursor.
    const bool cosmetic = CosmeticAllocation() && CosmeticRangeStart() >= 0;
    int& cursor = cosmetic ? cosmeticCursor : projectCursor;
    int k = -1;
    // First from the cursor to the end, then from 0 up to the cursor. With the cursor at 5 and
    // PMax 8, the order is 5, 6, 7, 0 to 4, and the first match ends both loops.
    for (int i = cursor; i < PMax && k < 0; ++i)
        if (Reusable(Pro[i], dataIndex, cosmetic)) k = i;
    for (int i = 0; i < cursor && i < PMax && k < 0; ++i)
        if (Reusable(Pro[i], dataIndex, cosmetic)) k = i;
    if (k < 0) k = MakeProject(dataIndex, flags);
    if (k < 0) return -1;
    // Index 0 belongs to the camera, which must therefore be fetched before any other project is
    // in the enumeration.
    if (FirstEnumerated && k == 0) {
        Error("GetProject(CAMERA) when other projects exists");
        return -1;
    }
    cursor = k;
    OrgProjectStruct* p = Pro[k];
    p->Flag |= PRO_INUSE;
    SetCollisionFlags(p);
    AdjustEnumerateProject(p);
    if (name && gGameHooks.BindScript) {
        // What a script does on binding is the simulation's.
        bool cosmeticCall = CosmeticAllocation();
        // Projects the script asks for during the call thus come from the ordinary range; the
        // caller's setting returns afterwards.
        SetCosmeticAllocation(false);
        gGameHooks.BindScript(name, p);
        SetCosmeticAllocation(cosmeticCall);
    }
    if (p->nTotalVertices > 0 && !p->PreLitIntensities) {
        Error("GetProject() Pro[%d] has no PreLitIntensities", k);
        return -1;
    }
    return k;
}

int GetCosmeticProject(const char* name, int flags) {
    bool was = CosmeticAllocation();
    SetCosmeticAllocation(true);
    int k = GetProject(name, flags);
    // The former setting is put back rather than cleared, so a call made within cosmetic
    // allocation does not end it.
    SetCosmeticAllocation(was);
    return k;
}

void ResetPoolCursorsForTest() {
    faceLooks.clear();
    heldLooks.clear();
    projectCursor = 0;
    cosmeticCursor = 0;
    objectCursor = 0;
}

int MakeProject(int dataIndex, int flags) {
    // The simulation copies only its own projects: a copy of an effect's would
    // differ from one loaded where this machine shows no such effect.
    const bool cosmetic = CosmeticAllocation() && CosmeticRangeStart() >= 0;
    // The source may be in use or free, as only a loaded record of the same entry is needed. The
    // file is read only when there is none.
    for (int i = 0; i < PMax; ++i) {
        const OrgProjectStruct* p = Pro[i];
        if (p->DataIndex == dataIndex && !p->Vacant && (cosmetic || !IsCosmeticProject(p)))
            return DuplicateProject(Pro[i]);
    }
    int k = LoadProject(dataIndex, flags);
    if (k >= 0) Pro[k]->PlainScriptNotFound = 0;
    return k;
}

// Takes the project apart from the outside in: events, shadow, script, its place under the mother,
// children, effect, and last the meshes and the record itself. Shadow and children go through this
// same function, so a whole tree is freed by one call on its root.
void FreeProject(OrgProjectStruct* p) {
    if (!p || !(p->Flag & PRO_INUSE)) return;
    if ((p->Flag & PRO_WORLDITEM) && !p->Player && gGameHooks.RebirthItem) gGameHooks.RebirthItem(p);
    DeleteAllPtrEvents(p);
    if (p->ShadowProject) {
        FreeProject(p->ShadowProject);
        p->ShadowProject = nullptr;
    }
    if (p->pScriptInstance && gGameHooks.KillScriptInstance) gGameHooks.KillScriptInstance(p->pScriptInstance);
    if (p->Mother) RemoveChildFromProject(p->Mother, p);
    // A freed child takes itself off this list through its Mother, so index 0 names another child
    // each time round. The count must shrink on every pass; if even the direct removal does not
    // lower it, the function returns rather than loop for ever.
    while (p->nChilds > 0) {
        uint8_t before = p->nChilds;
        FreeProject(p->pChilds[0]);
        if (p->nChilds >= before) {
            // A child that is not in use cannot free itself: take it off the list.
            RemoveChildFromProject(p, p->pChilds[0]);
            if (p->nChilds >= before) return;
        }
    }
    if (p->pEffect) {
        EffectFreeFunctionType cleanUp;
        // The effect record begins with its clean-up function. Every effect structure stored in
        // pEffect must keep that pointer as its first member.
        std::memcpy(&cleanUp, p->pEffect, sizeof cleanUp);
        cleanUp(p);
    }
    // This must come before the erase below, because it may itself store a look in heldLooks,
    // which the next user of the record would then inherit.
    FreeObjects(p);
    heldLooks.erase(p);  // the next project of this record starts with the entry's look
    RestoreProject(p);
    StopProjectSounds(p);
    SetCollisionFlags(p);
}

void FreeObjects(OrgProjectStruct* p) {
    if (p->Flag & PRO_KEEPOBJECTS) return;
    if (p->Large) {
        std::vector<FaceLook> looks = LooksOf(p->Large, p->Medium, p->Small);
        auto entry = faceLooks.find(p->DataIndex);
        // A look equal to the entry's need not be held, since RestoreFaceLooks falls back to the
        // entry's anyway.
        if (entry != faceLooks.end() && entry->second == looks)
            heldLooks.erase(p);
        else
            heldLooks[p] = std::move(looks);
    }
    // A mesh without a Project is what the search in GetObjects takes as free.
    for (OrgObjectStruct* o : {p->Large, p->Medium, p->Small})
        if (o) o->Project = nullptr;
    p->Large = p->Medium = p->Small = p->Current = nullptr;
}

void GetObjects(int projectIndex) {
    OrgProjectStruct* p = Pro[projectIndex];
    // A second call while the triple is on loan changes nothing, so callers may ask for the meshes
    // before every use. Projects without an entry never get any.
    if (p->Large || p->DataIndex == -1) return;
    if (p->Current) {
        Error("not null");
        return;
    }
    int k = -1;
    // Only the Large mesh is tested, as Medium and Small follow it in the next two slots and are
    // lent along with it.
    auto freeLarge = [&](int i) {
        return Obj[i]->ObjectType == OBJECT_LARGE && Obj[i]->DataIndex == p->DataIndex && !Obj[i]->Project;
    };
    for (int i = objectCursor; i < OMax && k < 0; ++i)
        if (freeLarge(i)) k = i;
    for (int i = 0; i < objectCursor && i < OMax && k < 0; ++i)
        if (freeLarge(i)) k = i;
    if (k < 0) {
        k = MakeObjects(p->DataIndex);
        if (k < 0) return;
        // After a copy the next search begins at the front of the table again, where triples may
        // have come back meanwhile.
        objectCursor = 0;
    } else {
        objectCursor = k;
    }
    for (int i = 0; i < 3; ++i) Obj[k + i]->Project = p;
    p->Large = Obj[k];
    p->Medium = Obj[k + 1];
    p->Small = Obj[k + 2];
    p->Current = nullptr;
    // Must follow the assignments above, because ApplyLooks reaches the faces through the
    // project's three mesh pointers.
    RestoreFaceLooks(p);
}

void RememberFaceLooks(int dataIndex, const OrgObjectStruct* Large, const OrgObjectStruct* Medium,
                       const OrgObjectStruct* Small) {
    if (!faceLooks.count(dataIndex)) faceLooks[dataIndex] = LooksOf(Large, Medium, Small);
}

int MakeObjects(int dataIndex) {
    // The bound leaves room for the two meshes behind a Large one. A triple on loan will do as the
    // source, since its paint is replaced by RestoreFaceLooks.
    for (int i = 0; i + 2 < OMax; ++i) {
        if (Obj[i]->DataIndex == dataIndex && Obj[i]->ObjectType == OBJECT_LARGE) {
            DuplicateObjects(Obj[i], Obj[i + 1], Obj[i + 2]);
            // The three copies stand at the end of the table, Large first: when OMax grows from 30
            // to 33, the new Large is at 30. This holds only while MallocNewObject appends.
            return OMax - 3;
        }
    }
    const char* name = GetStringIndex(dataIndex);
    Error("no objects found in makeobjects(%s)", name ? name : "");
    return -1;
}

void DuplicateObjects(OrgObjectStruct* Large, OrgObjectStruct* Medium, OrgObjectStruct* Small) {
    int n = DetailBlockLength(Large, Medium, Small);
    // Read before MallocVertexList extends the table, so it is the start of the new block. All
    // three copies receive it, because the detail levels share one block of vertices.
    int first = VMax;
    MallocVertexList(n);
    DuplicateObject(first, Large);
    DuplicateObject(first, Medium);
    DuplicateObject(first, Small);
}

int DuplicateObject(int firstVertexIndex, OrgObjectStruct* mesh) {
    if (!mesh) {
        Error("Object NULL in DuplicateObject");
        return -1;
    }
    int k = MallocNewObject();
    if (k < 0) return -1;
    OrgObjectStruct* copy = Obj[k];
    *copy = *mesh;
    copy->ObjInx = k;
    // Set before the two calls below, which add it to each vertex's Inx to find the copy's own
    // vertices.
    copy->FirstVerInx = firstVertexIndex;
    // The struct copy has also taken over the source's borrower; cleared, the copy counts as free
    // until someone claims it.
    copy->Project = nullptr;
    copy->NextAvailable = nullptr;
    DuplicateVertices(mesh, copy);
    DuplicateFaces(mesh, copy);
    return k;
}

void DuplicateVertices(OrgObjectStruct* source, OrgObjectStruct* destination) {
    destination->nVertices = source->nVertices;
    if (source->nVertices == 0) return;
    auto* list = static_cast<VertexStruct**>(
        GetChunkMemory(static_cast<size_t>(source->nVertices) * sizeof(VertexStruct*)));
    if (!list) {
        Error("Could not allocate pVertices in DuplicateVertices");
        return;
    }
    for (int i = 0; i < source->nVertices; ++i) {
        const VertexStruct* from = source->pVertices[i];
        // Inx is the place within the block: Inx 7 with FirstVerInx 200 goes to Ver[207]. A vertex
        // used by several detail levels thus lands in the same slot each time.
        VertexStruct* to = Ver[from->Inx + destination->FirstVerInx];
        *to = *from;
        list[i] = to;
    }
    destination->pVertices = list;
}

void DuplicateFaces(OrgObjectStruct* source, OrgObjectStruct* destination) {
    // Taken before MallocFaceList adds the new faces, so it names the first of them.
    destination->FirstFacInx = FMax;
    destination->nFaces = source->nFaces;
    if (source->nFaces == 0) return;
    MallocFaceList(source->nFaces);
    auto* list = static_cast<OrgFaceStruct**>(
        GetChunkMemory(static_cast<size_t>(source->nFaces) * sizeof(OrgFaceStruct*)));
    if (!list) {
        Error("Could not allocate pFaces in DuplicateFaces");
        return;
    }
    destination->pFaces = destination->OrgpFaces = list;
    for (int f = 0; f < source->nFaces; ++f) {
        const OrgFaceStruct* from = source->OrgpFaces[f];
        OrgFaceStruct* to = Fac[destination->FirstFacInx + f];
        // The new face keeps its own number, which the struct copy would overwrite with the
        // source's.
        int inx = to->Inx;
        *to = *from;
        to->Inx = inx;
        // The struct copy left this pointing at the source's list; a list of its own ties the face
        // to the copied vertices.
        to->pVertices = static_cast<VertexStruct**>(GetChunkMemory(from->nVertices * sizeof(VertexStruct*)));
        if (!to->pVertices) {
            Error("Could not allocate pVertices in DuplicateFaces");
            return;
        }
        for (int k = 0; k < from->nVertices; ++k)
            to->pVertices[k] = Ver[from->pVertices[k]->Inx + destination->FirstVerInx];
        to->TexCoords = static_cast<TexCoord*>(GetChunkMemory(from->nVertices * sizeof(TexCoord)));
        if (!to->TexCoords) {
            Error("Could not allocate TexCoord.");
            return;
        }
        if (from->TexCoords) std::memcpy(to->TexCoords, from->TexCoords, from->nVertices * sizeof(TexCoord));
        list[f] = to;
    }
}

// Adds up what DuplicateProject requests for a copy of source. Without a source it counts the bare
// project and mesh records only.
ArenaNeed ProjectCopyNeed(const OrgProjectStruct* source) {
    ArenaNeed need;
    AddArenaRequest(need, sizeof(OrgProjectStruct));
    if (!source) {
        AddMeshCopyNeed(need, nullptr);
        return need;
    }
    if (source->PreLitIntensities && source->nTotalVertices > 0)
        AddArenaRequest(need, source->nTotalVertices * sizeof(ColorStruct));
    if (source->Detect) AddArenaRequest(need, static_cast<size_t>(source->Detect->nVertices) * sizeof(VertexStruct));
    AddMeshCopyNeed(need, source->Detect);
    return need;
}

ArenaNeed ObjectsCopyNeed(const OrgObjectStruct* Large, const OrgObjectStruct* Medium, const OrgObjectStruct* Small) {
    ArenaNeed need;
    // The shared vertex block is counted once for the triple, as DuplicateObjects allocates it
    // once.
    if (Large && Medium && Small)
        AddArenaRequest(need, static_cast<size_t>(DetailBlockLength(Large, Medium, Small)) * sizeof(VertexStruct));
    for (const OrgObjectStruct* mesh : {Large, Medium, Small}) AddMeshCopyNeed(need, mesh);
    return need;
}

// Copies the few fields set here and the Detect mesh. The detail triple is left out, and
// GetObjects lends one when it is needed.
int DuplicateProject(OrgProjectStruct* source) {
    int k = MallocNewProject(source->DataIndex);
    if (k < 0) return -1;
    OrgProjectStruct* copy = Pro[k];
    copy->OrgRadiusR = copy->RadiusR = source->OrgRadiusR;
    if (source->PreLitIntensities && source->nTotalVertices > 0) {
        copy->PreLitIntensities =
            static_cast<ColorStruct*>(GetChunkMemory(source->nTotalVertices * sizeof(ColorStruct)));
        if (!copy->PreLitIntensities) {
            Error("DuplicateProject() error");
            return -1;
        }
        // The copy has lights of its own, starting at zero. GetProject refuses a project that has
        // vertices but lacks this array.
        std::memset(copy->PreLitIntensities, 0, source->nTotalVertices * sizeof(ColorStruct));
    }
    copy->nTotalVertices = source->nTotalVertices;
    copy->PlainScriptNotFound = source->PlainScriptNotFound;
    // Detect has its own vertex block, so its nVertices is the full length, unlike the block a
    // triple shares.
    int first = VMax;
    MallocVertexList(source->Detect->nVertices);
    int m = DuplicateObject(first, source->Detect);
    if (m < 0) return -1;
    copy->Detect = Obj[m];
    // DuplicateObject has cleared the owner, so it is set only now.
    copy->Detect->Project = copy;
    return k;
}
