/*
 * Loads the landscape, finds which face lies under a point, gives the height there and keeps the
 * set of faces near the camera. InitLandFaces must come first: it builds the edge links, the face
 * and vertex records and the water links that the rest reads. GetLandFace walks from face to face
 * over those edges and stores the result in the project. RestoreLandFaces uses the camera's face
 * to update the visible lists, then copies them into the mesh of gLandView, which shares its faces
 * and vertices with the full mesh of gLandScape.
 */
#include "Misc/Land.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <unordered_map>
#include <vector>

#include "3dcode/3Dduplicate.h"
#include "3dcode/3Dlinking.h"
#include "3dcode/3Dmalloc.h"
#include "3dcode/3dload.h"
#include "3dcode/Camera.h"
#include "3dcode/Collide.h"
#include "Direct3d/D3dmain.h"
#include "Network/MultiPlayer.h"
#include "3dcode/Actor.h"
#include "platform/bytes.h"
#include "platform/fs.h"
#include "system/System.h"

int RunningLevel = -1;
int gLandScape = -1;
int gLandView = -1;
int gHorizon = -1;
int gWaterBottom = -4711;
float ViewRadius = 10000.0f;
float MinViewRadius = 0.0f;
// Square of ViewRadius, refreshed by RestoreLandFaces, so that the disc tests can compare squared
// distances without taking a root.
float SqrViewRadius = 0.0f;
float WaveAmplitude = 20.0f;
// One sine period in 256 steps, already multiplied by the amplitude; WaveHeight reads it with an
// index that wraps at 256.
float sineWaveTimesAmp[256];
// The amplitude the table was built for. It starts at -1, which no absolute value can equal, so
// the first BuildWaveTable fills the table.
float sineWaveTempAmp = -1.0f;
float HorizonPositionY = 0.0f;

OrgLandFaceStruct* pLandFaces = nullptr;
int nLandFaceRecords = 0;
OrgLandVertexStruct* pLandVertices = nullptr;
int nLandVertexRecords = 0;
// Each edge knows its two end vertices and the faces that meet there. One face means the border of
// the landscape, two an inner edge, three an edge where a further layer joins.
InternalEdgeStruct* pInternalEdges = nullptr;
int nInternalEdges = 0;
// Number of edges of each face, and below it the edge list itself; both are indexed by the face's
// Inx.
uint8_t* InternalnFaceEdges = nullptr;
InternalEdgeStruct*** pInternalFaceEdges = nullptr;
CheckListStruct* CheckList = nullptr;
// Despite its name this holds the middle of the face from which the last walk met the border, not
// the point on the edge. GetLandFace puts runaway projects back there.
VertexStruct gLastIntersection;
OrgFaceStruct* pLandToCheckFaces[MAX_LAND_TO_CHECK];
int nLandToCheckFaces = 0;

// Heads of the doubly linked lists of visible faces and of the vertices they use. Records enter
// and leave through LinkFace, UnlinkFace, AddLandVertex and RemoveLandVertex.
OrgLandFaceStruct* pFirstLandFace = nullptr;
OrgLandVertexStruct* pFirstLandVertex = nullptr;
// First record of the NextTest queue that BeginUpdateLandFaces works through. Null means that the
// next rebuild starts from the camera's face with cleared records.
OrgLandFaceStruct* pFirstViewFace = nullptr;
VertexStruct gViewPosition;

namespace {

// What the last face walk met, for GetLandFace.
bool walkDepthHit = false;
bool walkCrossedBorder = false;

// Memory of the last update of the visible set.
VertexStruct PrevPosition = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
float PrevProjectionPlane = 0.0f;
float OldViewRadius = 0.0f;

constexpr int VISITED_USED = 32;

// Alpha tells land from water throughout: 255 is land, anything lower is water.
bool IsOpaque(const OrgFaceStruct* f) { return f->alpha == 255; }

// Needs a loaded landscape, since gLandScape is used as an index and is -1 before that.
OrgObjectStruct* LandMesh() { return Pro[gLandScape]->Large; }

// The landscape record of a face, or NULL for a face that is not the landscape's.
OrgLandFaceStruct* FaceRecord(const OrgFaceStruct* f) {
    // Records are found by the face's Inx, while other code here indexes them by position in
    // OrgpFaces. The two must agree for every landscape face.
    if (!pLandFaces || f->Inx < 0 || f->Inx >= nLandFaceRecords) return nullptr;
    return &pLandFaces[f->Inx];
}

OrgLandVertexStruct* VertexRecord(const VertexStruct* v) {
    if (!pLandVertices || v->Inx < 0 || v->Inx >= nLandVertexRecords) return nullptr;
    return &pLandVertices[v->Inx];
}

bool Waves(const VertexStruct* v) {
    const OrgLandVertexStruct* r = VertexRecord(v);
    return r && r->Wave;
}

void BuildWaveTable() {
    // WaveAmplitude may be changed through SetDepthAmplitude before the landscape is loaded; the
    // table is filled only when the size of the amplitude differs from that of the last build.
    if (std::fabs(WaveAmplitude) == sineWaveTempAmp) return;
    // The factor is a full turn divided by 256, so entry 64 is the crest, entry 128 is back near
    // zero and entry 192 is the trough.
    for (int k = 0; k < 256; ++k) sineWaveTimesAmp[k] = std::sin(static_cast<float>(k) * 0.0245436875f) * WaveAmplitude;
    sineWaveTempAmp = std::fabs(WaveAmplitude);
}

// Inside test shared by the point and the disc tests: the point is outside when
// two values have strictly opposite signs; zero never decides.
struct SignReference {
    int sign = 0;
    bool outside = false;
    void Add(float value) {
        int s = value > 0.0f ? 1 : (value < 0.0f ? -1 : 0);
        if (s == 0) return;
        if (sign == 0)
            sign = s;
        else if (s != sign)
            outside = true;
    }
};

// Twice the signed area of the triangle p, q, r seen in X and Z; the sign tells on which side of
// the line p-q the point r lies. With p=(0,0), q=(1,0) and r=(0,1) it gives 1, with r=(0,-1) it
// gives -1.
float Side(const VertexStruct* p, const VertexStruct* q, const VertexStruct* r) {
    return (q->RX - p->RX) * (r->RZ - p->RZ) - (q->RZ - p->RZ) * (r->RX - p->RX);
}

// Zero counts as neither side, so an end that just touches a line is treated as crossing it.
bool StrictlySameSide(float a, float b) { return (a > 0.0f && b > 0.0f) || (a < 0.0f && b < 0.0f); }

// ---- the water cache ----

bool NearXZ(const VertexStruct* a, const VertexStruct* b) {
    // Height is left out on purpose of the comparison: water lies above the land it covers, and
    // only the place in X and Z has to agree.
    return std::fabs(a->RX - b->RX) < 1.0f && std::fabs(a->RZ - b->RZ) < 1.0f;
}

// Every corner of f lies within 1.0 in X and Z of some corner of g.
bool Covers(const OrgFaceStruct* f, const OrgFaceStruct* g) {
    // The test goes one way only. A triangle can be covered by a quad that shares its three
    // corners, while the quad is not covered by the triangle.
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
    FaceCells(OrgObjectStruct* mesh, bool water) : mesh_(mesh), stamp_(mesh->nFaces, -1) {
        for (int g = 0; g < mesh->nFaces; ++g) {
            const OrgFaceStruct* face = mesh->OrgpFaces[g];
            // With water false only opaque faces are indexed, with water true only the others.
            if (IsOpaque(face) == water) continue;
            for (int k = 0; k < face->nVertices; ++k) {
                unsigned long long key;
                if (!Key(face->pVertices[k]->RX, face->pVertices[k]->RZ, 0, 0, key)) continue;
                std::vector<int>& list = cells_[key];
                // Two corners of a face may share a cell. Faces are added in rising order, so
                // looking at the last entry is enough to keep a face from being listed twice.
                if (list.empty() || list.back() != g) list.push_back(g);
            }
        }
    }

    // Faces of the indexed kind, in order, that cover face f (only those after
    // minIndex).
    const std::vector<int>& Covering(const OrgFaceStruct* f, int minIndex) {
        // The returned reference is to this one vector, so a caller must finish with the result
        // before asking the same object again.
        found_.clear();
        ++query_;
        const VertexStruct* v = f->pVertices[0];
        // Corners less than 1.0 apart are at most one unit cell apart on each axis, so nine cells
        // hold every candidate. For example 4.9 lies in cell 4 and 5.8 in cell 5.
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dz = -1; dz <= 1; ++dz) {
                unsigned long long key;
                if (!Key(v->RX, v->RZ, dx, dz, key)) continue;
                auto it = cells_.find(key);
                if (it == cells_.end()) continue;
                for (int g : it->second) {
                    // The stamp marks a face as tested in this query. Raising query_ makes all old
                    // stamps void without clearing the array.
                    if (g <= minIndex || stamp_[g] == query_) continue;
                    stamp_[g] = query_;
                    if (Covers(f, mesh_->OrgpFaces[g])) found_.push_back(g);
                }
            }
        }
        // Cells are visited by position, not by face number, so the sort is what restores the
        // rising order.
        std::sort(found_.begin(), found_.end());
        return found_;
    }

private:
    static long long Cell(float x) {
        // The clamp keeps huge and infinite coordinates within what the cast to an integer can
        // hold.
        double c = std::floor(static_cast<double>(x));
        return static_cast<long long>(std::clamp(c, -1e12, 1e12));
    }
    static bool Key(float x, float z, int dx, int dz, unsigned long long& key) {
        // A NaN corner can never pass NearXZ, so leaving it out loses no pair, and it must not
        // reach the integer cast.
        if (std::isnan(x) || std::isnan(z)) return false;
        auto cx = static_cast<unsigned long long>(Cell(x) + dx), cz = static_cast<unsigned long long>(Cell(z) + dz);
        // Two cells may fall on the same key. That only adds candidates, because Covers checks the
        // real corners afterwards.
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

void PutInt(std::vector<uint8_t>& out, int32_t value) { AppendLE32(out, static_cast<uint32_t>(value)); }

int32_t GetInt(const std::vector<uint8_t>& in, size_t at) { return static_cast<int32_t>(GetLE32(&in[at])); }

void WaterCachePath(char* path, size_t size, const char* name) {
    // The path depends on RunningLevel, which must be set before the water is set up; level 3
    // gives level3\wcache.dat.
    std::snprintf(path, size, "level%d\\%s", RunningLevel, name);
}

enum class CacheRead { Read, Missing, Stale };

// Reads the cache whole and checks it before a single link is set.
CacheRead ReadWaterCache(OrgObjectStruct* M, const char* path) {
    FILE* fp = gfopen(path, "rb");
    if (!fp) return CacheRead::Missing;
    std::vector<uint8_t> bytes;
    bool failed = !fs_ReadRest(fp, bytes);
    std::fclose(fp);
    // Five 32-bit numbers make up the header: version, face count, and the counts of links, waving
    // vertices and calm edges. Anything under 20 bytes cannot hold them.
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
    // The links are face numbers, so a cache made for a mesh with another number of faces would
    // point at the wrong ones.
    if (nFaces != M->nFaces) {
        std::printf("Wrong wcache.dat version  nFaces=%d Object->nFaces=%d, removing file\n", nFaces, M->nFaces);
        return CacheRead::Stale;
    }
    // Computed in 64 bits so that large counts cannot wrap round and pass the size test. Two
    // links, six waves and three calm edges need 20 + 16 + 24 + 12 = 72 bytes.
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
        pLandFaces[land].Water = M->OrgpFaces[water];
    }
    // Waves must be set before the calm edges are read: a vertex on such an edge is usually in
    // both lists, and the later zero has to win.
    for (int32_t k = 0; k < nWaves; ++k, at += 4) {
        int32_t v = GetInt(bytes, at);
        if (v < 0 || v >= nLandVertexRecords) {
            Error("2");
            return CacheRead::Read;
        }
        pLandVertices[v].Wave = 1;
    }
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
    FaceCells land(M, false), water(M, true);
    for (int f = 0; f < M->nFaces; ++f) {
        const OrgFaceStruct* face = M->OrgpFaces[f];
        bool opaque = IsOpaque(face);
        // Passing f as the lower limit keeps a face from matching itself and looks only at later
        // faces, so no pair is reported twice.
        for (int g : (opaque ? land : water).Covering(face, f)) {
            std::printf(opaque ? "error: %d,%d two land faces alphaA=%d alphaB=%d\n"
                               : "error: %d,%d two water faces alphaA=%d alphaB=%d\n",
                        f, g, face->alpha, M->OrgpFaces[g]->alpha);
            PrintFaceVers(face);
            ++nErrors;
        }
    }
    if (nErrors > 0) {
        Error("two land faces or two sea faces, nErrors=%d", nErrors);
        return;
    }
    if (path) std::printf("wcache.dat not found, creating a new water cache nFaces=%d\n", M->nFaces);

    std::vector<WaterCacheStruct> links;
    for (int w = 0; w < M->nFaces; ++w) {
        const OrgFaceStruct* face = M->OrgpFaces[w];
        if (IsOpaque(face)) continue;
        // The limit -1 lets every land face through. The water face asks which land faces cover
        // it, and each of those then points to the water above.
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
            // A corner shared by several water faces is written once for each of them; setting the
            // flag again when the cache is read changes nothing.
            waves.push_back(face->pVertices[k]->Inx);
        }
    }
    std::vector<int32_t> calm;
    for (int e = 0; e < nInternalEdges; ++e) {
        // Where three faces share an edge, as when water joins two land faces at the shore, both
        // ends are stilled so that the water does not lift off the land there. The edge number is
        // kept, not the vertices, because the reader looks the ends up again.
        if (pInternalEdges[e].nFaces != 3) continue;
        if (OrgLandVertexStruct* r = VertexRecord(pInternalEdges[e].SP)) r->Wave = 0;
        if (OrgLandVertexStruct* r = VertexRecord(pInternalEdges[e].EP)) r->Wave = 0;
        calm.push_back(e);
    }
    // Without a path the links and waves are already set in memory, and only the writing is left
    // out.
    if (!path) return;

    // The order written here is the one ReadWaterCache expects: header, link pairs, waves, calm
    // edges.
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
    if (gfReplaceFile(path, bytes) != fs_WriteResult::Ok) {
        std::printf("could not write %s\n", path);
        Error("could not write wcache.dat");
    }
}

// Tries the walk from the extra start faces, then from every land face.
bool FindLandFaceEverywhere(OrgProjectStruct* P, VertexStruct* W) {
    OrgObjectStruct* M = LandMesh();
    int valid = 0;
    // The extra start faces are tried first, the newest first, as AddCheckFace puts each at the
    // head. On failure P->LandFace is left as it was.
    for (CheckListStruct* c = CheckList; c; c = c->Next) {
        if (c->CheckInx < 0 || c->CheckInx >= M->nFaces) {
            Error("out of range in GetLandFace");
            return false;
        }
        OrgFaceStruct* start = M->OrgpFaces[c->CheckInx];
        if (!IsOpaque(start)) continue;
        OrgFaceStruct* found = SeekFaceRXZ(start, W, nullptr, &valid, 0);
        if (valid) {
            P->LandFace = found;
            return true;
        }
    }
    // Each walk may stop at the border or at its depth limit, so a point that one start cannot
    // reach may still be reached from another.
    for (int f = 0; f < M->nFaces; ++f) {
        OrgFaceStruct* start = M->OrgpFaces[f];
        if (!IsOpaque(start)) continue;
        // The walk starts from a land face and prefers land at edges with three faces, so water
        // above the point does not normally end up as the project's face.
        OrgFaceStruct* found = SeekFaceRXZ(start, W, nullptr, &valid, 0);
        if (valid) {
            P->LandFace = found;
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- set-up ----

void SetDepthAmplitude(float, float amplitude) { WaveAmplitude = amplitude; }

// The old radius is returned so that a caller can restore it. The visible set follows at the next
// RestoreLandFaces, which notices that the radius has changed.
float SetViewRadius(float radius) {
    float previous = ViewRadius;
    ViewRadius = radius;
    MinViewRadius = radius;
    return previous;
}

// The index is not checked here but when the list is used, because the faces may not be loaded
// yet.
void AddCheckFace(int faceIndex) {
    auto* node = new (std::nothrow) CheckListStruct{faceIndex, CheckList};
    if (!node) {
        Error("AddCheckFace() out of mem");
        return;
    }
    CheckList = node;
}

// Answers 1 for a land face that has water over it. With the links that BuildWaterCache sets, a
// water face itself gives 0, because only land faces get a link.
int CheckIfWaterFace(const OrgFaceStruct* face) {
    const OrgLandFaceStruct* r = face ? FaceRecord(face) : nullptr;
    return r && r->Water ? 1 : 0;
}

float WaveHeight(float x) {
    // A float outside the int range must not be cast, so it counts as 0; NaN fails both
    // comparisons and ends there too.
    int ix = (x > -2147483648.0f && x < 2147483647.0f) ? static_cast<int>(x) : 0;
    // Adding the packet counter makes the wave travel along X as the counter grows. Unsigned sums
    // wrap without overflow: x = 250.7 with counter 10 reads entry 260 & 255 = 4, and x = -3 with
    // counter 0 reads entry 253.
    return sineWaveTimesAmp[(static_cast<unsigned>(ix) + static_cast<unsigned>(gPacketCounter)) & 255u];
}

void InitLandFaces(const char* DataFile, const char* HorizonFile, float InitViewRadius, float NewHorizonPosY) {
    // A landscape already in place is kept; gLandScape must be -1 again before another can be
    // loaded.
    if (gLandScape != -1) return;
    BuildWaveTable();
    HorizonPositionY = NewHorizonPosY;

    int k = GetProject(DataFile, 1);
    if (k < 0) return;
    gLandScape = k;
    GetObjects(k);
    OrgProjectStruct* land = Pro[k];
    // SetCollisionFlags works out its bits from Flag, so it has to run after Flag has changed.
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
    // The edges come before the water, because BuildWaterCache and ReadWaterCache use them to find
    // the calm vertices.
    InitLandEdges(k);

    int v = GetProject(DataFile, 0);
    if (v < 0) return;
    gLandView = v;
    land = Pro[gLandScape];
    OrgProjectStruct* view = Pro[v];
    // The view project gets its own copy of the mesh header but no copies of faces or vertices.
    // Its pointer lists are allocated below and filled by AddAllLandFaces.
    auto* To = static_cast<OrgObjectStruct*>(GetChunkMemory(sizeof(OrgObjectStruct)));
    if (!To) {
        Error("InitLandFaces() out of memory");
        return;
    }
    *To = *M;
    To->ObjInx = -1;  // not in the mesh pool
    To->Project = view;
    To->NextAvailable = nullptr;
    // All three detail levels share the one mesh, so a change of level cannot bring back the full
    // landscape.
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
        face->r = face->g = face->b = 255;
        // The faces take one white colour of their own instead of colours per vertex.
        face->Type = static_cast<uint16_t>((face->Type | FACE_COLORED) & ~FACE_VERTEXCOLOR);
    }

    if (M->nVertices == 0) {
        Error("From nVertices 0 in InitLandScape.");
        return;
    }
    // The view starts empty, yet its lists have room for the whole landscape, so that a view that
    // takes in everything still fits.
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
    pLandVertices = nullptr;
    // At least one record is allocated, since calloc may return null for a size of zero and that
    // would be taken for lack of memory.
    pLandFaces = static_cast<OrgLandFaceStruct*>(std::calloc(M->nFaces > 0 ? M->nFaces : 1, sizeof(OrgLandFaceStruct)));
    if (!pLandFaces) {
        Error("InitLandScape Malloc LandFaces.");
        return;
    }
    nLandFaceRecords = M->nFaces;
    // Vertex records are looked up by Inx, so there is room for whichever of the two counts is
    // larger.
    nLandVertexRecords = std::max<int>(land->nTotalVertices, M->nVertices);
    pLandVertices = static_cast<OrgLandVertexStruct*>(std::calloc(nLandVertexRecords, sizeof(OrgLandVertexStruct)));
    if (!pLandVertices) {
        Error("InitLandScape Malloc LandVertices.");
        return;
    }
    // Both resets clear the records completely, so they must run before InitWater sets the water
    // links and wave flags in them.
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
    if (!edges || !faceEdges) {
        std::free(edges);
        std::free(faceEdges);
        return;
    }
    // From here on every return, early or late, frees the two loaded arrays.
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
    // The face counts must start at zero, because the loop over the faces below counts them up
    // again while it fills pFaces.
    if (n > 0) std::memset(pInternalEdges, 0, n * sizeof(InternalEdgeStruct));
    int nErrors = 0;
    for (int i = 0; i < n; ++i) {
        if (edges[i].StartVertex_Index >= p->nTotalVertices || edges[i].EndVertex_Index >= p->nTotalVertices) {
            Error("InitLandEdges(2)");
            return;
        }
        InternalEdgeStruct& e = pInternalEdges[i];
        // Edge ends are numbered from the first vertex of the mesh: with FirstVerInx 500, index 12
        // is Ver[512].
        e.SP = Ver[M->FirstVerInx + edges[i].StartVertex_Index];
        e.EP = Ver[M->FirstVerInx + edges[i].EndVertex_Index];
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
    // faceEdges is one run of numbers: for each face its edge count, then that many edge numbers.
    // Two triangles take eight entries, 3 a b c 3 d e f.
    size_t pos = 0;
    for (int f = 0; f < M->nFaces; ++f) {
        OrgFaceStruct* face = M->OrgpFaces[f];
        uint32_t count = faceEdges[pos++];
        // A closed face has as many edges as corners; any other count means that the data does not
        // belong to this mesh.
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
            // An edge has room for three faces, so the fourth is refused before it is written.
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
                    // A negative coordinate is moved up by one texture width once, then the rest
                    // is clamped to 0..1. So -0.25 becomes 0.75, -1.5 becomes -0.5 and then 0, and
                    // 1.5 becomes 1.
                    if (*c < 0.0f) *c += 1.0f;
                    if (*c < 0.0f) *c = 0.0f;
                    if (*c > 1.0f) *c = 1.0f;
                }
            }
        }
    }
}

// Runs at load and again when RestoreLandFaces rebuilds the records, so it must give the same
// result when repeated. It needs the records, the edges and RunningLevel.
void InitWater(OrgObjectStruct* M) {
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
        // Every water face gets the same alpha. It stays below 255, so IsOpaque still tells water
        // from land the next time round.
        if (face->alpha < 255) {
            face->alpha = 100;
            face->Type |= FACE_DETAILMASK;
        }
    }
    char path[64];
    WaterCachePath(path, sizeof path, "wcache.dat");
    switch (ReadWaterCache(M, path)) {
        case CacheRead::Read: break;
        case CacheRead::Missing: BuildWaterCache(M, path); break;
        case CacheRead::Stale:
            // The stale file has to go before a new one is built. If it cannot be removed, the
            // null path keeps the result in memory and the work is done again at the next set-up.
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

// ---- the face under a point ----

namespace {

// The actor of more than one project that P belongs to, or none.
const OrgPlayerStruct* ActorOf(const OrgProjectStruct* P) {
    const OrgPlayerStruct* a = P->Player;
    // An actor with a single project has no parts to keep together, so it counts as none. The
    // first project is the body, and its index is checked here so that Body can use it unchecked.
    if (!a || a->nProjects < 2 || a->pProjects[0] < 0 || a->pProjects[0] >= PMax) return nullptr;
    return a;
}

OrgProjectStruct* Body(const OrgPlayerStruct* a) { return Pro[a->pProjects[0]]; }

// Moved back onto the land, it stops there: with its speed it would leave again.
void PutBack(OrgProjectStruct* P, float dx, float dz) {
    P->Position.RX += dx;
    P->Position.RZ += dz;
    P->Flag |= PRO_PLACED;
    P->Speed = VertexStruct{};
}

// The opaque face whose middle lies nearest to W in X and Z (the first of equals).
OrgFaceStruct* NearestFace(const VertexStruct* W) {
    OrgObjectStruct* M = LandMesh();
    OrgFaceStruct* best = nullptr;
    float bestDistance = 0.0f;
    for (int f = 0; f < M->nFaces; ++f) {
        OrgFaceStruct* face = M->OrgpFaces[f];
        if (!IsOpaque(face) || face->nVertices == 0) continue;
        float x = 0.0f, z = 0.0f;
        // The middle is the mean of the corners. Only squared distances are compared, and the
        // strict comparison below keeps the first face when two are equally near.
        for (int k = 0; k < face->nVertices; ++k) x += face->pVertices[k]->RX, z += face->pVertices[k]->RZ;
        x = x / face->nVertices - W->RX;
        z = z / face->nVertices - W->RZ;
        float d = x * x + z * z;
        if (!best || d < bestDistance) best = face, bestDistance = d;
    }
    return best;
}

// A project of an actor off the land with no face yet (a wheel or a barrel over
// the edge when the world is built again) walks out from its body's face, or
// from the face nearest to it, and is put back on the land as any project of
// an actor that walks off it.
bool WalkFromNearby(OrgProjectStruct* P, VertexStruct* W) {
    if (!P->Player) return false;
    OrgFaceStruct* start = nullptr;
    const OrgPlayerStruct* actor = ActorOf(P);
    if (actor && Body(actor) != P) {
        OrgProjectStruct* body = Body(actor);
        if (!body->LandFace) {
            // The body may hang on a mother itself, so its world point is the sum of her chain's
            // offset and its own position.
            VertexStruct at{};
            AddMotherPosition(body, &at);
            at.RX += body->Position.RX;
            at.RY += body->Position.RY;
            at.RZ += body->Position.RZ;
            FindLandFaceEverywhere(body, &at);
        }
        start = body->LandFace;
    }
    if (!start) start = NearestFace(W);
    if (!start) return false;
    P->LandFace = start;
    // LandFace is set now, so this call takes the branch for a known face, which always returns.
    // The two functions therefore cannot call each other without end.
    GetLandFace(P, W);
    return true;
}

}  // namespace

// With a known face the search is a short walk from it; without one it tries every start. W is the
// point to look under, in world coordinates. A project that cannot be placed has its event ended
// if it has one, is moved back onto the land if it belongs to an actor, and otherwise stops the
// search with an error.
void GetLandFace(OrgProjectStruct* P, VertexStruct* W) {
    gLastIntersection = {};
    walkDepthHit = false;
    walkCrossedBorder = false;
    if (gLandScape == -1) {
        P->LandFace = nullptr;
        return;
    }
    if (P->LandFace) {
        int valid = 0;
        OrgFaceStruct* reached = SeekFaceRXZ(P->LandFace, W, nullptr, &valid, 0);
        P->LandFace = reached;
        if (valid) return;
        // The search from everywhere makes new walks that overwrite both values, so the result of
        // the project's own walk is saved first.
        bool crossed = walkCrossedBorder;
        VertexStruct crossing = gLastIntersection;
        // A walk cut short by its depth may only be long: look everywhere first.
        if (walkDepthHit && FindLandFaceEverywhere(P, W)) return;
        // A failed walk returns its start face, so the project keeps the face it had and has a
        // place to walk from next time.
        P->LandFace = reached;
        gLastIntersection = crossing;
        // A project with an event running is not moved back; its event length is set to 0 instead.
        if (P->EventStart != -1) {
            P->EventLength = 0;
        } else if (crossed) {
            // A part of an actor (a wheel) that leaves the land stays, held by its
            // joints: thrown back to the face's middle tick after tick, it wound
            // them up until the numbers overflowed. The body takes its actor's
            // loose parts back with it.
            const OrgPlayerStruct* actor = ActorOf(P);
            if (actor && Body(actor) != P) return;
            VertexStruct chain{};
            AddMotherPosition(P, &chain);
            // Position is relative to the mother chain, so the chain's offset is taken off. With
            // the crossing at X 500, a chain of 30 and Position 480, dx is -10, and 470 + 30 is
            // again 500.
            float dx = crossing.RX - chain.RX - P->Position.RX, dz = crossing.RZ - chain.RZ - P->Position.RZ;
            PutBack(P, dx, dz);
            if (actor)
                for (int i = 1; i < actor->nProjects; ++i) {
                    int k = actor->pProjects[i];
                    // Only loose parts are moved, by the same amount as the body, so the distances
                    // between them stay. A part with a Mother already follows her.
                    if (k >= 0 && k < PMax && Pro[k] != P && !Pro[k]->Mother) PutBack(Pro[k], dx, dz);
                }
            std::printf("Wrong landface, update position for %d to %f,%f\n", P->ProInx, crossing.RX, crossing.RZ);
        }
        return;
    }
    if (FindLandFaceEverywhere(P, W)) return;
    if (P->EventStart != -1) {
        P->EventLength = 0;
        return;
    }
    if (WalkFromNearby(P, W)) return;
    OrgProjectStruct* land = Pro[gLandScape];
    OrgObjectStruct* M = land->Large;
    float furthest = 0.0f;
    for (int i = 0; i < M->nVertices; ++i) {
        const VertexStruct* v = M->pVertices[i];
        furthest = std::max(furthest, std::sqrt(v->RX * v->RX + v->RY * v->RY + v->RZ * v->RZ));
    }
    std::printf("Project dataindex: %d ProInx=%d\n", P->DataIndex, P->ProInx);
    std::printf("Landscape dataindex:%d\n", land->DataIndex);
    std::printf("Project position:%f %f %f\n", P->Position.RX, P->Position.RY, P->Position.RZ);
    std::printf("Landscape position:%f %f %f\n", land->Position.RX, land->Position.RY, land->Position.RZ);
    std::printf("Landscape radius:%f Landfaces:%d LandVertices:%d Project radius:%f\n", land->RadiusR, M->nFaces,
                M->nVertices, P->RadiusR);
    std::printf("Furthest point in landscape:%f\n", furthest);
    Error("Could not find landface for project even if attempted with all faces.");
}

// Walks from the middle of F towards V, crosses the edge in between and goes on from the middle of
// the next face. If a way fails, the loop tries the next edge of the same face. ValidFace is 1
// only when the returned face contains V; Count is the depth of the recursion and must be 0 at the
// first call.
OrgFaceStruct* SeekFaceRXZ(OrgFaceStruct* F, VertexStruct* V, InternalEdgeStruct* LastEdge, int* ValidFace,
                           int Count) {
    if (Count <= 0) nLandToCheckFaces = 0;
    // The limit ends walks that would circle among the same faces. The flag lets GetLandFace tell
    // a walk that was too long from one that left the land.
    if (Count >= LAND_WALK_DEPTH) {
        *ValidFace = 0;
        walkDepthHit = true;
        return F;
    }
    // The list takes up to 32 faces; after that the last place is overwritten, so it holds the
    // first 31 and the newest.
    if (nLandToCheckFaces < VISITED_USED)
        pLandToCheckFaces[nLandToCheckFaces++] = F;
    else
        pLandToCheckFaces[VISITED_USED - 1] = F;
    if (VertexInsideFaceRXZ(F, V)) {
        *ValidFace = 1;
        return F;
    }
    if (!FaceRecord(F) || !pInternalFaceEdges) {
        *ValidFace = 0;
        return F;
    }
    VertexStruct C{};
    for (int k = 0; k < F->nVertices; ++k) {
        C.RX += F->pVertices[k]->RX;
        C.RY += F->pVertices[k]->RY;
        C.RZ += F->pVertices[k]->RZ;
    }
    C.RX /= F->nVertices;
    C.RY /= F->nVertices;
    C.RZ /= F->nVertices;
    InternalEdgeStruct** edges = pInternalFaceEdges[F->Inx];
    int nEdges = InternalnFaceEdges[F->Inx];
    for (int k = 0; k < nEdges; ++k) {
        InternalEdgeStruct* e = edges[k];
        // Going back over the edge just crossed would only return to the face before.
        if (e == LastEdge) continue;
        if (EdgeIntersectEdgeRXZ(&C, V, e->SP, e->EP) == -1.0f) continue;
        OrgFaceStruct* next = nullptr;
        OrgFaceStruct** f = e->pFaces;
        switch (e->nFaces) {
            // A border edge has no face beyond it. The middle of this face is noted as the place
            // to return to, and the continue goes on with the next edge, as there may be a way
            // round.
            case 1:
                gLastIntersection = C;
                walkCrossedBorder = true;
                continue;
            case 2: next = f[0] == F ? f[1] : f[0]; break;
            // Of the two other faces the opaque one is taken, so the walk stays on land where
            // water joins. With F = f[0], water in f[1] and land in f[2], it goes to f[2].
            case 3:
                if (f[0] == F)
                    next = IsOpaque(f[1]) ? f[1] : f[2];
                else if (f[1] == F)
                    next = IsOpaque(f[2]) ? f[2] : f[0];
                else
                    next = IsOpaque(f[0]) ? f[0] : f[1];
                break;
            default: Error("More than 3 faces for edge."); return F;
        }
        OrgFaceStruct* found = SeekFaceRXZ(next, V, e, ValidFace, Count + 1);
        if (*ValidFace) return found;
    }
    *ValidFace = 0;
    return F;
}

// V is inside when it lies on the same side of every edge, whichever way round the corners run; a
// point on an edge is inside too. This holds for convex faces. In the square (0,0), (10,0),
// (10,10), (0,10) the point (5,5) gives -50 at each edge, while (15,5) gives -150, -50 and then
// 50, which puts it outside.
int VertexInsideFaceRXZ(const OrgFaceStruct* face, const VertexStruct* V) {
    if (!face || face->nVertices == 0) {
        Error("NULL face in VertexInsideFaceRXZ().");
        return 0;
    }
    SignReference ref;
    int n = face->nVertices;
    for (int k = 0; k < n; ++k) {
        const VertexStruct* a = face->pVertices[(k + n - 1) % n];  // the closing edge first
        const VertexStruct* b = face->pVertices[k];
        ref.Add((a->RZ - b->RZ) * (a->RX - V->RX) - (a->RX - b->RX) * (a->RZ - V->RZ));
        if (ref.outside) return 0;
    }
    return 1;
}

// Returns how far along A-B the crossing with C-D lies, from 0 to 1, or -1 when there is none. For
// A=(0,0), B=(10,0), C=(4,-5), D=(4,5) the sides are 40 and -60, so the result is 40/100 = 0.4.
// When A and B both lie on the line C-D, the sum is 0 and so is the result.
float EdgeIntersectEdgeRXZ(const VertexStruct* A, const VertexStruct* B, const VertexStruct* C, const VertexStruct* D) {
    if (StrictlySameSide(Side(A, B, C), Side(A, B, D))) return -1.0f;
    float u1 = Side(C, D, A), u2 = Side(C, D, B);
    if (StrictlySameSide(u1, u2)) return -1.0f;
    float sum = std::fabs(u1) + std::fabs(u2);
    return sum > 0.0f ? std::fabs(u1) / sum : 0.0f;
}

void EdgeInsideDiscRXZ(const VertexStruct* C, const VertexStruct* A, float SqrRadius, const VertexStruct* B,
                       uint8_t* Intersection, float* SqrSignedDistance) {
    float dx = B->RX - A->RX, dz = B->RZ - A->RZ;
    float len2 = dx * dx + dz * dz;
    // An edge without length gives no hit and distance 0, which SignReference passes over.
    if (len2 == 0.0f) {
        *Intersection = 0;
        *SqrSignedDistance = 0.0f;
        return;
    }
    // t is the place along A-B nearest to C, and s carries the side. For A=(0,0), B=(10,0),
    // C=(5,3), t is 0.5, s is -30 and the signed square is -30 * 30 / 100 = -9: a hit when
    // SqrRadius is 16, as 9 is not above 16.
    float t = ((C->RX - A->RX) * dx + (C->RZ - A->RZ) * dz) / len2;
    float s = dx * (A->RZ - C->RZ) - dz * (A->RX - C->RX);
    *SqrSignedDistance = s * std::fabs(s) / len2;
    *Intersection = (t >= 0.0f && t <= 1.0f && std::fabs(*SqrSignedDistance) <= SqrRadius) ? 1 : 0;
}

// Gives 0 when face and disc are apart, 3 when the rim of the disc cuts the face, and 1 when one
// lies wholly within the other. UpdateLandFaces uses the result directly as flag bits.
int FaceIntersectDiscRXZ(const OrgFaceStruct* F, const VertexStruct* C, float SqrRadius) {
    if (!F || F->nVertices == 0) {
        Error("Face NULL in FaceIntersectDiscRXZ.");
        return 0;
    }
    int n = F->nVertices;
    int inside = 0;
    for (int k = 0; k < n; ++k) {
        float dx = F->pVertices[k]->RX - C->RX, dz = F->pVertices[k]->RZ - C->RZ;
        if (dx * dx + dz * dz < SqrRadius) ++inside;
    }
    // Some corners inside and some outside means that the rim passes through; all inside means
    // that the face lies wholly in the disc.
    if (inside > 0) return inside == n ? 1 : 3;
    SignReference ref;
    for (int k = 0; k < n; ++k) {
        const VertexStruct* a = F->pVertices[(k + n - 1) % n];  // the closing edge first
        const VertexStruct* b = F->pVertices[k];
        uint8_t hit;
        float distance;
        EdgeInsideDiscRXZ(C, a, SqrRadius, b, &hit, &distance);
        if (hit) return 3;
        ref.Add(distance);
    }
    // No edge comes near the centre here, so either the disc lies within the face, with all
    // distances on one side, or it lies outside.
    return ref.outside ? 0 : 1;
}

// ---- heights ----

float LandFaceHeightR(const OrgFaceStruct* F, const VertexStruct* V, VertexStruct* N) {
    // The first three corners define the plane. N receives its normal, which is not of unit length
    // and whose direction depends on the order of the corners.
    const VertexStruct* c[3] = {F->pVertices[0], F->pVertices[1], F->pVertices[2]};
    float y[3];
    // Only water faces move, and only at corners marked as waving; the calm corners at the shore
    // keep their height.
    for (int k = 0; k < 3; ++k) y[k] = c[k]->RY + (F->alpha < 255 && Waves(c[k]) ? WaveHeight(c[k]->RX) : 0.0f);
    float nx, ny, nz;
    float ax = c[0]->RX, az = c[0]->RZ;
    float ux = ax - c[1]->RX, uy = y[0] - y[1], uz = az - c[1]->RZ;
    float wx = ax - c[2]->RX, wy = y[0] - y[2], wz = az - c[2]->RZ;
    nx = uy * wz - uz * wy;
    ny = uz * wx - ux * wz;
    nz = ux * wy - uy * wx;
    N->RX = nx, N->RY = ny, N->RZ = nz;
    if (ny == 0.0f) {
        Error("Vertical face in LandHeight().");
        return y[0];
    }
    // Solves the plane for Y at V. With corners (0,0,0), (10,5,0), (0,0,10) the normal is
    // (50,-100,0), and at X = 4 the height is 0 - (50 / -100) * 4 = 2.
    return y[0] - (nx / ny) * (V->RX - ax) - (nz / ny) * (V->RZ - az);
}

float LandHeightR(const OrgFaceStruct* F, const VertexStruct* V, VertexStruct* N) {
    if (!F || F->nVertices < 3) {
        Error("Face NULL in HeightR().");
        return 0.0f;
    }
    const OrgLandFaceStruct* r = FaceRecord(F);
    // Where the land face has water over it, the height and normal are those of the water surface,
    // waves included, not of the ground below.
    return LandFaceHeightR(r && r->Water ? r->Water : F, V, N);
}

float WaterHeightR(const OrgFaceStruct* F, const VertexStruct* V, VertexStruct* N) { return LandHeightR(F, V, N); }

// The same plane calculation on the P triple of the vertices, without waves and without a look at
// the water link.
float HeightP(const OrgFaceStruct* F, const VertexStruct* V, VertexStruct* N) {
    if (!F || F->nVertices < 3) {
        Error("Face NULL in HeightP().");
        return 0.0f;
    }
    const VertexStruct *a = F->pVertices[0], *b = F->pVertices[1], *c = F->pVertices[2];
    float nx, ny, nz;
    float ux = a->PX - b->PX, uy = a->PY - b->PY, uz = a->PZ - b->PZ;
    float wx = a->PX - c->PX, wy = a->PY - c->PY, wz = a->PZ - c->PZ;
    nx = uy * wz - uz * wy;
    ny = uz * wx - ux * wz;
    nz = ux * wy - uy * wx;
    N->PX = nx, N->PY = ny, N->PZ = nz;
    if (ny == 0.0f) {
        Error("Vertical face 0 in HeightP().");
        return a->PY;
    }
    return a->PY - (nx / ny) * (V->PX - a->PX) - (nz / ny) * (V->PZ - a->PZ);
}

void AlignToLand(OrgProjectStruct* P, float Distance) {
    GetLandFace(P, &P->Position);
    // Over water, or without a face, the project stays where it is. Position is read again below
    // because GetLandFace may have moved the project back onto the land.
    if (!P->LandFace || CheckIfWaterFace(P->LandFace)) return;
    VertexStruct normal{};
    float h = LandHeightR(P->LandFace, &P->Position, &normal);
    PlaceProject(P, P->Position.RX, h + Distance, P->Position.RZ);
}

void PrintFaceVers(const OrgFaceStruct* face) {
    for (int k = 0; k < face->nVertices; ++k)
        std::printf("ver %d: %f, %f, %f\n", k, face->pVertices[k]->RX, face->pVertices[k]->RY,
                    face->pVertices[k]->RZ);
}

// ---- the visible set ----

void ResetLandScape() { pFirstViewFace = nullptr; }

void ResetLandForTest() {
    gLandScape = gLandView = gHorizon = -1;
    gWaterBottom = -4711;
    ViewRadius = 10000.0f;
    MinViewRadius = SqrViewRadius = 0.0f;
    WaveAmplitude = 20.0f;
    sineWaveTempAmp = -1.0f;
    HorizonPositionY = 0.0f;
    std::free(pLandFaces);
    std::free(pLandVertices);
    pLandFaces = nullptr;
    pLandVertices = nullptr;
    nLandFaceRecords = nLandVertexRecords = 0;
    // The edges lay in the chunk arena, emptied with the engine.
    pInternalEdges = nullptr;
    nInternalEdges = 0;
    InternalnFaceEdges = nullptr;
    pInternalFaceEdges = nullptr;
    while (CheckList) {
        CheckListStruct* next = CheckList->Next;
        delete CheckList;
        CheckList = next;
    }
    nLandToCheckFaces = nLandCheckedFaces = 0;
    pFirstLandFace = nullptr;
    pFirstLandVertex = nullptr;
    pFirstViewFace = nullptr;
    walkDepthHit = walkCrossedBorder = false;
    PrevPosition = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PrevProjectionPlane = OldViewRadius = 0.0f;
}

// Clears the water links, use counts and list links together, so InitWater has to follow before
// the records are used for drawing.
void ResetLandFaces(OrgObjectStruct* M) {
    for (int f = 0; f < M->nFaces; ++f) {
        OrgFaceStruct* face = M->OrgpFaces[f];
        OrgLandFaceStruct* r = FaceRecord(face);
        if (!r) continue;
        *r = {};
        r->Face = face;
        face->LandInfoFlag = 0;
    }
    pFirstLandFace = nullptr;
}

void ResetLandVertices(OrgObjectStruct* M) {
    for (int i = 0; i < M->nVertices; ++i) {
        OrgLandVertexStruct* r = VertexRecord(M->pVertices[i]);
        if (!r) continue;
        *r = {};
        r->Vertex = M->pVertices[i];
    }
    pFirstLandVertex = nullptr;
}

void AddLandVertex(OrgLandVertexStruct* r) {
    // The vertex enters the list at its first use only; later uses just raise the count. A corner
    // of six visible faces is listed once with nUsing 6 and leaves when the sixth face goes.
    if (r->nUsing == 0) {
        r->Prev = nullptr;
        r->Next = pFirstLandVertex;
        if (pFirstLandVertex) pFirstLandVertex->Prev = r;
        pFirstLandVertex = r;
    }
    ++r->nUsing;
}

void RemoveLandVertex(OrgLandVertexStruct* r) {
    // A vertex that is not in use is not in the list either, so there is nothing to take out.
    if (r->nUsing <= 0) return;
    if (--r->nUsing > 0) return;
    if (r->Prev)
        r->Prev->Next = r->Next;
    else if (pFirstLandVertex == r)
        pFirstLandVertex = r->Next;
    if (r->Next) r->Next->Prev = r->Prev;
    r->Prev = r->Next = nullptr;
}

namespace {

// Puts the record at the head and counts a use for each corner. It does not check whether the
// record is listed already, so callers must do that; a second link would break the list.
void LinkFace(OrgLandFaceStruct* r) {
    r->Prev = nullptr;
    r->Next = pFirstLandFace;
    if (pFirstLandFace) pFirstLandFace->Prev = r;
    pFirstLandFace = r;
    for (int k = 0; k < r->Face->nVertices; ++k)
        if (OrgLandVertexStruct* v = VertexRecord(r->Face->pVertices[k])) AddLandVertex(v);
}

// The exact reverse of LinkFace. Every call needs one earlier LinkFace, or the use counts of the
// corners drop too far.
void UnlinkFace(OrgLandFaceStruct* r) {
    if (r->Prev)
        r->Prev->Next = r->Next;
    else if (pFirstLandFace == r)
        pFirstLandFace = r->Next;
    if (r->Next) r->Next->Prev = r->Prev;
    r->Prev = r->Next = nullptr;
    for (int k = 0; k < r->Face->nVertices; ++k)
        if (OrgLandVertexStruct* v = VertexRecord(r->Face->pVertices[k])) RemoveLandVertex(v);
}

}  // namespace

// A water face may lie over several land faces: it is listed once, while any of
// them is visible.
void AddLandFace(OrgLandFaceStruct* r) {
    LinkFace(r);
    // A chain of water links is followed for at most as many steps as there are records, so a ring
    // of links cannot hang the loop.
    int guard = nLandFaceRecords;
    for (OrgFaceStruct* w = r->Water; w && guard-- > 0;) {
        OrgLandFaceStruct* wr = FaceRecord(w);
        if (!wr) break;
        // nUsing counts the visible land faces below this water. With two of them in view it is
        // linked at the first and unlinked only after both have left.
        if (wr->nUsing++ == 0) LinkFace(wr);
        w = wr->Water;
    }
}

void RemoveLandFace(OrgLandFaceStruct* r) {
    UnlinkFace(r);
    int guard = nLandFaceRecords;
    for (OrgFaceStruct* w = r->Water; w && guard-- > 0;) {
        OrgLandFaceStruct* wr = FaceRecord(w);
        if (!wr) break;
        if (wr->nUsing > 0 && --wr->nUsing == 0) UnlinkFace(wr);
        w = wr->Water;
    }
}

// Tests one face against the view disc, moves it in or out of the visible lists when that changes,
// and queues its neighbours behind last. The new end of the queue is returned and must be passed
// to the next call.
OrgLandFaceStruct* UpdateLandFaces(OrgLandFaceStruct* r, OrgLandFaceStruct* last) {
    if (gLandScape == -1) return last;
    OrgFaceStruct* face = r->Face;
    uint8_t old = face->LandInfoFlag;
    uint8_t now = static_cast<uint8_t>(FaceIntersectDiscRXZ(face, &gViewPosition, SqrViewRadius) | LAND_QUEUED);
    face->LandInfoFlag = now;
    // A face that is unchanged and not on the rim stops the spread, so the work follows the edge
    // of the disc and not its area. A rim face always goes on, since its neighbours may have
    // changed even if it has not.
    if ((now & ~LAND_QUEUED) == (old & ~LAND_QUEUED) && now != (LAND_INVIEW | LAND_RIM | LAND_QUEUED)) return last;
    if ((now & LAND_INVIEW) && !(old & LAND_INVIEW)) AddLandFace(r);
    if (!(now & LAND_INVIEW) && (old & LAND_INVIEW)) RemoveLandFace(r);
    InternalEdgeStruct** edges = pInternalFaceEdges[face->Inx];
    for (int k = 0; k < InternalnFaceEdges[face->Inx]; ++k) {
        InternalEdgeStruct* e = edges[k];
        for (int j = 0; j < e->nFaces; ++j) {
            OrgFaceStruct* g = e->pFaces[j];
            // LAND_QUEUED keeps a face from entering the queue twice. Water is not queued, because
            // it comes and goes with the land below it.
            if ((g->LandInfoFlag & LAND_QUEUED) || !IsOpaque(g)) continue;
            OrgLandFaceStruct* gr = FaceRecord(g);
            if (!gr) continue;
            g->LandInfoFlag |= LAND_QUEUED;
            last->NextTest = gr;
            last = gr;
        }
    }
    return last;
}

void BeginUpdateLandFaces() {
    OrgLandFaceStruct* head = pFirstViewFace;
    if (!head) {
        Error("No first view face.");
        return;
    }
    // Keep the first record and the rim faces of the last update.
    OrgLandFaceStruct* last = head;
    OrgLandFaceStruct* r = head->NextTest;
    // The next pointer is read first, since keeping or dropping the record may change it.
    while (r) {
        OrgLandFaceStruct* next = r->NextTest;
        if (r->Face->LandInfoFlag & LAND_RIM) {
            last->NextTest = r;
            last = r;
        } else {
            // A dropped face must lose both its mark and its link: the mark so that it can be
            // queued again, the link because the queue ends at a null NextTest.
            r->Face->LandInfoFlag &= ~LAND_QUEUED;
            r->NextTest = nullptr;
        }
        r = next;
    }
    last->NextTest = nullptr;
    if (!(head->Face->LandInfoFlag & LAND_RIM)) head->Face->LandInfoFlag &= ~LAND_QUEUED;

    // UpdateLandFaces appends to the queue while it is being walked, so the loop ends when no face
    // has added another.
    for (r = head;; r = r->NextTest) {
        last = UpdateLandFaces(r, last);
        if (!r->NextTest) break;
        if (r == last) {
            Error("NextTest != NULL.");
            return;
        }
    }
}

void AddAllLandFaces() {
    OrgObjectStruct* To = Pro[gLandView]->Large;
    OrgObjectStruct* From = LandMesh();
    int nFaces = 0;
    for (OrgLandFaceStruct* r = pFirstLandFace; r; r = r->Next) {
        // Tested before the write, so that the lists, which have room for the whole landscape, are
        // not overrun even if a linked list is damaged.
        if (nFaces >= From->nFaces) {
            Error("ToLand->nFaces=%d Pro[gLandScape]->nFaces=%d", nFaces + 1, From->nFaces);
            return;
        }
        To->OrgpFaces[nFaces++] = r->Face;
    }
    To->nFaces = nFaces;
    To->pFaces = To->OrgpFaces;
    int nVertices = 0;
    for (OrgLandVertexStruct* r = pFirstLandVertex; r; r = r->Next) {
        if (nVertices >= From->nVertices) {
            Error("ToLand->nVers=%d Pro[gLandScape]->nVers=%d", nVertices + 1, From->nVertices);
            return;
        }
        To->pVertices[nVertices++] = r->Vertex;
    }
    To->nVertices = nVertices;
}

void RestoreLandFaces() {
    if (gLandScape == -1) return;
    OrgProjectStruct* camera = Pro[0];
    // A rebuild from the camera's own face cannot come out empty; one more pass is
    // all that is ever needed.
    for (int pass = 0; pass < 2; ++pass) {
        // Noted before GetLandFace fills the face in: a camera that had none must get a full
        // update even if it has not moved.
        bool fresh = camera->LandFace == nullptr;
        if (!Pro[gLandView]->Large) {
            Error("Pro[gLandView]->Large == NULL");
            return;
        }
        gViewPosition.RX = camera->Position.RX;
        gViewPosition.RY = camera->Position.RY;
        gViewPosition.RZ = camera->Position.RZ;
        if (gHorizon != -1) AdjustHorizon();
        SqrViewRadius = ViewRadius * ViewRadius;
        BackClipPlane = std::fabs(ViewRadius);
        // Done before the test for movement, so the camera's face stays current even when the
        // visible set is left alone.
        GetLandFace(camera, &gViewPosition);

        float dx = gViewPosition.RX - PrevPosition.RX, dy = gViewPosition.RY - PrevPosition.RY,
              dz = gViewPosition.RZ - PrevPosition.RZ;
        float sqrMoved = dx * dx + dy * dy + dz * dz;
        // 160000 is 400 squared: a move of 300 in X and 200 in Z gives 130000 and leaves the set
        // as it is. Returning here does not touch PrevPosition, so small moves add up until they
        // reach the limit. A changed radius or projection plane forces the update.
        if (!fresh && sqrMoved < 160000.0f && PrevPosition.Inx == 0 && ProjectionPlane == PrevProjectionPlane &&
            ViewRadius == OldViewRadius)
            return;
        OldViewRadius = ViewRadius;
        PrevProjectionPlane = ProjectionPlane;
        PrevPosition.Inx = 0;
        PrevPosition.RY = gViewPosition.RY;
        PrevPosition.RZ = gViewPosition.RZ;
        if (sqrMoved >= 160000.0f) PrevPosition.RX = gViewPosition.RX;

        if (camera->LandFace) {
            if (!pFirstViewFace) {
                OrgObjectStruct* M = LandMesh();
                // The resets wipe the water links and waves, so InitWater must run again before
                // the first face is added.
                ResetLandFaces(M);
                ResetLandVertices(M);
                InitWater(M);
                pFirstViewFace = FaceRecord(camera->LandFace);
                if (!pFirstViewFace) {
                    Error("No first view face.");
                    return;
                }
            }
            BeginUpdateLandFaces();
        } else {
            std::printf("Camera->LandFace NULL before AddAllLandFaces().\n");
        }
        // An empty list after the first pass means that the spread found nothing in view. Clearing
        // both pointers makes the second pass look for the camera's face afresh and rebuild all
        // records.
        if (pFirstLandFace || pass == 1) break;
        camera->LandFace = nullptr;
        pFirstViewFace = nullptr;
    }
    AddAllLandFaces();
}

void InitHorizon(const char* name) {
    int k = GetProject(name, 0);
    if (k < 0) return;
    gHorizon = k;
    OrgProjectStruct* h = Pro[k];
    OrgProjectStruct* camera = Pro[0];
    h->Flag |= PRO_SKY | PRO_FULLBRIGHT | PRO_NOIMPULSE;
    h->Position.RX = camera->Position.RX;
    h->Position.RY = camera->Position.RY;
    h->Position.RZ = camera->Position.RZ;
    for (uint32_t bit : {PRO_MOVES, PRO_ROTATES, PRO_HITOBJECTS, PRO_HITLAND}) {
        h->Flag &= ~bit;
        // As for the landscape, the collision flags are worked out again after each change of
        // Flag.
        SetCollisionFlags(h);
    }
    GetObjects(k);
    h = Pro[k];
    h->InstanceModifier = 10000.0f;
    if (OrgObjectStruct* o = h->Large) {
        for (int f = 0; f < o->nFaces; ++f) {
            OrgFaceStruct* face = o->OrgpFaces[f];
            // Replaces the whole type, so whatever the file set for these faces is gone; they are
            // drawn opaque and white.
            face->Type = FACE_COLORED;
            face->r = face->g = face->b = face->alpha = 255;
        }
    }
}

// The horizon moves with the camera, so it never comes nearer; only its height is offset by
// HorizonPositionY. RestoreLandFaces calls this before its test for movement, so small camera
// moves are followed too.
void AdjustHorizon() {
    OrgProjectStruct* h = Pro[gHorizon];
    OrgProjectStruct* camera = Pro[0];
    h->Position.RX = camera->Position.RX;
    h->Position.RY = camera->Position.RY + HorizonPositionY;
    h->Position.RZ = camera->Position.RZ;
}
