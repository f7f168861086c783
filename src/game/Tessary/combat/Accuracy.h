// The accuracy counters of the player's shots in a mission: shots fired and hits.
#pragma once

struct OrgPlayerStruct;
struct OrgProjectStruct;

extern int gAccuracyHit;   // hits of the player's shots in this mission
extern int gAccuracyFire;  // shots fired by the player in this mission

// Counts a shot in single play when the shooter exists and is not AI-driven.
void IncAccuracyFire(const OrgPlayerStruct* shooter);
// Counts a hit in single play when the shot's actor is not AI-driven and the
// target has a hit handler other than a crushable's or a tree's.
void CheckAccuracy(const OrgProjectStruct* shot, const OrgProjectStruct* target);
// True while the counters count: one human player at most.
bool AccuracyCounts();
