// Collision detection between projects: once per tick every collidable project's
// collision mesh is brought into world space and filed into a coarse grid of cells
// by the box it swept during the tick; every pair that shares a cell and may
// collide is tested once, face against vertex path, and each contact asks the hit
// handlers and leaves corrections for the next integration step.
//
// The hit handler (ExplodeFunction): int f(project, other, SqrHitSpeed, HitLocation,
// HitNormal). For a contact it runs at most once per project for each tested pair
// (and each land test), for the first contact found: SqrHitSpeed is the squared
// closing speed along the normal at the contact point, HitLocation's P triple the
// contact point relative to the hit project's top mother, HitNormal the contact
// normal in both triples. Its answer is stored in ExplodeFunctionValue: 0 means the
// contact needs no response for this project, anything else lets the response run;
// a project without a handler answers 1. Damage sources outside collision detection
// call the handler directly, with a damage amount in place of the squared speed.
#pragma once

#include <cstdint>

#include "engine/3dcode/3Dext.h"

// CollisionFlag bits, recomputed from a project's Flag, EventStart, Type and Detect.
enum : uint8_t {
    COLL_LIFETIME = 0x01,  // a project with a limited life
    COLL_NOLAND = 0x02,    // no land collision
    COLL_NOOBJECTS = 0x04, // does not hit other projects
    COLL_MOVING = 0x08,    // moves or rotates
    COLL_NONE = 0x10,      // no detection at all
    COLL_SHOT = 0x20,
};

// ExplodeFunctionValue before the hit handler has answered for the current pair.
constexpr int8_t EXPLODE_NOT_ASKED = static_cast<int8_t>(255);

// The cell grid: 16 x 16 cells of 1024 units, repeating every 16384 units in X and Z.
constexpr int BUCKET_CELLS = 16;
constexpr int BUCKET_SHIFT = 10;
constexpr int BUCKET_BLOCK = 4096;

struct BucketStruct {
    OrgProjectStruct* Project;
    BucketStruct* Next;
    BucketStruct* Last;  // in the first node of a chain: the chain's last node
};

extern BucketStruct* BucketMoving[BUCKET_CELLS][BUCKET_CELLS];     // [x][z]
extern BucketStruct* BucketNotMoving[BUCKET_CELLS][BUCKET_CELLS];
extern BucketStruct* FreeBuckets;

// One bit per unordered pair of project indices, set when the pair was tested this
// tick: row = the lower index, column = the higher.
extern uint32_t* Matrix;
extern int maxMatrix;
// The words of Matrix set this tick.
extern uint32_t* PairList;
extern int maxPairs;
extern int nPairs;

// Recomputes CollisionFlag, then files the project in or out of the in-use list.
void SetCollisionFlags(OrgProjectStruct* project);

// Broad phase.
void ProjectPositionToDetectSpace(OrgProjectStruct* project);
void ProjectToDetectSpace(OrgProjectStruct* project);
void ResetMatrix();
void AddToBucketMoving(int x, int z, OrgProjectStruct* project);
void AddToBucketNotMoving(int x, int z, OrgProjectStruct* project);
void AddToRangeOfBuckets(int MinX, int MaxX, int MinZ, int MaxZ, OrgProjectStruct* project);
// The per-tick rebuild of the grid and the contact state, before DetectCollisions.
void ResetCollisions();
void DetectObjectCollisions();
// Above this many pairs in the cells, the pairs that may meet are found through
// a finer grid beside them (same pairs, same order, same results).
extern int64_t CollisionFineGridAbove;
// Declares a hit handler that changes no project (no place, speed, box, mother or
// flag of any project: it only notes the contact elsewhere). After it the pass
// goes on without looking at the boxes again, as it must after any other handler.
// Declaring one twice is harmless; a handful at most.
void DeclareQuietHitHandler(ExplodeFunctionType handler);
// The detection pass of a tick: pairs, land, then the position corrections.
void DetectCollisions();

// Narrow phase. The triples used are the P triples (world positions after the broad phase).
int DetectCollision(OrgProjectStruct* Project1, OrgProjectStruct* Project2);
// Faces of Project1 against the vertex paths of Project2.
void CheckProject(OrgProjectStruct* Project1, OrgProjectStruct* Project2);
// 1 when the segment from start to end enters the face from outside; the
// intersection into its P triple, the depth of end past the face plane into *depth.
uint8_t IntersectFaceAndEdge(const OrgFaceStruct* face, const VertexStruct* normal, const VertexStruct* start,
                             const VertexStruct* end, VertexStruct* intersection, float* depth);
// 1 when the path from start to end met the face of P1, asked the hit handlers and
// gave both sides their response.
uint8_t ImpulseFromFaceOnEdge(OrgProjectStruct* P1, const OrgFaceStruct* face, VertexStruct* normal,
                              OrgProjectStruct* P2, const VertexStruct* start, const VertexStruct* end);
// One side of a contact: the hit handler of the part that was hit, its "touched"
// hook, and the response of the top body that takes it.
void Impulse(OrgProjectStruct* ImpulseOnProject, OrgProjectStruct* HitOnProject, OrgProjectStruct* ImpulseFromProject,
             OrgProjectStruct* HitFromProject, const VertexStruct* HitSpeed, VertexStruct* HitNormal,
             VertexStruct* HitLocalPosition, float PassedBy);

// Of the landscape: its project index (-1 when there is none) and its pass of a tick.
extern int gLandScape;
void DetectLandCollisions();
// How far down (Y) the collision pass may push a project that hits land when
// its push is (dX, dY, dZ): never so far that its centre reaches the land under
// it; it then stops LAND_PUSH_MARGIN above the land, or stays where it is.
constexpr float LAND_PUSH_MARGIN = 1.0f;
float LandLimitedDrop(OrgProjectStruct* project, float dX, float dY, float dZ);
