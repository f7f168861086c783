// The AI roster: one AIStruct per computer-driven actor (guards, animals, crewed
// vehicles, guns, ships), all of them in AIList, newest first. The level's AI file
// "LEVEL<n>\AI.DAT" creates them and the spawn records that scripts turn into
// AIs later; the table "aiinfo.dat" tunes them and every actor the factory makes
// ("my_<type name>" rows). Scripts and the other subsystems reach the AIs through
// the operations below; UpdateAIs runs them once per tick.
#pragma once

#include "game/Tessary/combat/Weapon.h"

#include <cstdint>
#include <cstdio>

#include "engine/3dcode/3Dext.h"

struct OrgPlayerStruct;

constexpr int AI_NAME_SIZE = 20;       // a script name has at most 19 characters
constexpr int AI_PATH_POINTS = 27;     // SafePath: 25 points and the end markers
constexpr int AI_MAX_TEMP_ROWS = 256;  // rows of "aiinfo.dat"
constexpr int AI_TEMP_NAME_SIZE = 32;  // a row name has at most 31 characters

// One AI's save record: the record itself, then its route points, the Counter of
// the actor it watches and its actor's team.
constexpr int AI_SAVE_RECORD_SIZE = 1336;
constexpr int AI_SAVE_VERTEX_SIZE = 40;

// Mode bits.
enum : int32_t {
    AI_ATTACK = 1,
    AI_PATROL = 2,
    AI_GUARD = 4,
    AI_FOLLOW = 8,
    AI_SPAWN = 16,  // an AI file record that only makes a spawn record
    AI_ALERTED = 32,
};

// AIStruct Flags bits.
enum : uint8_t {
    AI_ACTIVE = 1,      // near the camera
    AI_WALKER = 2,      // a person or animal whose body stands still while inactive
    AI_PATROLEND = 4,   // the end-of-patrol hook has been sent
};

// Armour classes of an "aiinfo.dat" row (the actor's ArmorType): ARMOR_HEAVY,
// ARMOR_LIGHT, ARMOR_NONE of the weapon table.

// One route point; only the R triple (a world point) is used.
struct RouteStruct {
    VertexStruct Position;
};

// Fields in declaration order; the save record keeps this order.
struct AIStruct {
    OrgPlayerStruct* pPlayer;           // the driven actor; owned when the AI made it
    char ScriptName[AI_NAME_SIZE];      // base name "." extension ("vakt1.3")
    int32_t nRoutes;
    RouteStruct* pRoutes;               // nRoutes points, owned
    float RouteWidth;                   // the AI file's radius field
    int32_t CurrentRoute;               // the route point walked to
    VertexStruct MoveTo;                // R: the point moved to
    VertexStruct TargetTo;              // R: the point aimed at
    VertexStruct SafePath[AI_PATH_POINTS];
    int32_t CurrentPathNode;            // the next point of SafePath
    float AttackRange;                  // never above SeeRadius
    float SeeRadius;
    float HearRadius;
    int32_t Action;
    int32_t DefaultMode;                // the mode fallen back to
    int32_t Mode;                       // AI_ bits
    float Aware;                        // 0..1
    float Morale;
    float AmmoSpeed;                    // muzzle speed for lead aiming
    int32_t PipeIndex;                  // the firing part, by index into the actor's parts
    int32_t PrevHealth;
    OrgPlayerStruct* ClosestPlayer;     // the closest actor of any team, or NULL
    int32_t ClosestCover;               // -1 none
    VertexStruct PipeOffset;            // always (0, 0, 0)
    int32_t ShootTimeEnd;               // tick the burst state flips next
    int32_t MaxShootTimeDelta;          // ticks; above 0 fires in bursts
    int32_t Shooting;
    int32_t EventStart;                 // tick the current action started, -1 none
    int32_t EventLength;
    float LODDistance;
    uint8_t Flags;                      // AI_ACTIVE, AI_WALKER, AI_PATROLEND
    float SqrSeeRadius;
    int32_t DofInverted;
    AIStruct* Next;                     // AIList
};

// A record of the AI file that scripts spawn later; kept until the program ends.
struct SpawnStruct {
    char ScriptName[AI_NAME_SIZE];
    int32_t Mode;       // always patrol
    float RouteWidth;
    int32_t nRoutes;
    RouteStruct* pRoutes;
};

// One row of "aiinfo.dat".
struct TempAIStruct {
    char Name[AI_TEMP_NAME_SIZE];
    uint8_t ArmorType;
    int32_t Health;
    float TimeDelta;  // seconds between bursts
};

extern AIStruct* AIList;
extern SpawnStruct** pSpawns;
extern int nSpawns;
extern int InhibitSpawn;  // 1 while DeleteAIs runs
extern TempAIStruct TempAIParams[AI_MAX_TEMP_ROWS];
extern int nTempAIs;

// ---- Creation and files ----

// One AI and its actor at route point 0, facing point 1 (nRoutes at least 2).
AIStruct* CreateAI(const char* NameAndExt, int Mode, float RouteWidth, int nRoutes, const RouteStruct* pRoutes);
// Reads a level AI file; SpawnAI 1 also keeps its spawn records.
void AddAIFromFile(const char* FileName, int SpawnAI);
// Reads "aiinfo.dat" on the first call of a run.
void PreLoadAITempParameters();
// Applies the row of that name to the actor and, when given, the AI.
void LoadAITempParameters(const char* Name, AIStruct* pAI, OrgPlayerStruct* Player);
void AllocateSpawn(const char* ScriptName, int Mode, float RouteWidth, int nRoutes, const RouteStruct* pRoutes);
// A new array (free it) of the spawn records of that name; NULL and 0 for none.
SpawnStruct** GetSpawnList(const char* name, int* count);

// ---- Operations for scripts ----
// A given project selects the AI of its actor; else the AIs are selected by name.

// A new array (free it) of the selected AIs; with a project it has one entry,
// which may be NULL.
AIStruct** GetAIList(const char* SName, OrgProjectStruct* Project, int* ListLength);
void SpawnAI(const char* name);
// Hands each selected AI's actor over to the free vehicles at the next event check.
void AIToVehicle(const char* SName, OrgProjectStruct* Project);
void DelayedAIToVehicle(void* player);
void SetAIVars(const char* SName, OrgProjectStruct* pProject, int Type, float Value);
void SetAIMoveTo(const char* SName, OrgProjectStruct* Project, float x, float y, float z);
void SetAITargetTo(const char* SName, OrgProjectStruct* Project, float x, float y, float z);
// The AI of the actor whose body is AIProj attacks, unless it does already.
void SetAttackPlayer(int PlayerNr, OrgProjectStruct* AIProj);
void SetAIWalkRoute(OrgProjectStruct* AIProj, int mode, float SeeRadius);
// A guard at (x, y, z) facing +Z.
void AddNewAI(const char* AIName, float x, float y, float z);

// ---- Deletion ----

// The AI whose actor's body has that project index: with its actor, or alone.
// 1 when there was one.
int DeleteRemoveAI(int ProInx, int Delete);
void DeleteAI(int ProInx);
int RemoveAI(int ProInx);
// The AI of that actor record, with the actor; 1 when there was one.
int DeleteActorAI(OrgPlayerStruct* player);
void DeletePlayerPtrAI(void* player);
void DeleteAIs();

// ---- Queries ----

AIStruct* GetPlayerAI(const OrgPlayerStruct* player);
int IsAttackMode(const OrgPlayerStruct* player);
// 1 for no actor, a vehicle without armour, anything else without health or
// without parts. A reference to no live actor is fatal with the caller's code.
int PlayerIsDead(const OrgPlayerStruct* Player, int from);
// The AIs let go of an actor that is being deleted.
void ResetAI(OrgPlayerStruct* AIPlayer, OrgPlayerStruct* DeletedPlayer);
void MoveAIPatrolPoints(int ProInx, float dx, float dy, float dz);
// Binds the named script to the actor's body, dropping the ones it had.
void BindAIScripts(OrgPlayerStruct* player, const char* name);

// ---- Save game ----

void SaveAIPlayerInfo(OrgPlayerStruct* player, FILE* fp);
void LoadAIPlayerInfo(OrgPlayerStruct* player, FILE* fp);

// ---- Per tick ----

void UpdateAIs();

// ---- Perception ----

constexpr int AI_ALERT_SLOTS = 10;
// Actor ClearLof bits: 1 the line of fire is not confirmed clear, 2 the current
// ray met an obstacle.
enum : uint8_t {
    LOF_UNCONFIRMED = 1,
    LOF_BLOCKED = 2,
};
// Awareness lost per tick without a clear line of fire: full awareness fades in 3640 ticks.
constexpr float AWARE_FADE = 0.0002747252747252747f;

// The recent shots: the shooter and where the shot was, in rotation.
extern OrgPlayerStruct* AlertListPlayer[AI_ALERT_SLOTS];
extern VertexStruct AlertListPosition[AI_ALERT_SLOTS];

// A ray record, pooled; its first member is what FreeProject calls.
struct RayStruct {
    EffectFreeFunctionType pFreeEffect;
    RayStruct* Next;
};

// 1 when the actor's line of fire to its target is confirmed clear.
int ClearLof(const AIStruct* ai);
// 1 for a vehicle that an AI drives or somebody sits in.
int IsActiveVehicle(const OrgPlayerStruct* player);

void UpdateAware(AIStruct* ai);
void UpdateEnemyChoice(AIStruct* ai);
// The activation check (every 32 ticks by the body index inside UpdateAware).
void UpdateActivation(AIStruct* ai);
OrgPlayerStruct* FoundInAIAlertList(AIStruct* ai);
void AddToAIAlertList(OrgPlayerStruct* player, const VertexStruct* position);
void ResetAIAlertList();
// A grenade thrown: the active AIs within 600 units attack, alerted.
void AlertAIOfProject(OrgProjectStruct* project);
void LookForObstacles(OrgPlayerStruct* player, int PipeIndex, const VertexStruct* offset, OrgPlayerStruct* target,
                      const VertexStruct* targetPosition);
// A one-tick invisible ray from the firing part to the point; its index.
int CreateRay(OrgPlayerStruct* player, int PipeIndex, const VertexStruct* offset, const VertexStruct* targetPosition,
              ExplodeFunctionType hit);
int SeeObstacle(OrgProjectStruct* ray, OrgProjectStruct* other, float, VertexStruct*, VertexStruct*);
void FreeLof(OrgProjectStruct* ray);
RayStruct* GetFreeRayEffect();
void AddRayToFreeList(RayStruct* ray);
void ScriptSeePlayer(AIStruct* ai);
void ScriptHeardFiring(AIStruct* ai);
// The signed angle between the project's Dof and the direction, in the horizontal plane.
float YawAlignDof(AIStruct* ai, const OrgProjectStruct* project, const VertexStruct* direction);

// ---- Decisions and movement goals ----

// Action bits.
enum : int32_t {
    ACTION_NONE = 1,
    ACTION_MOVE = 2,
    ACTION_GUARD = 4,
    ACTION_SHOOT = 8,
    ACTION_CROUCH = 16,
    ACTION_UNTILCLEAR = 32,    // a move that ends once the line of fire is clear
    ACTION_UNTILBLOCKED = 64,  // a move that ends once it is blocked
};

constexpr int AI_MAX_COVERS = 2000;
extern int pCovers[AI_MAX_COVERS];
extern int CoverMax;

void NewAction(AIStruct* ai);
void SetActionTimer(AIStruct* ai, float seconds);
int ActionTimerExpired(const AIStruct* ai);
int GetAIPath(AIStruct* ai, float ToX, float ToZ);
int CalcCurrentPathNode(AIStruct* ai);
void SetPatrolPosition(AIStruct* ai, int ForceNextRoute, float PartOfNextRoute);
float GetRoutePart(const AIStruct* ai);
void SetGuardPosition(AIStruct* ai);
void MoveIntoFirePosition(AIStruct* ai);
void TakeCover(AIStruct* ai);
void FindClosestCover(AIStruct* ai);
void InitCovers(AIStruct* ai);
int FavorableSituation(AIStruct* ai);
int TargetInRange(AIStruct* ai);
void SetTargetTo(AIStruct* ai, const VertexStruct* ManualCorrection, OrgProjectStruct* Target, float GravityModifier);
void RefineTargetTo(AIStruct* ai, const VertexStruct* TargetSpeed, const VertexStruct* FirstTargetPosition);
void GenerateNewShootTimeEnd(AIStruct* ai, int mode);
void ScriptPatrolEnd(AIStruct* ai);
void DelayedPatrolEnd(void* ai);

// ---- Per-type controllers ----

// Status bits the controllers send.
enum : uint8_t {
    AI_FIRE = 1,
    AI_DODGE = 2,
    AI_CROUCH = 4,  // people; aircraft drop a bomb
};

void UpdateAIRoute(AIStruct* ai);
void GetParameters(AIStruct* ai, const OrgProjectStruct* Project, const VertexStruct* From, const VertexStruct* To,
                   float* Pitch, float* Yaw, float* Distance, float* DotProduct);
void SetAIPlaneParameters(AIStruct* ai);
void SetAIAAGunParameters(AIStruct* ai);
void SetAICarParameters(AIStruct* ai);
void SetAIGuardParameters(AIStruct* ai);
void SetAIZeppelinParameters(AIStruct* ai);

// Tests: no AIs (their actors freed), no spawn records, the table unread.
void ResetAIForTest();
// Tests: the table unread, so the next use reads "aiinfo.dat" again.
void ResetAITempParametersForTest();
