// Rigid-body physics and spring joints. There is no time step: speeds are world
// units per tick, forces are speed changes per tick, and each moving or turning
// project is integrated once per tick.
//
// Angular values (Speed.P, Force.P, SpeedAdjust.P, Acceleration.P) are rotation
// vectors of the opposite sign to the right-hand rule: a force F at lever r adds
// the torque F x r, and a point at lever r of a body turning at w moves at r x w.
#pragma once

#include <cstdint>

#include "engine/3dcode/3Dext.h"

// Grip bits of PresentGrip and PermanentGrip.
enum : uint8_t {
    GRIP_DRIVEN = 0x02,      // friction pulls the contact speed towards the wheel speed
    GRIP_STEERSPEED = 0x04,  // steers in proportion to the speed along the drive axis
    GRIP_STEERFIXED = 0x08,  // steers at a fixed rate
    GRIP_ROLLS = 0x10,       // rolls along the drive axis: friction only across it
    GRIP_SLIDING = 0x20,     // the only bit kept from one tick to the next
};

// Fixation bits of a spring joint.
enum : uint8_t {
    FIX_OWNROTATION = 0x01,  // keeps its own turn about Right and is not pinned to the axis
    FIX_DRIVEN = 0x04,       // drawn spin follows the mother's engine
    FIX_STEERED = 0x08,      // turned about its Up by the mother's steering
    FIX_TOWBAR = 16,         // exactly 16: a rigid towbar
};

constexpr int MAX_GEARS = 5;

// World units per tick squared, added to Force.RY every tick (Y points down).
extern float Gravity;

// Force.R += F; Force.P += F x r. The lever is in world axes relative to the project's position.
void ApplyForce(OrgProjectStruct* project, const VertexStruct* lever, const VertexStruct* force);

// The per-tick steps, by project index.
void AddGravity(int index);
void AddDrag(int index);
void AddFriction(int index);
void UpdateSingle(int index);

// Friction limits from the project's (unit) contact normal.
void CalculateFriction(const OrgProjectStruct* project, float* dynamic, float* statical, float* turn);
// Copies in's R to out's R; when longer than limit, scales it to that length and returns 1.
int AdjustFrictionR(VertexStruct* out, const VertexStruct* in, float limit);

// The joint steps, by index into Bum: before the forces of a tick, after the control
// functions, and the rigid towbar.
void Bump1(int index);
void Bump2(int index);
void Link(int index);
