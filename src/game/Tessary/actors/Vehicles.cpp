/*
 * Creates actors by type number and takes them apart again. CreateShip resets the record, runs the
 * builder found in a table by type, then checks that the builder set a type and made a body, since
 * other code takes part 0 as the body. NewVehicle and AddChildCannon reach it through CreatePlayer
 * and then turn, attach or tune the result. DeleteShip removes the joints first and then the
 * projects the actor still owns. The helpers for shadows, engine sound and turning expect an actor
 * that already has its body.
 */
#include "game/Tessary/actors/Vehicles.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "game/Network/Players.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/actors/Boats.h"
#include "game/Tessary/actors/Animals.h"
#include "game/Tessary/actors/Car.h"
#include "game/Tessary/actors/Guard1.h"
#include "game/Tessary/actors/Guns.h"
#include "game/Tessary/actors/People.h"
#include "game/Tessary/actors/Planes.h"
#include "game/Tessary/actors/Red.h"
#include "game/Tessary/actors/Tank.h"
#include "game/Tessary/actors/Train.h"
#include "game/Tessary/combat/VehicleSound.h"
#include "system/Fatal.h"
#include "platform/crt.h"

// The position in this table is the type number, so it has to stay in step with ShipBuilders. The
// names also form the parameter rows read by LoadVehicleTempParameters.
const char* const PlayerTypeNames[NUMBER_OF_PLAYER_TYPES + 1] = {
    "plane",     "car",        "tank",        "heli",        "red",       "officer",   "vakt1",      "VAKT2",
    "TRUCK",     "DOG",        "OLDFOOL",     "STROMB",      "PRIEST",    "MERCEDES",  "WOLF",       "SPIDER",
    "SCIMAN",    "AIBIRD",     "TRAIN",       "TRAILER",     "AAGUN3",    "WOODBOAT",  "GASGUARD",   "PLANEGUN",
    "SUBMARINE", "ZEPPELIN",   "TARGET",      "ACCARRIER",   "BATTLESHIP", "STRAIN",   "TANK2",      "CAR",
    "TRAITOR",   "PRISONER",   "SAILOR",      "SCIENTIST",   "CIVIL",     "GOGGLES",   "ELITEGUARD", "TANK3",
    "PLANE2",    "GGGUN",      "TSAR",        "VAKT3",       "VAKT4",     "MOTORCYCLE", "HYENA",     "TORPBOAT",
    "BUNKERS",   "BUNKERL",    "DRMEYER",     "BATTLESHIPA", "BATTLESHIPG", "ZEPPELINP", "ZEPPEGUN", "NEWCIVIL",
    "SVETLANA",  nullptr,
};

// Types 3 (heli), 15 (SPIDER), 19 (TRAILER) and 37 (GOGGLES) have no builder in
// the game at all; every other type has its builder.
ShipBuilderType ShipBuilders[NUMBER_OF_PLAYER_TYPES] = {
    CreatePlane,     CreateCar2,     CreateTank,      nullptr,      CreateRed,       CreateGuard1,    // 0..5
    CreateGuard1,    CreateGuard1,   CreateTruck,     CreateDog,    CreateOldFool,   CreateStromb,    // 6..11
    CreatePriest,    CreateMercedes, CreateWolf,      nullptr,      CreateScientist, CreateBird,      // 12..17
    CreateTrain,     nullptr,        CreateAAGun,     CreateWoodBoat, CreateGasGuard, CreateAAGun,    // 18..23
    CreateSubmarine, CreateZeppelin, CreateTarget,    CreateAircraftCarrier, CreateBattleship, CreateTrain, // 24..29
    CreateTank2,     CreateCar2,     CreateTraitor,   CreatePrisoner, CreateSailor,  CreateScientist, // 30..35
    CreateCivil,     nullptr,        CreateEguard,    CreateTank3,  CreatePlane2,    CreateGGGun,     // 36..41
    CreateTsar,      CreateGuard1,   CreateGuard1,    CreateMotorcyc, CreateHyena,   CreateTorpedoBoat, // 42..47
    CreateBunker,    CreateBunker,   CreateDrMeyer,   CreateBattleship, CreateBattleship, CreateZeppelin, // 48..53
    CreateZeppelinGun, CreatePrisoner, CreateSvetlana,                                                // 54..56
};

namespace {

// Parked aircraft stand tail down on their landing gear.
constexpr float PLANE_PARK_PITCH = -0.26179934f;
// Both angles are in radians: the one above is -15 degrees, this one about -12.86.
constexpr float PLANE2_PARK_PITCH = -0.22439944f;

// Runs SetCollisionFlags after the change, so the callers here need not do it themselves.
void ClearFlag(OrgProjectStruct* p, uint32_t bit) {
    p->Flag &= ~bit;
    SetCollisionFlags(p);
}

// Goes by the actor's part list and not by the project's Player, so a part handed to another actor
// still counts as long as it is listed.
bool IsPartOf(const OrgPlayerStruct* player, const OrgProjectStruct* p) {
    if (!p) return false;
    for (int i = 0; i < player->nProjects; ++i)
        if (player->pProjects[i] == p->ProInx) return true;
    return false;
}

// The caller must know that the actor has at least one part.
OrgProjectStruct* Body(const OrgPlayerStruct* player) { return Pro[player->pProjects[0]]; }

}  // namespace

const char* GetPlayerTypeString(int Type) {
    if (Type < 0 || Type >= NUMBER_OF_PLAYER_TYPES) return nullptr;  // 57 is the closing null entry
    return PlayerTypeNames[Type];
}

void CreateShip(OrgPlayerStruct* player, int Type, float x, float y, float z) {
    // Type numbers come from peers, save games, scripts and AI files.
    if (Type < 0 || Type >= NUMBER_OF_PLAYER_TYPES) {
        // The return keeps a bad number away from both tables, which are indexed by Type below.
        Error("Type not found in CreateShip %d", Type);
        return;
    }
    // The fixed seed makes builders that draw random numbers start from the same sequence for
    // every actor.
    crt_srand(4711);
    *player = OrgPlayerStruct{};
    // The defaults are written before the builder runs, so that it can replace any of them.
    player->Health = 100;
    player->Armor = 100;
    player->Hand = -1;
    player->Fuel = 1.0f;
    player->FuelConsumption = 0.0001f;
    player->Team = 1;
    // A marker the builder has to overwrite. A type with an empty table entry, such as 3, leaves
    // it in place and is reported after the build.
    player->Type = TYPE_UNBUILT;
    player->LookFor = nullptr;
    player->RespawnPosition.RX = x;
    player->RespawnPosition.RY = y;
    player->RespawnPosition.RZ = z;

    if (ShipBuilderType build = ShipBuilders[Type]) build(player, static_cast<uint8_t>(Type), x, y, z);
    // Comes after the build so that it overrides what the builder set. Types 20 and 23 share
    // CreateAAGun, so the difference between them is made here.
    if (Type == TYPE_PLANEGUN) player->DieFunction = nullptr;  // a plane's gun is never reborn

    if (player->Type == TYPE_UNBUILT) {
        Error("Type not found in CreateShip %s", PlayerTypeNames[Type]);
        return;
    }
    if (player->nProjects < 1) {
        Error("CreateShip %s made no body", PlayerTypeNames[Type]);
        return;
    }
    // Marks an actor's body for the area blast.
    Body(player)->Flag |= PRO_DESTRUCTIBLE;
    // Copied after the build, so it holds the builder's armor and not the default of 100.
    player->OrgArmor = player->Armor;
    SetFireStart(player, 0);
    // These four start at zero whatever the builder left in them.
    player->Pitch = player->Roll = player->Yaw = player->Speed = 0.0f;
}

void DeleteShip(OrgPlayerStruct* player) {
    // Joints go before projects, because the test reads their Mother and Child, which must still
    // be valid projects.
    for (int b = 0; b < BMax;) {
        if (IsPartOf(player, Bum[b]->Mother) || IsPartOf(player, Bum[b]->Child))
            FreeBumper(b);  // the table closes up: test the same index again
        else
            ++b;
    }
    // Parts handed to another actor are kept.
    for (int i = 0; i < player->nProjects; ++i) {
        int k = player->pProjects[i];
        if (k < 0 || k >= PMax) continue;
        // Player tells who owns the part now; the list may still name parts that have moved to
        // another actor.
        if (Pro[k]->Player == player) FreeProject(Pro[k]);
    }
}

void LoadVehicleTempParameters(int Type, OrgPlayerStruct* player) {
    const char* name = GetPlayerTypeString(Type);
    // A type outside the table has no name and is ignored here without an error, unlike in
    // CreateShip.
    if (!name || !player) return;
    // The row "my_<type name>" of aiinfo.dat; without one the builder's values stay.
    char row[AI_TEMP_NAME_SIZE];
    // Type 29, for example, gives "my_STRAIN". A name too long for the buffer would be cut, not
    // overrun it.
    std::snprintf(row, sizeof row, "my_%s", name);
    LoadAITempParameters(row, nullptr, player);
}

OrgPlayerStruct* NewVehicle(int Type, float x, float y, float z, OrgFaceStruct* LandFace) {
    OrgPlayerStruct* v = FetchNextpNotUsedPlayers(nNotUsedPlayers);
    CreatePlayer(v, Type, x, y, z);
    for (int i = 0; i < v->nProjects; ++i) Pro[v->pProjects[i]]->LandFace = LandFace;
    // The gun is attached before the turn below, so it already rides on the body when that is
    // rotated.
    if (Type == TYPE_SUBMARINE) AddChildCannon(v, TYPE_PLANEGUN, 0.0f, -21.0f, 244.0f);

    // The world file's empty marker at exactly this point gives the direction.
    for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed) {
        // The coordinates must be exactly equal. A marker even slightly off is not found, and the
        // vehicle keeps its builder's direction.
        if (p->nTotalVertices == 0 && p->Position.RX == x && p->Position.RY == y && p->Position.RZ == z) {
            VertexStruct direction = p->Dof;
            AlignProject(Body(v), &direction);
            break;
        }
        // An entry that points to itself also ends the list; without this test the loop would
        // never finish.
        if (p->NextEnumed == p) break;
    }
    if (!(Body(v)->Flag & PRO_BODY)) DisableVehicle(v);
    return v;
}

OrgPlayerStruct* AddChildCannon(OrgPlayerStruct* mother, int Type, float dx, float dy, float dz) {
    // The offset is added along the world axes and is not turned with the mother. It therefore
    // fits while the mother still has her builder's direction, which is why callers add guns
    // before they align her.
    VertexStruct at = WorldPosition(Body(mother));
    OrgPlayerStruct* gun = FetchNextpNotUsedPlayers(nNotUsedPlayers);
    CreatePlayer(gun, Type, at.RX + dx, at.RY + dy, at.RZ + dz);
    LoadVehicleTempParameters(Type, gun);
    AttachPlayers(mother, gun);
    return gun;
}

void AlignProject(OrgProjectStruct* project, const VertexStruct* Direction) {
    const VertexStruct& d = project->Dof;
    // For unit vectors the dot product is the cosine of the angle between them. Rounding can push
    // it just past 1, where acos would return NaN, so it is clamped first.
    float c = d.RX * Direction->RX + d.RY * Direction->RY + d.RZ * Direction->RZ;
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    float angle = std::acos(c);
    // acos gives only 0 to pi, so the side comes from the cross product. Facing (0, 0, 1) and
    // wanting (1, 0, 0) gives 1 * 1 - 0 = 1, so the angle becomes minus a quarter turn.
    if (d.RZ * Direction->RX - d.RX * Direction->RZ > 0.0f) angle = -angle;

    // Jointed parts (wheels, wagons) turn with the body while hung on it; exactly
    // those are taken off again afterwards.
    OrgPlayerStruct* owner = project->Player;
    std::vector<OrgProjectStruct*> attached;
    if (owner) {
        for (int b = 0; b < BMax; ++b) {
            BumperStruct* joint = Bum[b];
            // Only parts jointed directly to this project are hung on it. A part that already has
            // a mother is passed over, so one with two joints is not added twice and real children
            // are not taken off later.
            if (joint->Mother != project || joint->Child->Mother) continue;
            AddChildToProject(project, joint->Child);
            attached.push_back(joint->Child);
        }
    }
    VertexStruct up = project->Up;
    RotateProject(project, nullptr, &up, angle);
    if (owner && (owner->Type == TYPE_PLANE || owner->Type == TYPE_PLANE2)) {
        // Right is read after the turn about Up, so the parking pitch is about the new sideways
        // axis.
        VertexStruct right = project->Right;
        RotateProject(project, nullptr, &right, owner->Type == TYPE_PLANE ? PLANE_PARK_PITCH : PLANE2_PARK_PITCH);
    }
    for (OrgProjectStruct* child : attached)
        if (child->Mother == project) RemoveChildFromProject(project, child);
}

int CreateShadowForProject(const char* ObjectName, int ProjectIndex) {
    int k = GetProject(ObjectName, 1);
    if (k < 0) return -1;
    OrgProjectStruct* shadow = Pro[k];
    OrgProjectStruct* owner = Pro[ProjectIndex];
    owner->ShadowProject = shadow;
    // Only the position is copied, not the direction. The flags cleared below take the shadow out
    // of movement and collisions.
    shadow->Position.RX = owner->Position.RX;
    shadow->Position.RY = owner->Position.RY;
    shadow->Position.RZ = owner->Position.RZ;
    shadow->Flag |= PRO_FULLBRIGHT;
    ClearFlag(shadow, PRO_MOVES);
    ClearFlag(shadow, PRO_ROTATES);
    ClearFlag(shadow, PRO_HITOBJECTS);
    ClearFlag(shadow, PRO_HITLAND);
    return k;
}

void CreateShadow(const char* ObjectName, OrgPlayerStruct* player) {
    int k = CreateShadowForProject(ObjectName, player->pProjects[0]);
    // Listing the shadow as a part of the actor lets DeleteShip free it together with the rest.
    if (k >= 0) AddProjectToPlayer(player, k);
}

void StartEngine(OrgPlayerStruct* player) {
    // Actors that are no vehicles are ignored, so CreateAI can call this for people and animals
    // too.
    if (!(player->Flags & PLAYER_VEHICLE) || player->nProjects < 1) return;
    SndStartEngine(Body(player));
}

void EndEngine(OrgPlayerStruct* player) {
    // The standing train is left out, so its engine sound is not stopped through here.
    if (player->Type == TYPE_STRAIN || player->nProjects < 1) return;
    SndStopEngine(Body(player));
}

void CreateTarget(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z) {
    player->Type = Type;
    // The target still needs a project, because CreateShip reports an actor without a body as an
    // error. Without gravity and with these flags cleared it neither moves, collides nor shows.
    int k = GetProject("siren", 1);
    if (k < 0) return;
    AddProjectToPlayer(player, k);
    OrgProjectStruct* p = Pro[k];
    p->GravityModifier = 0.0f;
    PlaceProject(p, x, y, z);
    ClearFlag(p, PRO_MOVES);
    ClearFlag(p, PRO_ROTATES);
    ClearFlag(p, PRO_HITLAND);
    ClearFlag(p, PRO_HITOBJECTS);
    ClearFlag(p, PRO_VISIBLE);
    player->RadarTarget = -1;
}
