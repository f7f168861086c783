#include "engine/3dcode/Preload.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/Misc/Land.h"
#include "system/Fatal.h"
#include "platform/fs.h"
#include "system/System.h"
#include "platform/bytes.h"

namespace {

void PutI32(std::vector<uint8_t>& out, int32_t v) { AppendLE32(out, static_cast<uint32_t>(v)); }

// A cache file read whole; fields are taken in order and every read is checked.
struct CacheReader {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    bool ok = true;

    bool I32(int32_t* v) {
        if (bytes.size() - pos < 4) return ok = false;
        const uint8_t* p = &bytes[pos];
        *v = static_cast<int32_t>(GetLE32(p));
        pos += 4;
        return true;
    }
    bool U8(uint8_t* v) {
        if (bytes.size() - pos < 1) return ok = false;
        *v = bytes[pos++];
        return true;
    }
    size_t Left() const { return bytes.size() - pos; }
};

const char* EntryName(int dataIndex) {
    const char* name = GetStringIndex(dataIndex);
    return name ? name : "";
}

// One entry record of the object cache, and what the preload makes of it.
struct EntryRecord {
    std::string name;
    int32_t projects = 0;
    int32_t plainScriptNotFound = 0;
    int dataIndex = -1;     // in the library as it is now; -1: no longer there
    int makeProjects = 0;   // still to make
    int madeProjects = 0;
    int makeTriples = 0;    // at most still to make
};

// Reads and checks the whole object cache after its version; false when it is broken.
bool ParseObjectCache(CacheReader& in, std::vector<EntryRecord>& entries, std::vector<int32_t>& triples,
                      int32_t* storedPMax, int32_t* storedOMax) {
    int32_t n;
    if (!in.I32(&n)) return false;
    // Every entry takes at least a length byte, a NUL, a count and a triple count.
    if (n < 0 || static_cast<size_t>(n) > in.Left() / 10) return false;
    entries.resize(static_cast<size_t>(n));
    for (EntryRecord& e : entries) {
        uint8_t L;
        if (!in.U8(&L) || L < 1 || in.Left() < L) return false;
        const char* name = reinterpret_cast<const char*>(&in.bytes[in.pos]);
        if (name[L - 1] != 0 || std::strlen(name) != static_cast<size_t>(L - 1)) return false;
        e.name.assign(name, L - 1);
        in.pos += L;
        if (!in.I32(&e.projects) || e.projects < 0 || e.projects > MAX_PRELOAD_COUNT) return false;
        if (e.projects != 0 &&
            (!in.I32(&e.plainScriptNotFound) || (e.plainScriptNotFound != 0 && e.plainScriptNotFound != 1)))
            return false;
    }
    triples.resize(static_cast<size_t>(n));
    for (size_t i = 0; i < triples.size(); ++i) {
        // Triples exist only for entries that have projects.
        if (!in.I32(&triples[i]) || triples[i] < 0 || triples[i] > MAX_PRELOAD_COUNT) return false;
        if (triples[i] > 0 && entries[i].projects == 0) return false;
    }
    return in.I32(storedPMax) && in.I32(storedOMax) && in.Left() == 0;
}

// Large meshes of each library entry now in the pools.
std::vector<int> CountTriples(size_t size) {
    std::vector<int> count(size, 0);
    for (int i = 0; i < OMax; ++i) {
        const OrgObjectStruct* o = Obj[i];
        if (o->ObjectType == OBJECT_LARGE && o->DataIndex >= 0 && static_cast<size_t>(o->DataIndex) < size)
            ++count[o->DataIndex];
    }
    return count;
}

// Finds each record's entry and what is to be made of it: a record asks for its
// entry's count, less what exists or an earlier record of the entry made. The
// triples are counted as if no library read brought one.
void PlanPreload(std::vector<EntryRecord>& entries, const std::vector<int32_t>& triples, std::vector<int> projects,
                 std::vector<int> largeMeshes) {
    for (size_t i = 0; i < entries.size(); ++i) {
        EntryRecord& e = entries[i];
        e.dataIndex = FindDataIndex(e.name.c_str());
        if (e.dataIndex < 0) {
            std::printf("LoadProjectList() %s is no longer in objects.dat, skipped\n", e.name.c_str());
            continue;
        }
        e.makeProjects = std::max(0, e.projects - projects[e.dataIndex]);
        projects[e.dataIndex] += e.makeProjects;
        e.makeTriples = std::max(0, triples[i] - largeMeshes[e.dataIndex]);
        largeMeshes[e.dataIndex] += e.makeTriples;
    }
}

// One more free project of the record's entry, with the stored script marker.
bool MakeFreeProject(EntryRecord& e) {
    int k = MakeProject(e.dataIndex, 0);
    if (k < 0) return false;
    OrgProjectStruct* p = Pro[k];
    p->PlainScriptNotFound = e.plainScriptNotFound;
    FreeProject(p);  // never in use: it stays free in the pool
    --e.makeProjects;
    ++e.madeProjects;
    return true;
}

// True when the arena holds every copy still to make: each as large as a copy
// of the pools' first project or triple of its entry (which MakeProject and
// MakeObjects copy), or the least a copy takes where there is none yet.
bool PreloadFits(const std::vector<EntryRecord>& entries) {
    std::unordered_map<int, const OrgProjectStruct*> project;
    std::unordered_map<int, int> triple;
    for (int i = PMax - 1; i >= 0; --i) project[Pro[i]->DataIndex] = Pro[i];
    for (int i = OMax - 3; i >= 0; --i)
        if (Obj[i]->ObjectType == OBJECT_LARGE) triple[Obj[i]->DataIndex] = i;
    ArenaNeed need;
    for (const EntryRecord& e : entries) {
        if (e.dataIndex < 0) continue;
        if (e.makeProjects > 0) {
            auto found = project.find(e.dataIndex);
            AddArenaNeed(need, ProjectCopyNeed(found == project.end() ? nullptr : found->second),
                         static_cast<uint64_t>(e.makeProjects));
        }
        if (e.makeTriples > 0) {
            auto found = triple.find(e.dataIndex);
            ArenaNeed copy = found == triple.end()
                                 ? ObjectsCopyNeed(nullptr, nullptr, nullptr)
                                 : ObjectsCopyNeed(Obj[found->second], Obj[found->second + 1], Obj[found->second + 2]);
            AddArenaNeed(need, copy, static_cast<uint64_t>(e.makeTriples));
        }
    }
    return ArenaHolds(need);
}

}  // namespace

void SaveProjectList(const char* path) {
    std::printf("SaveProjectList %s\n", path);
    int n = 0;
    for (int i = 0; i < PMax; ++i) n = std::max(n, Pro[i]->DataIndex + 1);
    std::vector<int32_t> projects(static_cast<size_t>(n), 0);
    std::vector<int32_t> plainScript(static_cast<size_t>(n), 0);
    for (int i = 0; i < PMax; ++i) {
        int di = Pro[i]->DataIndex;
        if (di < 0) continue;
        ++projects[di];
        plainScript[di] = Pro[i]->PlainScriptNotFound;
    }
    std::printf("Project List numInx=%d:\n", n);

    // The image is made whole first, so that a fatal check leaves the old file alone.
    std::vector<uint8_t> image;
    PutI32(image, OBJECT_CACHE_VERSION);
    PutI32(image, n);
    for (int i = 0; i < n; ++i) {
        const char* name = EntryName(i);
        size_t L = std::strlen(name) + 1;
        image.push_back(static_cast<uint8_t>(L));
        image.insert(image.end(), name, name + L);
        if (projects[i] < 0 || projects[i] > MAX_PRELOAD_COUNT) {
            Error("save AllocateNumOf = %d", projects[i]);
            return;
        }
        PutI32(image, projects[i]);
        if (projects[i] != 0) {
            if (plainScript[i] != 0 && plainScript[i] != 1) {
                Error("SaveProjectList(): PlainScriptNotFound[%s]=%d", name, plainScript[i]);
                return;
            }
            PutI32(image, plainScript[i]);
            std::printf("DataInx(%s): number of projects:%d\n", name, projects[i]);
        }
    }
    std::vector<int32_t> triples(static_cast<size_t>(n), 0);
    for (int i = 0; i < OMax; ++i) {
        const OrgObjectStruct* o = Obj[i];
        if (!o) {
            Error("SaveProjectList(): found an object that was not allocated");
            return;
        }
        if (o->ObjectType != OBJECT_LARGE || o->DataIndex < 0) continue;
        if (o->DataIndex >= n) {
            Error("SaveProjectList(): found an object with a corrupt dataindex");
            return;
        }
        ++triples[o->DataIndex];
    }
    std::printf("\n\nSave all allocated objects!\n\n");
    for (int i = 0; i < n; ++i) {
        PutI32(image, triples[i]);
        if (triples[i] > 0) std::printf("DataInx(%s): number of objects:%d\n", EntryName(i), triples[i]);
    }
    PutI32(image, PMax);
    PutI32(image, OMax);
    if (gfReplaceFile(path, image) != fs_WriteResult::Ok) {
        std::printf("SaveProjectList(%s) could not write the file\n", path);
        return;
    }
    std::printf("SaveProjectList() finished. PMax=%d OMax=%d\n", PMax, OMax);
}

void LoadProjectList(const char* path) {
    std::printf("LoadProjectList()\n");
    FILE* fp = gfopen(path, "rb");
    if (!fp) return;
    CacheReader in;
    bool readOk = fs_ReadRest(fp, in.bytes);
    std::fclose(fp);
    int32_t version = 0;
    if (readOk && in.I32(&version) && version != OBJECT_CACHE_VERSION) {
        std::printf("Wrong Projectlist cache version!\n");
        return;
    }
    std::vector<EntryRecord> entries;
    std::vector<int32_t> triples;
    int32_t storedPMax = 0, storedOMax = 0;
    if (!readOk || !in.ok || !ParseObjectCache(in, entries, triples, &storedPMax, &storedOMax)) {
        // A broken cache is a missing one: the level end writes it anew.
        std::printf("LoadProjectList() %s is broken and is not used\n", path);
        return;
    }
    int libraryEntries = OpenObjectFile();
    int n = static_cast<int>(entries.size());
    size_t size = static_cast<size_t>(std::max(n, libraryEntries));
    std::vector<int> existing(size, 0);
    std::printf("Project List numInx=%d:\n", n);
    for (int i = 0; i < PMax; ++i) {
        int di = Pro[i]->DataIndex;
        if (di >= 0 && static_cast<size_t>(di) < size) ++existing[di];
    }
    std::vector<int> existingTriples = CountTriples(size);
    // The cache is keyed by name: entries may have moved in a rebuilt library.
    PlanPreload(entries, triples, existing, existingTriples);

    // The whole preload must fit the arena. Copies take what their source takes,
    // so an entry not yet in memory is read from the library first to learn it.
    for (EntryRecord& e : entries) {
        if (e.makeProjects <= 0 || existing[e.dataIndex] > 0) continue;
        if (!MakeFreeProject(e)) return;
        ++existing[e.dataIndex];
    }
    if (!PreloadFits(entries)) {
        std::printf("LoadProjectList() %s is broken and is not used: it asks for more than the object store holds\n",
                    path);
        return;
    }

    for (EntryRecord& e : entries) {
        if (e.makeProjects + e.madeProjects <= 0) continue;
        std::printf("DataInx(%s) number of projects:%d PlainScriptNotFound=%d\n", e.name.c_str(),
                    e.makeProjects + e.madeProjects, e.plainScriptNotFound);
        while (e.makeProjects > 0)
            if (!MakeFreeProject(e)) return;
    }

    std::printf("Object List numInx=%d:\n", n);
    existingTriples = CountTriples(size);
    for (int i = 0; i < n; ++i) {
        EatWinMessages();
        int di = entries[i].dataIndex;
        if (di < 0) continue;
        int make = triples[i] - existingTriples[di];
        if (make <= 0) continue;
        std::printf("DataInx(%s): number of objects:%d\n", entries[i].name.c_str(), make);
        for (int m = 0; m < make; ++m)
            if (MakeObjects(di) < 0) return;
        existingTriples[di] += make;
    }
    std::printf("LoadProjectList() finished tmpPMax=%d PMax=%d tmpOMax=%d OMax=%d\n", storedPMax, PMax, storedOMax,
                OMax);
}

void SaveFace_Cache(const char* path) {
    std::printf("SaveFace_Cache(%s)\n", path);
    std::vector<uint8_t> image;
    PutI32(image, PMax);
    for (int i = 0; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (!(p->Flag & PRO_INUSE) || i == gLandScape || i == gLandView || i == gHorizon || p->Mother) continue;
        // Effects only this machine shows are not there when the level starts again.
        if (IsCosmeticProject(p)) continue;
        if (!p->LandFace && (p->Flag & PRO_HITLAND)) GetLandFace(p, &p->Position);
        if (p->Player && p->Detect && p->Detect->nVertices > 0) GetLandFace(p, &p->Position);
        if (!p->LandFace) continue;
        PutI32(image, i);
        PutI32(image, p->LandFace->Inx);
        PutI32(image, p->DataIndex);
    }
    if (fs_ReplaceFile(path, image) != fs_WriteResult::Ok) Error("SaveFace_Cache(%s) can't write file", path);
}

int LoadFace_Cache(const char* path) {
    if (gLandScape == -1) {
        Error("LoadFace_Cache() gLandScape == NO_VALUE");
        return 0;
    }
    const OrgObjectStruct* land = gLandScape < PMax ? Pro[gLandScape]->Large : nullptr;
    if (!land || (land->nFaces > 0 && !land->OrgpFaces) || land->FirstFacInx + land->nFaces > FMax) {
        Error("LoadFace_cache bad landscape, gLandScape=%d", gLandScape);
        return 0;
    }
    FILE* fp = fs_fopen(path, "rb");
    if (!fp) return 0;
    CacheReader in;
    bool readOk = fs_ReadRest(fp, in.bytes);
    std::fclose(fp);

    // Checked whole before any project is given its face: a broken cache is a
    // missing one, and a stale one is deleted; the start-up writes them anew.
    int32_t storedPMax;
    if (!readOk || !in.I32(&storedPMax) || in.Left() % 12 != 0) {
        std::printf("LoadFace_Cache() %s is broken and is not used\n", path);
        return 0;
    }
    struct Record {
        int32_t project, face;
    };
    std::vector<Record> records;
    while (in.Left() >= 12) {
        int32_t project = 0, face = 0, dataIndex = 0;
        in.I32(&project);
        if (project >= PMax) break;
        in.I32(&face);
        in.I32(&dataIndex);
        if (project < 0 || face < 0 || face >= land->nFaces) {
            std::printf("LoadFace_Cache() %s is broken and is not used: LoadFace_cache(%d,%d)\n", path, face,
                        land->nFaces);
            return 0;
        }
        if (Pro[project]->DataIndex != dataIndex) {
            std::printf("LoadFace_Cache() Remove file: %s\n", path);
            fs_remove(path);
            return 0;
        }
        records.push_back({project, face});
    }
    for (const Record& r : records) Pro[r.project]->LandFace = Fac[land->FirstFacInx + r.face];
    return storedPMax;
}
