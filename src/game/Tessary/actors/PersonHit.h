// What the hit handlers and forced states of the player, the other people and the
// animals share: the damage of a contact, the run-over and head-shot rules, where
// a hit lands and the death it leads to, the blood at the hit, a body that bursts
// or fades, and the pause between two hit reactions. Each handler keeps its own
// order of these steps (the player's, CharacterHit's and AnimalHit's differ).
#pragma once

#include <cstdint>

#include "engine/3dcode/3Dext.h"

struct OrgPlayerStruct;

// Damage that kills at once: a deadly fall, being run over, a head shot, drowning.
constexpr int DEADLY_DAMAGE = 1000;
// A hit location above this (Y points down) of the body's centre is a head shot.
constexpr float HEAD_SHOT_Y = -3.0f;
// Ticks between two accepted hit reactions.
constexpr float HIT_PAUSE = 36.4f;

// A damage amount as an int: truncated, NaN 0, out of range the nearest limit
// (amounts come from scripts and peers too).
int DamageAmount(float value);
// A health value after arithmetic in a wider type, kept inside the record's range.
int16_t ClampedHealth(long long value);
// The contact answers the hit handler without any damage: a project of both shot
// bits (1, the collision applies) or a "lof" sight ray (0, it is ignored); -1 for
// every other contact.
int ContactWithoutDamage(const OrgProjectStruct* Other);
// A moving vehicle closing in on the body faster than 2 units a tick. Coinciding
// positions give no direction and so no run-over; a vehicle without parts none.
bool RunsOver(const OrgPlayerStruct* vehicle, const OrgProjectStruct* body);
// The hit reaction state (46 to 51) of a person for a contact at the location:
// from behind, either side high or low, or in front.
int HitReaction(const OrgProjectStruct* Project, const OrgProjectStruct* Other, const VertexStruct* HitLocation);
// The death state that follows a hit reaction (52, a head shot: 52 or 53 by tick).
int DeathFor(int reaction);
// A blood splat and a burst at the body's position plus the location's P triple.
void BleedAt(OrgProjectStruct* body, const VertexStruct* HitLocation);
// Every part expires now and the body bursts into gibs. The engine frees the
// parts at the next tick and hands them to whoever asks next: the record owns
// none of them any more.
void BurstBody(OrgPlayerStruct* player);
// The part fades out over the given ticks from now.
void FadeOut(OrgProjectStruct* part, int ticks);
// True while a burning (94) or choking (110) state holds the layer: no forced
// state interrupts it.
bool BurningOrChoking(int state, int previous);
// A hit reaction is taken at most once per HIT_PAUSE: false when too soon after
// the last one, else the record notes now and answers true.
bool HitReactionDue(OrgPlayerStruct* player);

// Tests: the sight ray's lookup made again.
void ResetPersonHitForTest();
