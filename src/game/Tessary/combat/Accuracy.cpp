/*
 * Counts the human player's shots and hits, for an accuracy figure. Shots and hits are reported by
 * separate calls, and both pass the same test of game and shooter before their counter moves.
 */
#include "game/Tessary/combat/Accuracy.h"

#include "engine/3dcode/3Dext.h"
#include "game/Network/MultiPlayer.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Effects.h"

int gAccuracyHit = 0;
int gAccuracyFire = 0;

// With nPlayers at 2 both counters stand still.
bool AccuracyCounts() { return nPlayers < 2; }

void IncAccuracyFire(const OrgPlayerStruct* shooter) {
    if (!AccuracyCounts() || !shooter || (shooter->Flags & PLAYER_AI)) return;
    ++gAccuracyFire;
}

void CheckAccuracy(const OrgProjectStruct* shot, const OrgProjectStruct* target) {
    if (!AccuracyCounts() || !shot || !target) return;
    const OrgPlayerStruct* shooter = shot->Player;
    if (!shooter || (shooter->Flags & PLAYER_AI)) return;
    ExplodeFunctionType f = target->ExplodeFunction;
    if (!f || f == CrushedByVehicle || f == TreeExplodeFunction) return;
    ++gAccuracyHit;
}
