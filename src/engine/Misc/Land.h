// The landscape: one library entry of land faces with water faces lying over
// them, its edge adjacency, the links from land to water (cached per level), the
// waves, the face under a point and the heights; the visible part of it around
// the camera and the horizon; land collision and shadows.
#pragma once

#include <cstdint>

#include "engine/3dcode/3Dext.h"

// One edge of the landscape: an edge of 1 face is a border, of 2 faces joins
// neighbours, of 3 faces is a water line (two land faces and a water face).
struct InternalEdgeStruct {
    VertexStruct* SP;
    VertexStruct* EP;
    OrgFaceStruct* pFaces[3];  // in face order
    uint8_t nFaces;
};

// One record per landscape face, indexed by the face's Inx.
struct OrgLandFaceStruct {
    OrgFaceStruct* Face;
    OrgFaceStruct* Water;         // the water face lying over it, or NULL
    OrgLandFaceStruct* Prev;      // visible face list
    OrgLandFaceStruct* Next;
    OrgLandFaceStruct* NextTest;  // test chain of the visible-set update
    int nUsing;                   // a water face: visible land faces that bring it into the view
};

// One record per landscape vertex, indexed by the vertex's Inx.
struct OrgLandVertexStruct {
    VertexStruct* Vertex;
    OrgLandVertexStruct* Prev;  // visible vertex list
    OrgLandVertexStruct* Next;
    uint8_t Wave;               // 1: moves with the waves
    int nUsing;                 // visible faces using the vertex
};

// Extra start faces of the face search.
struct CheckListStruct {
    int CheckInx;
    CheckListStruct* Next;
};

// Face LandInfoFlag bits.
enum : uint8_t {
    LAND_INVIEW = 0x01,    // touches the view disc
    LAND_RIM = 0x02,       // the circle of the view disc passes through it
    LAND_QUEUED = 0x04,    // in the test chain
    LAND_CHECKED = 0x08,   // tested against the current project
    LAND_INDISC = 0x10,    // within the current project's disc
};

constexpr int WATER_CACHE_VERSION = 3;
constexpr int MAX_LAND_TO_CHECK = 256;
constexpr int LAND_WALK_DEPTH = 256;
constexpr int MAX_LAND_CHECKED = 256;

// The number of the level being played (-1 before the first): its folder
// "level<n>" holds the water-link cache.
extern int RunningLevel;
extern int gLandScape;   // the full landscape (heights, collision); -1 while none is set
extern int gLandView;    // its visible copy
extern int gHorizon;
extern int gWaterBottom;
extern float ViewRadius, MinViewRadius;
extern float SqrViewRadius;
extern float WaveAmplitude;
extern float sineWaveTimesAmp[256];
extern float sineWaveTempAmp;
extern float HorizonPositionY;

extern OrgLandFaceStruct* pLandFaces;
extern int nLandFaceRecords;
extern OrgLandVertexStruct* pLandVertices;
extern int nLandVertexRecords;
extern InternalEdgeStruct* pInternalEdges;
extern int nInternalEdges;
extern uint8_t* InternalnFaceEdges;
extern InternalEdgeStruct*** pInternalFaceEdges;
extern CheckListStruct* CheckList;
extern VertexStruct gLastIntersection;
extern OrgFaceStruct* pLandToCheckFaces[MAX_LAND_TO_CHECK];
extern int nLandToCheckFaces;

// The visible set.
extern OrgLandFaceStruct* pFirstLandFace;
extern OrgLandVertexStruct* pFirstLandVertex;
extern OrgLandFaceStruct* pFirstViewFace;
extern VertexStruct gViewPosition;

// Land collision.
extern OrgFaceStruct* pLandCheckedFaces[MAX_LAND_CHECKED];
extern int nLandCheckedFaces;

// Set-up, once per level, when the level script names the landscape.
void InitLandFaces(const char* DataFile, const char* HorizonFile, float InitViewRadius, float NewHorizonPosY);
void InitLandEdges(int projectIndex);
void InitWater(OrgObjectStruct* landscape);
int CheckIfWaterFace(const OrgFaceStruct* face);
void SetDepthAmplitude(float depth, float amplitude);
float SetViewRadius(float radius);
void AddCheckFace(int faceIndex);

// The wave offset in Y of a waving vertex at X at the current tick.
float WaveHeight(float x);

// The face under a point.
void GetLandFace(OrgProjectStruct* project, VertexStruct* worldPosition);
OrgFaceStruct* SeekFaceRXZ(OrgFaceStruct* face, VertexStruct* target, InternalEdgeStruct* LastEdge, int* ValidFace,
                           int Count);
int VertexInsideFaceRXZ(const OrgFaceStruct* face, const VertexStruct* point);
int FaceIntersectDiscRXZ(const OrgFaceStruct* face, const VertexStruct* centre, float SqrRadius);
void EdgeInsideDiscRXZ(const VertexStruct* centre, const VertexStruct* start, float SqrRadius, const VertexStruct* end,
                       uint8_t* Intersection, float* SqrSignedDistance);
float EdgeIntersectEdgeRXZ(const VertexStruct* start1, const VertexStruct* end1, const VertexStruct* start2,
                           const VertexStruct* end2);

// Heights (Y grows downwards: a smaller height is higher up). The normal goes to
// the out vector's R triple (P triple for HeightP).
float LandFaceHeightR(const OrgFaceStruct* face, const VertexStruct* point, VertexStruct* normal);
float LandHeightR(const OrgFaceStruct* face, const VertexStruct* point, VertexStruct* normal);
float WaterHeightR(const OrgFaceStruct* face, const VertexStruct* point, VertexStruct* normal);
float HeightP(const OrgFaceStruct* face, const VertexStruct* point, VertexStruct* normal);
void AlignToLand(OrgProjectStruct* project, float Distance);
void PrintFaceVers(const OrgFaceStruct* face);

// The visible set, once per frame.
void RestoreLandFaces();
void ResetLandScape();
// Tests: no landscape, water or horizon, the view's memory and radius as at the start.
void ResetLandForTest();
void ResetLandFaces(OrgObjectStruct* landscape);
void ResetLandVertices(OrgObjectStruct* landscape);
void AddLandFace(OrgLandFaceStruct* record);
void RemoveLandFace(OrgLandFaceStruct* record);
void AddLandVertex(OrgLandVertexStruct* record);
void RemoveLandVertex(OrgLandVertexStruct* record);
OrgLandFaceStruct* UpdateLandFaces(OrgLandFaceStruct* record, OrgLandFaceStruct* last);
void BeginUpdateLandFaces();
void AddAllLandFaces();
void InitHorizon(const char* name);
void AdjustHorizon();

// Land collision and shadows, once per tick.
void DetectLandCollisions();
int DetectLandCollision(OrgProjectStruct* land, OrgFaceStruct* face, OrgProjectStruct* project);
void CheckLandFace(OrgProjectStruct* land, OrgFaceStruct* face, OrgProjectStruct* project, float SqrRadius,
                   uint8_t InsistOnCheckFace);
void PlaceShadow(OrgProjectStruct* project);
int CheckFaceForShadow(OrgProjectStruct* project, OrgFaceStruct* face, VertexStruct* start, VertexStruct* end,
                       VertexStruct* normal, float* height);
