/*
 * Builds the landscape once per level and holds the state that the height, view and collision code
 * reads. Set-up loads the full mesh, builds its edge adjacency, makes a second object that shares
 * the mesh's faces and vertices but has its own, at first empty, lists for the visible part, and
 * then ties land faces to the water over them. The water links and wave marks come from a
 * per-level cache file, or are worked out from the geometry and written back to it. The order
 * matters: edges and records must exist before the water step, which looks up edges by number and
 * writes into the records.
 */
#include "engine/Misc/Land.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <unordered_map>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/Direct3d/D3dmain.h"
#include "engine/Misc/LandRecords.h"
#include "platform/bytes.h"
#include "platform/fs.h"
#include "system/Fatal.h"
#include "system/System.h"

using namespace land;

int RunningLevel = -1;
int gLandScape = -1;
int gLandView = -1;
int gHorizon = -1;
int gWaterBottom = -4711;
float ViewRadius = 10000.0f;
float MinViewRadius = 0.0f;
float SqrViewRadius = 0.0f;
float WaveAmplitude = 20.0f;
float sineWaveTimesAmp[256];
// Amplitude the wave table was last built for, as an absolute value. No absolute value equals -1,
// so the first BuildWaveTable call always fills the table.
float sineWaveTempAmp = -1.0f;
float HorizonPositionY = 0.0f;

// This array and pLandVertices come from calloc and are released with free, unlike the edge data
// below, which lies in chunk memory.
OrgLandFaceStruct* pLandFaces = nullptr;
int nLandFaceRecords = 0;
OrgLandVertexStruct* pLandVertices = nullptr;
int nLandVertexRecords = 0;
InternalEdgeStruct* pInternalEdges = nullptr;
int nInternalEdges = 0;
// Parallel to pInternalFaceEdges, both indexed by face: this one holds how many edges a face has,
// the other the list of pointers to them.
uint8_t* InternalnFaceEdges = nullptr;
InternalEdgeStruct*** pInternalFaceEdges = nullptr;
CheckListStruct* CheckList = nullptr;
VertexStruct gLastIntersection;
// DetectLandCollision sets the count to 0, calls GetLandFace and then tests the first
// nLandToCheckFaces entries, so older pointers may remain beyond the count.
OrgFaceStruct* pLandToCheckFaces[MAX_LAND_TO_CHECK];
int nLandToCheckFaces = 0;

OrgLandFaceStruct* pFirstLandFace = nullptr;
OrgLandVertexStruct* pFirstLandVertex = nullptr;
OrgLandFaceStruct* pFirstViewFace = nullptr;
VertexStruct gViewPosition;

namespace {

// The step of 0.0245436875 is 2π/256, so the 256 entries span one full sine period and the index
// can wrap without a jump. With amplitude 20, entry 64 is about 20, entry 128 about 0 and entry
// 192 about -20.
void BuildWaveTable() {
    if (std::fabs(WaveAmplitude) == sineWaveTempAmp) return;
    for (int k = 0; k < 256; ++k) sineWaveTimesAmp[k] = std::sin(static_cast<float>(k) * 0.0245436875f) * WaveAmplitude;
    sineWaveTempAmp = std::fabs(WaveAmplitude);
}

// ---- the water cache ----

bool NearXZ(const VertexStruct* a, const VertexStruct* b) {
    // Height is left out on purpose of the test: water lies above or below the land it is matched
    // with, so only X and Z can pair them. A distance of exactly 1.0 is not near.
    return std::fabs(a->RX - b->RX) < 1.0f && std::fabs(a->RZ - b->RZ) < 1.0f;
}

// Every corner of f lies within 1.0 in X and Z of some corner of g.
bool Covers(const OrgFaceStruct* f, const OrgFaceStruct* g) {
    // The test runs one way only. A triangle can be covered by a four-cornered face whose extra
    // corner has no partner, while the reverse fails.
    for (int i = 0; i < f->nVertices; ++i) {
        bool near = false;
        for (int k = 0; k < g->nVertices && !near; ++k) near = NearXZ(f->pVertices[i], g->pVertices[k]);
        if (!near) return false;
    }
    return true;
}

// Faces by the unit cells of their corners, so that a face is compared only with
// faces that have a corner next to its first one. Gives the same pairs, in the
// same order, as a comparison of every pair.
class FaceCells {
public:
    // With water true the index keeps the faces that are not opaque, with false the opaque ones.
    // Stamps start at -1, which no query number equals, since queries count from 1.
    FaceCells(OrgObjectStruct* mesh, bool water) : mesh_(mesh), stamp_(mesh->nFaces, -1) {
        for (int g = 0; g < mesh->nFaces; ++g) {
            const OrgFaceStruct* face = mesh->OrgpFaces[g];
            if (IsOpaque(face) == water) continue;
            for (int k = 0; k < face->nVertices; ++k) {
                unsigned long long key;
                if (!Key(face->pVertices[k]->RX, face->pVertices[k]->RZ, 0, 0, key)) continue;
                std::vector<int>& list = cells_[key];
                // Faces are added in rising order, so a repeat of g within one cell can only be
                // the last entry; looking at the back is enough to keep the list free of
                // duplicates.
                if (list.empty() || list.back() != g) list.push_back(g);
            }
        }
    }

    // Faces of the indexed kind, in order, that cover face f (only those after
    // minIndex).
    const std::vector<int>& Covering(const OrgFaceStruct* f, int minIndex) {
        found_.clear();
        ++query_;
        // One corner is enough to find candidates: a covering face must have a corner near this
        // one too. Covers then checks the remaining corners.
        const VertexStruct* v = f->pVertices[0];
        // Corners less than 1.0 apart lie in the same or in adjoining unit cells, so the 3 by 3
        // block misses none. For example 4.9 and 5.8 fall in cells 4 and 5.
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dz = -1; dz <= 1; ++dz) {
                unsigned long long key;
                if (!Key(v->RX, v->RZ, dx, dz, key)) continue;
                auto it = cells_.find(key);
                if (it == cells_.end()) continue;
                for (int g : it->second) {
                    // A face may be listed in several of the nine cells through its different
                    // corners; the stamp makes sure it is tested once per query.
                    if (g <= minIndex || stamp_[g] == query_) continue;
                    stamp_[g] = query_;
                    if (Covers(f, mesh_->OrgpFaces[g])) found_.push_back(g);
                }
            }
        }
        // Cells are visited by position, not by face number, so the sort is what restores the
        // rising order. When several water links compete for a face, that order decides the
        // result.
        std::sort(found_.begin(), found_.end());
        return found_;
    }

private:
    static long long Cell(float x) {
        double c = std::floor(static_cast<double>(x));
        // Clamping keeps the conversion within the range of long long, where a huge or infinite
        // coordinate would be undefined. Coordinates beyond the limit share a cell, which costs
        // time but gives no false match, as Covers compares the real values.
        return static_cast<long long>(std::clamp(c, -1e12, 1e12));
    }
    static bool Key(float x, float z, int dx, int dz, unsigned long long& key) {
        // A NaN corner is near nothing, because its comparisons are false, so leaving it out of
        // the index loses no pair.
        if (std::isnan(x) || std::isnan(z)) return false;
        auto cx = static_cast<unsigned long long>(Cell(x) + dx), cz = static_cast<unsigned long long>(Cell(z) + dz);
        // Different cells may give the same key. That only adds candidates, which Covers then
        // rejects.
        key = cx * 0x9E3779B97F4A7C15ull ^ cz;
        return true;
    }

    OrgObjectStruct* mesh_;
    std::unordered_map<unsigned long long, std::vector<int>> cells_;
    std::vector<int> stamp_;
    std::vector<int> found_;
    int query_ = 0;
};

struct WaterCacheStruct {
    int32_t i, j;  // water face, land face
};

// The cache is written byte by byte in little-endian order, so its layout does not depend on the
// machine or on struct padding.
void PutInt(std::vector<uint8_t>& out, int32_t value) { AppendLE32(out, static_cast<uint32_t>(value)); }

int32_t GetInt(const std::vector<uint8_t>& in, size_t at) { return static_cast<int32_t>(GetLE32(&in[at])); }

void WaterCachePath(char* path, size_t size, const char* name) {
    std::snprintf(path, size, "level%d\\%s", RunningLevel, name);
}

// Missing and Stale both lead to a rebuild, but a stale file must be removed first. Read also
// stands for a file with a bad index, reported through Error, after which InitWater does not
// rebuild.
enum class CacheRead { Read, Missing, Stale };

// Reads the cache whole and checks it before a single link is set.
CacheRead ReadWaterCache(OrgObjectStruct* M, const char* path) {
    ReadingFile reading(path);
    FILE* fp = gfopen(path, "rb");
    if (!fp) return CacheRead::Missing;
    std::vector<uint8_t> bytes;
    bool failed = !fs_ReadRest(fp, bytes);
    std::fclose(fp);
    // The header is five 4-byte integers, 20 bytes: version, face count, then the numbers of
    // links, waving vertices and calm edges.
    if (failed || bytes.size() < 20) {
        std::printf("wcache.dat could not be read whole, removing file\n");
        return CacheRead::Stale;
    }
    int32_t version = GetInt(bytes, 0), nFaces = GetInt(bytes, 4);
    int32_t nLinks = GetInt(bytes, 8), nWaves = GetInt(bytes, 12), nCalm = GetInt(bytes, 16);
    if (version != WATER_CACHE_VERSION) {
        std::printf("Wrong  wcache.dat version, removing file\n");
        return CacheRead::Stale;
    }
    // The file stores plain face, vertex and edge numbers, which mean nothing for another mesh.
    // The face count is the check that ties it to this one.
    if (nFaces != M->nFaces) {
        std::printf("Wrong wcache.dat version  nFaces=%d Object->nFaces=%d, removing file\n", nFaces, M->nFaces);
        return CacheRead::Stale;
    }
    // The sum is done in 64 bits so that large counts cannot wrap to a small size. With 2 links, 3
    // waves and 1 calm edge it is 20 + 16 + 12 + 4 = 52 bytes; extra bytes at the end are
    // accepted.
    long long need = 20LL + 8LL * nLinks + 4LL * nWaves + 4LL * nCalm;
    if (nLinks < 0 || nWaves < 0 || nCalm < 0 || need > static_cast<long long>(bytes.size())) {
        std::printf("wcache.dat is shorter than its counts (%d,%d,%d), removing file\n", nLinks, nWaves, nCalm);
        return CacheRead::Stale;
    }
    size_t at = 20;
    for (int32_t k = 0; k < nLinks; ++k, at += 8) {
        int32_t water = GetInt(bytes, at), land = GetInt(bytes, at + 4);
        if (water < 0 || water >= M->nFaces || land < 0 || land >= M->nFaces) {
            Error("1");
            return CacheRead::Read;
        }
        // The link goes from land to water, never back. If a land face appears in several pairs,
        // the last one stays.
        pLandFaces[land].Water = M->OrgpFaces[water];
    }
    for (int32_t k = 0; k < nWaves; ++k, at += 4) {
        int32_t v = GetInt(bytes, at);
        if (v < 0 || v >= nLandVertexRecords) {
            Error("2");
            return CacheRead::Read;
        }
        pLandVertices[v].Wave = 1;
    }
    // Calm edges must follow the waves: both ends of a water line were just marked as waving by
    // their water face, and this pass sets them back to 0.
    for (int32_t k = 0; k < nCalm; ++k, at += 4) {
        int32_t e = GetInt(bytes, at);
        if (e < 0 || e >= nInternalEdges) {
            Error("3");
            return CacheRead::Read;
        }
        OrgLandVertexStruct* a = VertexRecord(pInternalEdges[e].SP);
        OrgLandVertexStruct* b = VertexRecord(pInternalEdges[e].EP);
        if (!a || !b) {
            Error("3");
            return CacheRead::Read;
        }
        a->Wave = 0;
        b->Wave = 0;
    }
    return CacheRead::Read;
}

// Finds the water links and the waving vertices; writes them to the cache when a
// path is given.
void BuildWaterCache(OrgObjectStruct* M, const char* path) {
    int nErrors = 0;
    // Both indexes are built once and serve the whole function; the land index is used again below
    // to find the land under the water.
    FaceCells land(M, false), water(M, true);
    for (int f = 0; f < M->nFaces; ++f) {
        const OrgFaceStruct* face = M->OrgpFaces[f];
        bool opaque = IsOpaque(face);
        // Passing f as the lower limit compares a face only with later ones of its own kind, which
        // keeps it from matching itself and reports a pair once.
        for (int g : (opaque ? land : water).Covering(face, f)) {
            std::printf(opaque ? "error: %d,%d two land faces alphaA=%d alphaB=%d\n"
                               : "error: %d,%d two water faces alphaA=%d alphaB=%d\n",
                        f, g, face->alpha, M->OrgpFaces[g]->alpha);
            PrintFaceVers(face);
            ++nErrors;
        }
    }
    // Two stacked faces of one kind would make the link ambiguous, so nothing is linked or
    // written. All pairs are printed first, so that one run shows every error.
    if (nErrors > 0) {
        Error("two land faces or two sea faces, nErrors=%d", nErrors);
        return;
    }
    if (path) std::printf("wcache.dat not found, creating a new water cache nFaces=%d\n", M->nFaces);

    std::vector<WaterCacheStruct> links;
    for (int w = 0; w < M->nFaces; ++w) {
        const OrgFaceStruct* face = M->OrgpFaces[w];
        if (IsOpaque(face)) continue;
        // The limit of -1 admits land faces from number 0 on. The search starts from the water
        // face, so it is the water's corners that must each have a land corner near them.
        for (int g : land.Covering(face, -1)) {
            pLandFaces[g].Water = M->OrgpFaces[w];
            links.push_back({w, g});
        }
    }
    std::vector<int32_t> waves;
    for (int w = 0; w < M->nFaces; ++w) {
        const OrgFaceStruct* face = M->OrgpFaces[w];
        if (IsOpaque(face)) continue;
        for (int k = 0; k < face->nVertices; ++k) {
            if (OrgLandVertexStruct* r = VertexRecord(face->pVertices[k])) r->Wave = 1;
            // A vertex shared by several water faces is stored once for each of them. The repeats
            // only enlarge the file, since setting the mark twice changes nothing.
            waves.push_back(face->pVertices[k]->Inx);
        }
    }
    std::vector<int32_t> calm;
    for (int e = 0; e < nInternalEdges; ++e) {
        // An edge of three faces is where water meets land. Its ends are held still so that the
        // water's border does not move away from the shore; this has to run after the marking
        // above.
        if (pInternalEdges[e].nFaces != 3) continue;
        if (OrgLandVertexStruct* r = VertexRecord(pInternalEdges[e].SP)) r->Wave = 0;
        if (OrgLandVertexStruct* r = VertexRecord(pInternalEdges[e].EP)) r->Wave = 0;
        calm.push_back(e);
    }
    // Without a path the links and marks already set in memory are the whole result.
    if (!path) return;

    std::vector<uint8_t> bytes;
    PutInt(bytes, WATER_CACHE_VERSION);
    PutInt(bytes, M->nFaces);
    PutInt(bytes, static_cast<int32_t>(links.size()));
    PutInt(bytes, static_cast<int32_t>(waves.size()));
    PutInt(bytes, static_cast<int32_t>(calm.size()));
    for (const WaterCacheStruct& l : links) {
        PutInt(bytes, l.i);
        PutInt(bytes, l.j);
    }
    for (int32_t v : waves) PutInt(bytes, v);
    for (int32_t e : calm) PutInt(bytes, e);
    // A failed write does not undo the links in memory; it only means there is no new cache for
    // the next start.
    if (gfReplaceFile(path, bytes) != fs_WriteResult::Ok) {
        std::printf("could not write %s\n", path);
        Error("could not write wcache.dat");
    }
}

}  // namespace

// ---- set-up ----

void SetDepthAmplitude(float, float amplitude) { WaveAmplitude = amplitude; }

// Returns the former radius so that a caller can put it back. InitLandFaces overwrites both values
// at its end, so a radius set before it does not last.
float SetViewRadius(float radius) {
    float previous = ViewRadius;
    ViewRadius = radius;
    MinViewRadius = radius;
    return previous;
}

void AddCheckFace(int faceIndex) {
    // New entries go to the head, so the list runs from the newest to the oldest. Nodes come from
    // new and must be released with delete, as ResetLandForTest does.
    auto* node = new (std::nothrow) CheckListStruct{faceIndex, CheckList};
    if (!node) {
        Error("AddCheckFace() out of mem");
        return;
    }
    CheckList = node;
}

// Answers whether water lies over the face, not whether the face is water: links are made for land
// faces, so a water face gives 0, as does a null face or one without a record.
int CheckIfWaterFace(const OrgFaceStruct* face) {
    const OrgLandFaceStruct* r = face ? FaceRecord(face) : nullptr;
    return r && r->Water ? 1 : 0;
}

float WaveHeight(float x) {
    // Converting a float outside the int range is undefined, so such values, and NaN, count as 0.
    int ix = (x > -2147483648.0f && x < 2147483647.0f) ? static_cast<int>(x) : 0;
    // X and the tick counter are added as phase, so the wave has a length of 256 units and repeats
    // after 256 ticks. With X 300 and counter 10 the index is 310 & 255 = 54; unsigned arithmetic
    // lets negative X and a large counter wrap cleanly.
    return sineWaveTimesAmp[(static_cast<unsigned>(ix) + static_cast<unsigned>(gPacketCounter)) & 255u];
}

void InitLandFaces(const char* DataFile, const char* HorizonFile, float InitViewRadius, float NewHorizonPosY) {
    // A landscape already set makes the call do nothing; gLandScape must be back at -1 before
    // another can be loaded.
    if (gLandScape != -1) return;
    ReadingFile reading("objects.dat");  // the landscape's meshes
    BuildWaveTable();
    HorizonPositionY = NewHorizonPosY;

    int k = GetProject(DataFile, 1);
    // A failed load leaves gLandScape at -1, so a later call can try again.
    if (k < 0) return;
    gLandScape = k;
    GetObjects(k);
    OrgProjectStruct* land = Pro[k];
    for (uint32_t bit : {PRO_VISIBLE, PRO_MOVES, PRO_ROTATES}) {
        land->Flag &= ~bit;
        SetCollisionFlags(land);
    }
    land->RadiusR *= 100.0f;
    OrgObjectStruct* M = land->Large;
    if (!M) {
        Error("NULL in InitLandFaces");
        return;
    }
    std::printf("Landscape nFaces=%d\n", M->nFaces);
    // Must come before InitWater, which reads the edges both to apply the cache and to build it.
    InitLandEdges(k);

    int v = GetProject(DataFile, 0);
    if (v < 0) return;
    gLandView = v;
    land = Pro[gLandScape];
    OrgProjectStruct* view = Pro[v];
    auto* To = static_cast<OrgObjectStruct*>(GetChunkMemory(sizeof(OrgObjectStruct)));
    if (!To) {
        Error("InitLandFaces() out of memory");
        return;
    }
    *To = *M;
    // The struct was copied whole, so at this point it still points to the full mesh's arrays. Its
    // face and vertex lists are replaced further down, before anything is put in them.
    To->ObjInx = -1;  // not in the mesh pool
    To->Project = view;
    To->NextAvailable = nullptr;
    // All three detail levels are the same object, so the view shows the same visible set
    // whichever level is picked.
    view->Large = view->Medium = view->Small = To;
    view->Current = nullptr;
    view->RadiusR = land->RadiusR;
    for (uint32_t bit : {PRO_MOVES, PRO_ROTATES, PRO_HITOBJECTS, PRO_HITLAND}) {
        view->Flag &= ~bit;
        SetCollisionFlags(view);
    }
    view->InstanceModifier = 100.0f;
    view->PreLitIntensities = nullptr;
    view->nTotalVertices = land->nTotalVertices;

    CreateSun();
    if (HorizonFile && HorizonFile[0]) InitHorizon(HorizonFile);

    for (int f = 0; f < M->nFaces; ++f) {
        OrgFaceStruct* face = M->OrgpFaces[f];
        // The faces are shared with the view through pointers, so this colour and these flags hold
        // for both projects.
        face->r = face->g = face->b = 255;
        face->Type = static_cast<uint16_t>((face->Type | FACE_COLORED) & ~FACE_VERTEXCOLOR);
    }

    if (M->nVertices == 0) {
        Error("From nVertices 0 in InitLandScape.");
        return;
    }
    // The view starts empty, but its list has room for every face of the landscape, so filling it
    // with distinct faces cannot overrun it. The vertex list below is sized the same way.
    To->nFaces = 0;
    To->pFaces = To->OrgpFaces =
        M->nFaces > 0 ? static_cast<OrgFaceStruct**>(GetChunkMemory(M->nFaces * sizeof(OrgFaceStruct*))) : nullptr;
    if (M->nFaces > 0 && !To->pFaces) {
        Error("InitLandScape MallocFaces.");
        return;
    }
    To->nVertices = 0;
    To->pVertices = static_cast<VertexStruct**>(GetChunkMemory(M->nVertices * sizeof(VertexStruct*)));
    if (!To->pVertices) {
        Error("InitLandScape MallocVertices.");
        return;
    }
    To->NormalVertices = M->NormalVertices;
    // A landscape set up again (a level loaded anew) replaces the records of the last.
    std::free(pLandFaces);
    std::free(pLandVertices);
    // Cleared at once, because a failed allocation of the face records returns before this pointer
    // is set again.
    pLandVertices = nullptr;
    // Zeroed memory means no water link and no list neighbours. At least one record is requested,
    // since calloc may return null for a size of zero and that would pass for lack of memory.
    pLandFaces = static_cast<OrgLandFaceStruct*>(std::calloc(M->nFaces > 0 ? M->nFaces : 1, sizeof(OrgLandFaceStruct)));
    if (!pLandFaces) {
        Error("InitLandScape Malloc LandFaces.");
        return;
    }
    nLandFaceRecords = M->nFaces;
    // The edges refer to vertices up to nTotalVertices, which may differ from the mesh's own
    // count, so the larger of the two is taken.
    nLandVertexRecords = std::max<int>(land->nTotalVertices, M->nVertices);
    pLandVertices = static_cast<OrgLandVertexStruct*>(std::calloc(nLandVertexRecords, sizeof(OrgLandVertexStruct)));
    if (!pLandVertices) {
        Error("InitLandScape Malloc LandVertices.");
        return;
    }
    ResetLandFaces(M);
    ResetLandVertices(M);

    InitWater(M);

    ResetLandScape();
    MinViewRadius = ViewRadius = InitViewRadius;
}

void InitLandEdges(int projectIndex) {
    OrgProjectStruct* p = Pro[projectIndex];
    OrgObjectStruct* M = p->Large;
    if (!M) {
        Error("NULL in InitLandFaces");
        return;
    }
    PackedEdge* edges = nullptr;
    uint32_t* faceEdges = nullptr;
    int n = LoadProjectLargeEdgeInfo(p->DataIndex, &edges, &faceEdges);
    // Without edge data the function returns quietly and adds no adjacency. Either pointer may be
    // null here, which free accepts.
    if (!edges || !faceEdges) {
        std::free(edges);
        std::free(faceEdges);
        return;
    }
    // Frees both loaded arrays on every later return, of which there are many. What has to outlive
    // the function is copied to chunk memory.
    struct Release {
        PackedEdge* e;
        uint32_t* f;
        ~Release() {
            std::free(e);
            std::free(f);
        }
    } release{edges, faceEdges};

    nInternalEdges = n;
    pInternalEdges = n > 0 ? static_cast<InternalEdgeStruct*>(GetChunkMemory(n * sizeof(InternalEdgeStruct))) : nullptr;
    if (n > 0 && !pInternalEdges) {
        Error("InitLandEdges(1)");
        return;
    }
    // The zeroes matter: nFaces of an edge serves below as the next free slot in its pFaces.
    if (n > 0) std::memset(pInternalEdges, 0, n * sizeof(InternalEdgeStruct));
    int nErrors = 0;
    for (int i = 0; i < n; ++i) {
        if (edges[i].StartVertex_Index >= p->nTotalVertices || edges[i].EndVertex_Index >= p->nTotalVertices) {
            Error("InitLandEdges(2)");
            return;
        }
        InternalEdgeStruct& e = pInternalEdges[i];
        // Edge ends are numbered from the start of the mesh, so its first vertex number is added
        // to reach the global table. With FirstVerInx 500, index 12 is Ver[512].
        e.SP = Ver[M->FirstVerInx + edges[i].StartVertex_Index];
        e.EP = Ver[M->FirstVerInx + edges[i].EndVertex_Index];
        // An edge record has three face slots. Offending edges are all printed before the set-up
        // gives up.
        if (edges[i].nFaces > 3) {
            std::printf("LandEdges[%d].nFaces = %d (%f,%f,%f) -> (%f,%f,%f)\n", i, edges[i].nFaces, e.SP->RX,
                        e.SP->RY, e.SP->RZ, e.EP->RX, e.EP->RY, e.EP->RZ);
            ++nErrors;
        }
    }
    if (nErrors > 0) {
        Error("#errors=%d Landscape holds more than 3 layer faces, look into error.log for LandEdges[..............",
              nErrors);
        return;
    }

    InternalnFaceEdges = static_cast<uint8_t*>(GetChunkMemory(M->nFaces > 0 ? M->nFaces : 1));
    pInternalFaceEdges =
        static_cast<InternalEdgeStruct***>(GetChunkMemory((M->nFaces > 0 ? M->nFaces : 1) * sizeof(void*)));
    if (!InternalnFaceEdges || !pInternalFaceEdges) {
        Error("InitLandEdges(1)");
        return;
    }
    // The stream holds, for each face in turn, a count and then that many edge numbers. A triangle
    // might read 3, 7, 8, 12, which moves pos on by 4.
    size_t pos = 0;
    for (int f = 0; f < M->nFaces; ++f) {
        OrgFaceStruct* face = M->OrgpFaces[f];
        uint32_t count = faceEdges[pos++];
        // A closed face has as many edges as corners, so any other count shows that the edge data
        // does not belong to this mesh or that pos has lost its place.
        if (count != face->nVertices) {
            Error("InitLandEdges(3)");
            return;
        }
        InternalnFaceEdges[f] = static_cast<uint8_t>(count);
        auto* list = static_cast<InternalEdgeStruct**>(GetChunkMemory(count * sizeof(InternalEdgeStruct*)));
        if (!list) {
            Error("InitLandEdges(1)");
            return;
        }
        pInternalFaceEdges[f] = list;
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t number = faceEdges[pos++];
            if (number >= static_cast<uint32_t>(nInternalEdges)) {
                Error("InitLandEdges(3)");
                return;
            }
            InternalEdgeStruct& e = pInternalEdges[number];
            // The faces are counted anew here instead of relying on the loaded nFaces, so this
            // check is what keeps the next line within the three slots.
            if (e.nFaces >= 3) {
                Error("InitLandEdges() = %d", static_cast<int>(number));
                return;
            }
            e.pFaces[e.nFaces++] = face;
            list[k] = &e;
        }
        if (IsOpaque(face) && face->TexCoords) {
            for (int k = 0; k < face->nVertices; ++k) {
                for (float* c : {&face->TexCoords[k].u, &face->TexCoords[k].v}) {
                    // A negative coordinate is moved up by one whole texture and then limited to
                    // 0..1: -0.25 becomes 0.75, -1.5 becomes -0.5 and then 0, and 1.25 becomes 1.
                    // Water is left as it is.
                    if (*c < 0.0f) *c += 1.0f;
                    if (*c < 0.0f) *c = 0.0f;
                    if (*c > 1.0f) *c = 1.0f;
                }
            }
        }
    }
}

void InitWater(OrgObjectStruct* M) {
    // ReadWaterCache and BuildWaterCache store through pLandFaces without a check of their own.
    if (!pLandFaces) {
        Error("Allocate landfaces before InitWater().");
        return;
    }
    double start = GetExactTime();
    SetNoiceTexture("m7brus1.tga", 7, 16.0f, 8);
    for (int f = 0; f < M->nFaces; ++f) {
        OrgFaceStruct* face = M->OrgpFaces[f];
        if (face->Type & (FACE_ADDITIVE | FACE_COLORKEY)) {
            const char* name = GetStringIndex(M->DataIndex);
            Error("Landscape %s specular error", name ? name : "");
            return;
        }
        face->Type |= FACE_COLORED;
        // All water gets the same alpha. It stays below 255, the value by which CheckLandFace
        // tells land among the faces at an edge.
        if (face->alpha < 255) {
            face->alpha = 100;
            face->Type |= FACE_DETAILMASK;
        }
    }
    char path[64];
    // For level 3 this gives level3\wcache.dat, so RunningLevel must be set before the landscape
    // is loaded.
    WaterCachePath(path, sizeof path, "wcache.dat");
    switch (ReadWaterCache(M, path)) {
        case CacheRead::Read: break;
        case CacheRead::Missing: BuildWaterCache(M, path); break;
        case CacheRead::Stale:
            // The old file has to go before a new one is written. If it cannot be removed, the
            // null path keeps BuildWaterCache from writing, and the level still gets its links.
            if (fs_remove(path) == 0) {
                BuildWaterCache(M, path);
            } else {
                std::printf("could not remove %s, water links built in memory only\n", path);
                BuildWaterCache(M, nullptr);
            }
            break;
    }
    std::printf("InitWater() took %f seconds\n", GetExactTime() - start);
}

// ---- the visible set ----

void ResetLandForTest() {
    gLandScape = gLandView = gHorizon = -1;
    gWaterBottom = -4711;
    ViewRadius = 10000.0f;
    MinViewRadius = SqrViewRadius = 0.0f;
    WaveAmplitude = 20.0f;
    // Makes the next BuildWaveTable call fill the table even when the amplitude is the same as
    // before.
    sineWaveTempAmp = -1.0f;
    HorizonPositionY = 0.0f;
    std::free(pLandFaces);
    std::free(pLandVertices);
    // The pointers are cleared because InitLandFaces frees them again on its next run, which is
    // harmless only for null.
    pLandFaces = nullptr;
    pLandVertices = nullptr;
    nLandFaceRecords = nLandVertexRecords = 0;
    // The edges lay in the chunk arena, emptied with the engine.
    pInternalEdges = nullptr;
    nInternalEdges = 0;
    InternalnFaceEdges = nullptr;
    pInternalFaceEdges = nullptr;
    while (CheckList) {
        // The next pointer is read before the node that holds it is deleted.
        CheckListStruct* next = CheckList->Next;
        delete CheckList;
        CheckList = next;
    }
    nLandToCheckFaces = nLandCheckedFaces = 0;
    pFirstLandFace = nullptr;
    pFirstLandVertex = nullptr;
    pFirstViewFace = nullptr;
    land::ForgetLastWalk();
    land::ForgetLastView();
}

