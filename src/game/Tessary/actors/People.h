// The people besides the soldiers: civilians, the old fool, the priest,
// prisoners, Svetlana, Dr Meyer, scientists, the elite guard with his sword, the
// gas guard, the sailor, Stromb, the tsar and the traitor on skis. Each kind has
// its builder, animation list, state table and (for most) its own controller;
// all share the soldiers' hit handler, forced states and firing.
#pragma once

#include <cstdint>

struct OrgPlayerStruct;
struct StateInfoStruct;
struct LoadAnmInfoStruct;

enum : int {
    PERSON_BODY = 0,
    PERSON_MESH = 1,    // also the hand
    PERSON_WEAPON = 2,  // kinds with a weapon
};

void CreateCivil(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateOldFool(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreatePriest(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreatePrisoner(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateSvetlana(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateDrMeyer(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateScientist(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateEguard(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateGasGuard(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateSailor(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateStromb(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateTsar(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateTraitor(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);

void ControlCivil(OrgPlayerStruct* player);
void ControlSvetlana(OrgPlayerStruct* player);
void ControlDrMeyer(OrgPlayerStruct* player);
void ControlScientist(OrgPlayerStruct* player);
void ControlEguard(OrgPlayerStruct* player);
void ControlGasGuard(OrgPlayerStruct* player);
void ControlSailor(OrgPlayerStruct* player);
void ControlStromb(OrgPlayerStruct* player);
void ControlTsar(OrgPlayerStruct* player);
void ControlTraitor(OrgPlayerStruct* player);
// The gas guard's shot, called at the third tick of its firing row.
void GasGuardFireWeapon(OrgPlayerStruct* player);

// The kinds, for checks over all of them: the state table, the animation list
// with its length and the animation file of each.
struct PersonKindInfo {
    const char* name;
    StateInfoStruct* states;
    const LoadAnmInfoStruct* animations;
    int nAnimations;
    const char* file;
};
constexpr int PERSON_KINDS = 13;
extern const PersonKindInfo PersonKinds[PERSON_KINDS];
