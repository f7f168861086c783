// The actor record: one player, person, animal or machine of the game, and the
// projects that make it up; the actor factory that fills it by type number, its
// teardown, and the vehicle helpers around it (markers, guns riding on actors,
// turning towards a direction, shadows, the engine sound).
#pragma once

#include <cstdint>

#include "engine/3dcode/Actor.h"

// The type names by type number, ended by a null entry. The world file's type
// lookup takes the first prefix match, so the order matters.
extern const char* const PlayerTypeNames[NUMBER_OF_PLAYER_TYPES + 1];

// A builder fills a zeroed record for its type: sets Type, adds the body first,
// gives it its hit handler, places it, and sets the controller and the values
// that differ from the defaults.
using ShipBuilderType = void (*)(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);

// The builder of each type; the actor modules fill their entries, an empty entry
// makes creating the type fatal.
extern ShipBuilderType ShipBuilders[NUMBER_OF_PLAYER_TYPES];

// Fills the record for the type (CreatePlayer is the only caller).
void CreateShip(OrgPlayerStruct* player, int Type, float x, float y, float z);
// Frees the actor's joints and the parts it still owns.
void DeleteShip(OrgPlayerStruct* player);
// The type's name; NULL outside 0..56.
const char* GetPlayerTypeString(int Type);
// The aiinfo row "my_<type name>" applied to the actor.
void LoadVehicleTempParameters(int Type, OrgPlayerStruct* player);

// A parked vehicle in the table of actors nobody controls, turned like the empty
// marker at exactly its position.
OrgPlayerStruct* NewVehicle(int Type, float x, float y, float z, OrgFaceStruct* LandFace);
// A gun actor at the mother's body plus (dx, dy, dz), riding on the mother.
OrgPlayerStruct* AddChildCannon(OrgPlayerStruct* mother, int Type, float dx, float dy, float dz);
// Turns the project about its Up so that its Dof points along the horizontal unit
// vector in Direction's R; an actor's jointed parts turn with it.
void AlignProject(OrgProjectStruct* project, const VertexStruct* Direction);

// A shadow project of the named entry for the project; returns its index.
int CreateShadowForProject(const char* ObjectName, int ProjectIndex);
// The same for the actor's body, the shadow joining the actor's parts.
void CreateShadow(const char* ObjectName, OrgPlayerStruct* player);

// The engine sound of a vehicle, on and off.
void StartEngine(OrgPlayerStruct* player);
void EndEngine(OrgPlayerStruct* player);

// Type 26: an invisible point that stays where it was put.
void CreateTarget(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
