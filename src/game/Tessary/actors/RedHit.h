// The player's damage: the hit handler of its body, team play and the kill
// score, and the one place where its health and body armour change.
#pragma once

struct OrgPlayerStruct;
struct OrgProjectStruct;
struct VertexStruct;

// A collision or a direct damage call on the body (see the hit-handler contract
// in engine/3dcode/Collide.h); 0 when the collision response is to be ignored.
int RedHit(OrgProjectStruct* Project, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
           VertexStruct* HitNormal);
// Applies the damage unless team play forbids it, and scores a kill.
void CheckOkToHurtRed(OrgPlayerStruct* player, OrgProjectStruct* Other, int Damage);
// Positive values heal (up to 100), negative ones damage through the armour.
void ChangePtrPlayerHealth(OrgPlayerStruct* player, int Value);
void ChangePlayerHealth(int PlayerNr, int Value);

// Tests: the hit-sound counter and the ray's lookup as at start.
void ResetRedHitForTest();
