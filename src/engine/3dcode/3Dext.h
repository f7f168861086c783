// The records of the 3D engine: vertices, faces, meshes (objects) and placed
// instances (projects), and the global tables that hold them.
//
// Records are carved from the chunk arena and never move once made. The tables
// are growable arrays of record pointers and may move when they grow: keep record
// pointers or table indices, never the address of a table slot.
#pragma once

#include <cstdint>

struct OrgProjectStruct;
struct OrgPlayerStruct;
struct AnimationStruct;
struct ScriptInstanceStruct;

// A vertex, and the general 3-vector of the engine. The world's Y axis points down.
// For physics vectors R is the linear part and P the angular part.
struct VertexStruct {
    int Inx;              // index within its vertex block (0 for the block's first vertex)
    float RX, RY, RZ;     // model coordinates, or a position in the world / relative to the mother
    float PX, PY, PZ;     // camera-space coordinates, or a working triple
    float SX, SY;         // screen position
    uint8_t R, G, B;      // vertex colour
};

struct ShortVertexStruct {
    float X, Y, Z;
};

struct ColorStruct {
    uint8_t R, G, B;
};

struct TexCoord {
    float u, v;
};

// Face Type bits.
enum : uint16_t {
    FACE_TWOSIDED = 0x1,
    FACE_COLORED = 0x4,        // drawn in its face colour
    FACE_DRAWN = 0x8,          // drawn this frame
    FACE_LIFEFADE = 0x40,      // opacity follows the project's remaining lifetime
    FACE_CLIPPED = 0x80,       // clipped copy of a face
    FACE_BACKSIDE = 0x100,     // two-sided face seen from behind
    FACE_VERTEXCOLOR = 0x200,  // drawn with vertex colours
    FACE_HIDDEN = 0x400,       // never drawn
    FACE_ADDITIVE = 0x800,
    FACE_COLORKEY = 0x1000,    // colour-keyed texture, drawn in a later pass
    FACE_DETAILMASK = 0xE000,  // detail-texture slot, value Type >> 13
};

// A polygon.
struct OrgFaceStruct {
    int Inx;                    // index within its face block
    VertexStruct** pVertices;   // nVertices vertex pointers, in drawing order
    void* texturePtr;           // renderer texture handle; NULL = untextured
    TexCoord* TexCoords;        // one pair per vertex
    uint16_t Type;
    int8_t TrueShade;           // signed shade, 31 = full light
    uint8_t LandInfoFlag;
    uint8_t nVertices;
    uint8_t r, g, b;
    uint8_t alpha;              // 255 = opaque
};

// Mesh kinds of an object-library entry.
enum : uint8_t {
    OBJECT_LARGE = 0,
    OBJECT_MEDIUM = 1,
    OBJECT_SMALL = 2,
    OBJECT_DETECT = 3,
};

// A mesh.
struct OrgObjectStruct {
    int ObjInx;                          // its own index in Obj
    int FirstVerInx;                     // first vertex of the vertex block it lies in
    int nVertices;
    VertexStruct** pVertices;            // the vertices it uses, in block order
    ShortVertexStruct* NormalVertices;   // one unit normal per entry of pVertices, or NULL
    int FirstFacInx;
    int nFaces;
    OrgFaceStruct** pFaces;              // may point at clipped copies during a frame
    OrgFaceStruct** OrgpFaces;           // the mesh's own face array
    int DataIndex;                       // object-library entry
    OrgProjectStruct* Project;           // user; NULL = free in the pool
    OrgObjectStruct* NextAvailable;      // always NULL
    uint8_t ObjectType;                  // OBJECT_LARGE .. OBJECT_DETECT
};

// Project Flag bits.
enum : uint32_t {
    PRO_INUSE = 0x1,
    PRO_VISIBLE = 0x2,
    PRO_MOVES = 0x4,
    PRO_ROTATES = 0x8,
    PRO_NOIMPULSE = 0x10,
    PRO_HITOBJECTS = 0x20,
    PRO_HITLAND = 0x40,
    PRO_CAMERADOF = 0x100,
    PRO_CAMERARIGHT = 0x200,
    PRO_TRANSLATEONLY = 0x400,
    PRO_INSIDEONLY = 0x1000,
    PRO_HIDDENINSIDE = 0x2000,
    PRO_KEEPOBJECTS = 0x4000,
    PRO_PLACED = 0x8000,
    PRO_LIGHT = 0x10000,
    PRO_WORLDITEM = 0x20000,
    PRO_LENSFLARE = 0x40000,
    PRO_FLAREANGLE = 0x80000,
    PRO_FULLBRIGHT = 0x100000,
    PRO_DESTRUCTIBLE = 0x200000,
    PRO_SKY = 0x400000,
    PRO_FLICKER = 0x800000,
    PRO_ONESHOT = 0x1000000,
    PRO_BODY = 0x2000000,
    PRO_ANIMPOSONLY = 0x4000000,
    PRO_CAMERALOCKED = 0x8000000,
};

// Drawn, moves, rotates, collides with projects and land, placed.
constexpr uint32_t PRO_DEFAULTFLAG = 0x806E;

// Hit handler: (project, other project, squared speed or damage, location, normal);
// 0 suppresses this project's collision response.
using ExplodeFunctionType = int (*)(OrgProjectStruct* project, OrgProjectStruct* other, float sqrSpeed,
                                    VertexStruct* location, VertexStruct* normal);
// Per-tick update of a project.
using UpdateFunctionType = void (*)(OrgProjectStruct* project);
// The first member of every effect record hung on pEffect.
using EffectFreeFunctionType = void (*)(OrgProjectStruct* project);

// The vehicles' gearbox has four gears, 0 to 3.
constexpr int LAST_GEAR = 3;

// A placed instance of an object-library entry. The comments give the value
// RestoreProject resets a field to, where it resets it.
struct OrgProjectStruct {
    int ProInx;                                  // own index in Pro
    OrgObjectStruct* Large;                      // lent detail meshes
    OrgObjectStruct* Medium;
    OrgObjectStruct* Small;
    OrgObjectStruct* Detect;                     // owned collision mesh
    OrgObjectStruct* Current;                    // the detail mesh drawn this frame
    ColorStruct* PreLitIntensities;              // per vertex Inx of the detail block; zeroed
    uint16_t nTotalVertices;                     // size of the detail vertex block
    VertexStruct Dof, Up, Right;                 // R = (0,0,1), (0,1,0), (1,0,0)
    VertexStruct EngineDof;                      // R = 0
    float DeltaRollAngle, DeltaYawAngle, DeltaPitchAngle;  // 0
    VertexStruct Position;                       // R and P = 0
    VertexStruct DetectPosition;                 // R and P = 0
    VertexStruct Speed, Acceleration;            // R and P = 0
    float nCollisions;                           // 0
    uint8_t PresentGrip, PermanentGrip;          // 0, 1
    VertexStruct Force, PosAdjust, SpeedAdjust, CollisionNormal, CollisionNormalSpeed;  // 0
    uint8_t ActiveGear;                          // 0, at most LAST_GEAR
    float GearRatio[5];
    float PartOfPower, MaximumPower;             // 0, 100
    float PartOfTurning, MaximumTurning;         // 0, 1
    float DragInDof, DragNotDof, DragRotate;     // 0.0005, 0.0025, 0.01
    float Mass, Inertia, Elasticity;             // 1, 1, 0
    float InstanceModifier, GravityModifier;     // 1, 1
    float OrgRadiusR;
    float RadiusR;                               // OrgRadiusR
    ShortVertexStruct DetectMin, DetectMax;      // 0
    int8_t DetectRotated;                        // 0
    uint8_t Clip;                                // 1
    uint32_t Flag;                               // PRO_DEFAULTFLAG
    uint32_t OrgFlag;                            // Flag saved while attached to another player
    uint8_t CollisionFlag;                       // 0
    uint8_t Type;                                // 0; bit 0x1: a shot
    union {
        uint8_t WeaponType;                      // 0
        uint8_t AmmoType;
    };
    int8_t ExplodeFunctionValue;
    int DataIndex;                               // -1 = empty project
    OrgProjectStruct* ShadowProject;             // NULL
    int CastShadowIndex;
    OrgFaceStruct* ObjectFace;                   // NULL
    OrgFaceStruct* LandFace;                     // NULL
    int EventStart, EventLength;                 // -1, -1
    int LastTrace;                               // -1
    float SqrCameraDistance;                     // -1
    uint8_t nChilds;                             // 0
    uint8_t nAllocatedChilds;
    OrgProjectStruct** pChilds;
    union {
        OrgProjectStruct* Mother;                // NULL
        int MotherInx;                           // in a save game
    };
    OrgPlayerStruct* Player;                     // NULL
    int16_t Health;                              // 0
    uint8_t nAnimations;                         // 0
    int* pAnimations;                            // indices into Ani, heap; freed, NULL
    uint32_t EffectFlag;
    void* pEffect;                               // NULL; first member an EffectFreeFunctionType
    ColorStruct LightColor;
    float LightRadius;
    int AnimationStart;
    ExplodeFunctionType ExplodeFunction;
    UpdateFunctionType UpdateFunction;           // NULL
    int PlainScriptNotFound;
    ScriptInstanceStruct* pScriptInstance;
    void* AnimationPart;                         // NULL
    int EndPacketExplosion;                      // 0
    int16_t HitDamage;                           // 0
    OrgProjectStruct* NextEnumed;                // in-use list; both point to itself outside it
    OrgProjectStruct* PrevEnumed;
    OrgProjectStruct* NextAvailable;             // NULL
    OrgProjectStruct* Next;                      // per-frame draw list; NULL
    OrgProjectStruct* Prev;                      // NULL
    uint8_t Vacant;                              // 1: a slot of the table not yet given out
    uint8_t Cosmetic;                            // 1: an effect only this machine shows
};

// The global tables.
extern OrgProjectStruct** Pro;
extern int PMax;
extern OrgObjectStruct** Obj;
extern int OMax;
extern VertexStruct** Ver;
extern int VMax;
extern OrgFaceStruct** Fac;
extern int FMax;
extern AnimationStruct** Ani;
extern int AMax;

// Head of the in-use list, newest first.
extern OrgProjectStruct* FirstEnumerated;

// The tick counter: one step per simulation tick, 36.4 ticks per second. The tick
// loop advances it; timed effects, lights and collisions read it.
extern int gPacketCounter;

// Collision responses counted in the current tick; zeroed before each collision pass
// and compared between the machines of a match.
extern int DorvCounter;

// The human players, by player number (nPlayers entries), and this machine's
// number (-1 until the lobby has told it). The lobby link fills them.
extern OrgPlayerStruct** pPlayers;
extern int nPlayers;
extern int localPlayer;
// This machine's human player, or null while it has none.
inline OrgPlayerStruct* LocalPlayer() {
    return pPlayers && localPlayer >= 0 && localPlayer < nPlayers ? pPlayers[localPlayer] : nullptr;
}
