// Small effects several parts of the game share: the footprints people leave
// and that fade out, the debris piece a ricochet throws off, the recolouring of
// a project's faces, the parachute's opening and closing animation, the short
// shrink of the view at the start of a single-player level, and the cutscenes
// and vehicle tracks the game does without.
#pragma once

#include <cstdint>

#include "engine/3dcode/3Dext.h"

// One debris piece of the named object, thrown from the hit location (its P
// triple, relative to the project) at the radius; returns its project index.
// Without a shadow name it hits nothing and lives 10 or 14 ticks.
int Debris(OrgProjectStruct* Project, const VertexStruct* HitLocation, float Radius, const char* Name,
           const char* ShadowName, int Flags, UpdateFunctionType UpdateFunction);
// Lends the project its meshes and gives every face the alpha, the colour and
// Type's bits (vertex colours off).
void ColorProject(int ProInx, uint8_t alpha, int Type, uint8_t r, uint8_t g, uint8_t b);

// Footprints are made only at this effects level or above.
constexpr int FOOTPRINT_FXLEVEL = 63;

// Per-tick update of the people's parts that leave footprints; an actor hit
// (actor flag 128) or a part without an actor stops them for good.
void ManTrackUpdateFunction(OrgProjectStruct* foot);
// The same for the player's body: no prints while hit, on skis or in water.
void RedManTrackUpdateFunction(OrgProjectStruct* part);
// Lays one footprint of the entry TraceName at From's position plus Position (an
// offset, R triple) when From walks on something, at least sqrt(DistanceToNext)
// from its previous one; it lives TimeToLive seconds. Min and Max are not used.
void AddManTrack(OrgProjectStruct* From, const VertexStruct* Position, const char* TraceName, float DistanceToNext,
                 float TimeToLive, float Min, float Max);
// The footprint's per-tick update: full at alpha 240, fading over the last tenth.
void FadeFootprint(OrgProjectStruct* p);

// Vehicle tracks are not part of the game: a tank wheel's request does nothing.
void TankWheelUpdateFunction(OrgProjectStruct* wheel);
void AddVehicleTrack(OrgProjectStruct* From, const VertexStruct* Position, const char* TraceName,
                     float DistanceToNext, float TimeToLive, float Min, float Max);

// Mode 1 opens the project as a parachute ("ANM\aparach.anm"), any other closes it.
void AnimateParachute(int ProInx, int Mode);
void OpenParachute(OrgProjectStruct* p);
void CloseParachute(OrgProjectStruct* p);

// The view starts shrunk and expands half a second into the level.
void SetStartupShrinkedGameScreen();
void StartExpand(void* unused);

// Video cutscenes are not part of the game.
void ShowCutscene(const char* name);

// Tests: the parachute animation is loaded again on its next use.
void ResetTempForTest();
