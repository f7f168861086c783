// The per-type AI controllers: the steering routine and the inputs each kind
// of actor gets from its AI every tick.
#include "game/Tessary/ai/AI.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/3dcode/Vec3.h"
#include "engine/Misc/Event.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Network/TickLoop.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Screxec.h"
#include "game/Tessary/actors/Guard1.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/Aimap.h"
#include "game/Tessary/ai/AIParts.h"
#include "game/Tessary/ai/Astar.h"
#include "game/Tessary/combat/Weapon.h"
#include "system/Fatal.h"
#include "platform/bytes.h"
#include "platform/crt.h"
#include "platform/fs.h"
#include "platform/names.h"
#include "game/Misc/SaveGameFile.h"

using namespace aiparts;

// ---- Per-type controllers ----

void GetParameters(AIStruct*, const OrgProjectStruct* Project, const VertexStruct* From, const VertexStruct* To,
                   float* Pitch, float* Yaw, float* Distance, float* DotProduct) {
    // The vector runs from To back to From, so DotProduct is negative when the project faces To
    // and -1 when it points straight at it. With Dof (0, 0, 1), Right (1, 0, 0), From at the
    // origin and To at (3, 0, 4), u is (-0.6, 0, -0.8), which gives a DotProduct of -0.8 and a Yaw
    // of -0.6.
    Vec3 v = GetR(*From) - GetR(*To);
    float L = Length(v);
    // Coincident points have no direction and would divide by zero. The zeros also keep the
    // callers from firing, as their tests need a negative dot.
    if (!(L > 0.0f)) {
        *Pitch = *Yaw = *Distance = *DotProduct = 0.0f;
        return;
    }
    Vec3 u = v * (1.0f / L);
    Vec3 dof = GetR(Project->Dof);
    *Distance = L;
    *DotProduct = Dot(u, dof);
    *Pitch = -std::clamp(Dot(u, GetR(Project->Up)), -1.0f, 1.0f);
    float r = Dot(u, GetR(Project->Right));
    // Yaw takes its size from the sine against Right and its sign from the horizontal cross
    // product. A sine is small both ahead and behind, so callers must check DotProduct too before
    // they treat a small yaw as aimed.
    float s = dof.z * u.x - dof.x * u.z >= 0 ? 1.0f : -1.0f;
    *Yaw = r == 0.0f ? 1.0f : s * std::min(std::fabs(r), 1.0f);
}

namespace {

bool Aircraft(int type) { return type == 0 || type == 40; }

// Refreshes TargetTo from the actor's current LookFor. Without a target that has a body, TargetTo
// keeps its previous value.
void Aim(AIStruct* ai, float x, float y, float z, float gravity) {
    OrgPlayerStruct* p = ai->pPlayer;
    if (!p->LookFor || !BodyOf(p->LookFor)) return;
    VertexStruct correction = AsR(Vec3{x, y, z});
    SetTargetTo(ai, &correction, BodyOf(p->LookFor), gravity);
}

void GuardOrPatrol(AIStruct* ai) {
    if (ai->Mode & AI_GUARD)
        SetGuardPosition(ai);
    else
        SetPatrolPosition(ai, 0, 0.25f);
}

}  // namespace

// The order inside each case matters: the controllers read TargetTo and MoveTo, so the aim and
// position calls come before them.
void UpdateAIRoute(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    if (!p) return;
    switch (p->Type) {
        case 0: case 40:
            UpdateAware(ai);
            SetPatrolPosition(ai, 0, 0.25f);
            Aim(ai, 0, 0, 0, 0);
            SetAIPlaneParameters(ai);
            break;
        case 20: case 41: case 54: case 48: case 49:
            UpdateAware(ai);
            if (p->Type == 20)
                Aim(ai, 0, -10, 0, 0);
            else if (p->Type == 41)
                Aim(ai, 0, -10, 0, 1);
            else
                Aim(ai, 0, -5, 0, 0);
            SetAIAAGunParameters(ai);
            break;
        case 2: case 30:
            UpdateAware(ai);
            Aim(ai, 0, -30, 0, 1);
            GuardOrPatrol(ai);
            SetAICarParameters(ai);
            break;
        case 31: case 8: case 13: case 18: case 29:
            UpdateAware(ai);
            Aim(ai, 0, -15, 0, 1);
            GuardOrPatrol(ai);
            SetAICarParameters(ai);
            break;
        // These types skip both UpdateAware and Aim. In attack mode they get no new input this
        // tick, because the return comes before the controller.
        case 24: case 28: case 51: case 52:
            GuardOrPatrol(ai);
            if (ai->Mode & AI_ATTACK) {
                Error("Sub and battleship cannot attack.");
                return;
            }
            SetAICarParameters(ai);
            break;
        // No preparation is needed here, since SetAIGuardParameters updates awareness, picks the
        // action and sets its own goals.
        case 9: case 46: case 14: case 6: case 7: case 43: case 44: case 22: case 5: case 11: case 42:
        case 38: case 34: case 12: case 10: case 36: case 55: case 56: case 35: case 50: case 33: case 32:
            SetAIGuardParameters(ai);
            break;
        case 25: case 53:
            GuardOrPatrol(ai);
            SetAIZeppelinParameters(ai);
            break;
        default:
            break;  // the target point and the scientist never get input
    }
}

// Turns the current action into one tick of input. Guard and shoot actions turn on the spot, move
// actions follow SafePath. An action is ended by setting its timer to 0, so that the expiry check
// here picks a new one on a later tick.
void SetAIGuardParameters(AIStruct* ai) {
    UpdateAware(ai);
    OrgPlayerStruct* p = ai->pPlayer;
    if (!(ai->Flags & AI_ACTIVE)) {
        SetParameters(p, 0, 0, 0, 0, 0);
        return;
    }
    // A path node result of 1 ends a move, while -1 makes the move branch below request a new
    // path.
    if (((ai->Action & ACTION_MOVE) && CalcCurrentPathNode(ai) == 1) || ActionTimerExpired(ai)) {
        if (!p) {
            Error("AI without player in SetAIGuard...");
            return;
        }
        NewAction(ai);
    }
    OrgProjectStruct* body = BodyOf(p);
    OrgProjectStruct* fire = FiringPart(ai);
    VertexStruct at = WorldPosition(body);
    float yaw = 0.0f, speed = 0.0f;
    uint8_t status = 0;
    if (ai->Action & (ACTION_GUARD | ACTION_SHOOT)) {
        if (!p->LookFor || !BodyOf(p->LookFor)) {
            SetActionTimer(ai, 0.0f);
            SetParameters(p, 0, 0, 0, 0, 0);
            return;
        }
        VertexStruct none{};
        SetTargetTo(ai, &none, BodyOf(p->LookFor), 1.0f);
        float pitch, distance, dot;
        GetParameters(ai, fire, &at, &ai->TargetTo, &pitch, &yaw, &distance, &dot);
        // A guard action without the shoot bit lands here too, so it is decided anew each time,
        // though the yaw towards the target is still sent.
        if (!((ai->Action & ACTION_SHOOT) && ClearLof(ai) && TargetInRange(ai))) {
            SetActionTimer(ai, 0.0f);
        } else if (dot < 0.0f && std::fabs(yaw) < 0.05f) {
            // The bit is cleared as the crouch is sent, so one action sends it once, and firing
            // waits for a later tick.
            if (ai->Action & ACTION_CROUCH) {
                ai->Action &= ~ACTION_CROUCH;
                status = AI_CROUCH;
            } else if (ai->Shooting == 1) {
                status = AI_FIRE;
            } else {
                const OrgProjectStruct* tb = BodyOf(p->LookFor);
                // Points horizontally from the target to this actor. A dot above 0.9995 with the
                // target's Dof means that the target faces this actor to within about 2 degrees.
                Vec3 h{at.RX - ai->TargetTo.RX, 0.0f, at.RZ - ai->TargetTo.RZ};
                float len = Length(h);
                if (len > 0.0f && Dot(GetR(tb->Dof), h * (1.0f / len)) > 0.9995f) {
                    float now = static_cast<float>(gPacketCounter);
                    // Dodges only when both the pause in fire and the action last more than 54.6
                    // further ticks. At tick 1000, a ShootTimeEnd of 1060 and an action ending at
                    // 1060 both pass 1054.6. With less time left the action ends instead, unless
                    // the actor is rolling over.
                    if (ai->ShootTimeEnd > now + 54.6f && ai->EventStart + ai->EventLength > now + 54.6f)
                        status = AI_DODGE;
                    else if (!IsRollingOver(p))
                        SetActionTimer(ai, 0.0f);
                }
            }
        }
    } else if (ai->Action & ACTION_MOVE) {
        int node = CalcCurrentPathNode(ai);
        // Tests the path for actors once in 8 ticks, spread by body index: index 13 has low bits 5
        // and so checks at ticks 5, 13 and 21.
        bool recheck = ((body->ProInx ^ gPacketCounter) & 7) == 0 &&
                       IsPlayerInPath(ai, ai->SafePath, ai->CurrentPathNode, 25);
        if (node == -1 || recheck) {
            GetAIPath(ai, ai->MoveTo.RX, ai->MoveTo.RZ);
        }
        VertexStruct to{};
        // This type heads straight for its patrol point instead of a SafePath node.
        if (p->Type == 32) {
            SetPatrolPosition(ai, 0, 1.0f);
            to = ai->MoveTo;
        } else {
            // Steers two nodes ahead of the current one. The clamp keeps the index inside
            // SafePath: node 25 would give 27 and becomes 26. Using the body's own height keeps
            // the direction level.
            int c = std::min(ai->CurrentPathNode + 2, AI_PATH_POINTS - 1);
            SetR(to, ai->SafePath[c].RX, at.RY, ai->SafePath[c].RZ);
        }
        float pitch, distance, dot;
        GetParameters(ai, fire, &at, &to, &pitch, &yaw, &distance, &dot);
        speed = ai->Aware != 0.0f ? 1.0f : 0.5f;
        // Leaves room for the read of c + 1. Two end markers in a row stop the walk, as does a yaw
        // above 0.925, which makes the actor turn in place first.
        int c = std::min(ai->CurrentPathNode, AI_PATH_POINTS - 2);
        if (std::fabs(yaw) > 0.925f || (PathEnd(ai->SafePath[c]) && PathEnd(ai->SafePath[c + 1])) ||
            (p->Flags & PLAYER_HIT))
            speed = 0.0f;
        if ((ai->Action & ACTION_UNTILBLOCKED) && !ClearLof(ai)) SetActionTimer(ai, 0.0f);
        if ((ai->Action & ACTION_UNTILCLEAR) && ClearLof(ai)) SetActionTimer(ai, 0.0f);
    }
    SetParameters(p, 0.0f, 0.0f, yaw, speed, status);
}

void SetAIAAGunParameters(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    if (!(ai->Flags & AI_ACTIVE)) SetParameters(p, 0, 0, 0, 0, 0);
    if (!p->LookFor) {
        SetParameters(p, 0, 0, 0, 0, 0);
        return;
    }
    OrgProjectStruct* fire = FiringPart(ai);
    VertexStruct from = WorldPosition(fire);
    float pitch, yaw, distance, dot;
    GetParameters(ai, fire, &from, &ai->TargetTo, &pitch, &yaw, &distance, &dot);
    uint8_t status = 0;
    // Without a confirmed line of fire the gun holds still.
    if (!ClearLof(ai)) {
        pitch = yaw = 0.0f;
    } else if ((ai->Mode & AI_ATTACK) && ai->Shooting == 1 && TargetInRange(ai)) {
        // Type 20 may fire up to about 18 degrees off the target, the other types about 11.
        if (dot < (p->Type == 20 ? -0.95f : -0.98f)) status = AI_FIRE;
    }
    SetParameters(p, pitch, std::clamp(yaw, -0.2f, 0.2f), 0.0f, 0.0f, status);
}

void SetAICarParameters(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    OrgProjectStruct* body = BodyOf(p);
    VertexStruct at = WorldPosition(body);
    // Flattens the goal to the body's height, so that height differences don't weaken the
    // steering. This overwrites the stored MoveTo.
    ai->MoveTo.RY = at.RY;
    float pitch, yaw, distance, dot;
    GetParameters(ai, body, &at, &ai->MoveTo, &pitch, &yaw, &distance, &dot);
    float throttle = 0.0f;
    if (!(ai->Mode & AI_GUARD) && ai->nRoutes > 0) {
        Vec3 cur = GetR(ai->pRoutes[ai->CurrentRoute].Position);
        Vec3 next = GetR(ai->pRoutes[(ai->CurrentRoute + 1) % ai->nRoutes].Position);
        Vec3 leg = next - cur;
        float len = Length(leg);
        // A leg of no length is done: no throttle.
        if (len > 0.0f) {
            // RouteWidth sets the pace here, not a width: a larger value means a slower drive. A
            // leg of 728 with a RouteWidth of 10 gives 728 / 364 = 2, so throttle is applied while
            // the speed along the leg is below 2. Zero means no limit.
            float along = Dot(GetR(body->Speed), leg * (1.0f / len));
            if (ai->RouteWidth == 0.0f || along < len / (ai->RouteWidth * 36.4f)) throttle = 0.1f;
        }
    }
    float turretPitch = 0.0f, turretYaw = 0.0f;
    uint8_t status = 0;
    // With a PipeIndex of 0 or less there is no separate firing part to aim, so the turret inputs
    // and status stay 0.
    if (ai->PipeIndex > 0) {
        OrgProjectStruct* fire = FiringPart(ai);
        float tDistance, tDot;
        GetParameters(ai, fire, &at, &ai->TargetTo, &turretPitch, &turretYaw, &tDistance, &tDot);
        if (!ClearLof(ai)) {
            turretPitch = turretYaw = 0.0f;
        } else if (TargetInRange(ai) && tDot < -0.95f && ai->Shooting == 1) {
            status = AI_FIRE;
        }
    }
    SetParameters(p, turretPitch, std::clamp(turretYaw, -0.25f, 0.25f), yaw, throttle, status);
}

void SetAIZeppelinParameters(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    OrgProjectStruct* body = BodyOf(p);
    VertexStruct at = WorldPosition(body);
    float pitch, yaw, distance, dot;
    GetParameters(ai, body, &at, &ai->MoveTo, &pitch, &yaw, &distance, &dot);
    // The corrected yaw also enters the thrust formula below, so this must come first.
    yaw -= 0.5f * body->Speed.PY;
    // Full thrust or full reverse around a wanted power that drops in turns. A yaw of 0.5 and a
    // pitch of 0.25 want 0.7, so a PartOfPower of 0.6 gives 1 and 0.8 gives -1.
    float thrust = 1.0f - 0.4f * std::fabs(yaw) - 0.4f * std::fabs(pitch) >= body->PartOfPower ? 1.0f : -1.0f;
    // Compares the whole Mode, so guard combined with another bit takes the moving branch. Holding
    // clears speed and force as well as PRO_MOVES, which the other branch sets again.
    if (ai->Mode == AI_GUARD) {
        body->Speed.RX = body->Speed.RY = body->Speed.RZ = 0.0f;
        body->Force.RX = body->Force.RY = body->Force.RZ = 0.0f;
        body->Flag &= ~PRO_MOVES;
        pitch = yaw = thrust = 0.0f;
    } else {
        body->Flag |= PRO_MOVES;
    }
    SetCollisionFlags(body);
    SetParameters(p, pitch, 0.0f, yaw, thrust, p->ShipStatus);
}

void SetAIPlaneParameters(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    if (!p) {
        Error("NULL AIPlayer in SetAIPlane()");
        return;
    }
    if (PlayerIsDead(p, DEAD_CHECK_HOOK)) {
        Error("Player dead in SetAIPlane()");
        return;
    }
    OrgProjectStruct* body = BodyOf(p);
    // The shadow's height serves as the ground level for all height rules below.
    if (!body->ShadowProject) {
        Error("No shadow for plane.");
        return;
    }
    float ground = body->ShadowProject->Position.RY;
    float above = ground - ai->MoveTo.RY;
    // Y grows downwards, so subtracting raises the goal. With ground at 500, a goal at 450 is 50
    // above it and moves to 400.
    if (above >= 0.0f && above <= 100.0f) ai->MoveTo.RY = ground - 100.0f;
    VertexStruct at = WorldPosition(body);
    float pitch, yaw, distance, dot;
    GetParameters(ai, body, &at, &ai->MoveTo, &pitch, &yaw, &distance, &dot);
    float tPitch, tYaw, tDistance = 0.0f, tDot = 0.0f;
    GetParameters(ai, body, &at, &ai->TargetTo, &tPitch, &tYaw, &tDistance, &tDot);
    float h = ground - at.RY;
    float yawTerm;
    // Near the ground the plane turns mostly flat, higher up it banks. A yaw of 0.5 gives a roll
    // term of 0.05 and keeps its yaw below 200, but gives 0.5 and a yaw of 0.4 above.
    if (h < 200.0f) {
        yawTerm = 0.1f * yaw;
    } else {
        yawTerm = yaw;
        yaw *= 0.8f;
    }
    float roll = std::clamp(yawTerm + 0.6f * (body->Right.RY - Dot(GetP(body->Speed), GetR(body->Dof))), -1.0f, 1.0f);
    yaw = std::clamp(yaw, -1.0f, 1.0f);
    uint8_t status = 0;
    if (p->LookFor && (ai->Mode & AI_ATTACK)) {
        if (!Aircraft(p->LookFor->Type)) {
            // Estimates how far a bomb travels while falling from height h. With a Gravity of 1, h
            // 600 and speed 5 this is 5 * 30 = 150, so the bomb drops when the target is between
            // 130 and 170 away and roughly ahead. The max keeps a negative h out of the root.
            float fall = Gravity > 0.0f ? Length(GetR(body->Speed)) * std::sqrt(std::max(0.0f, 1.5f * h / Gravity)) : 0.0f;
            if (std::fabs(fall - tDistance) < 20.0f && tDot < -0.25f) status = AI_CROUCH;
        } else if (ClearLof(ai) && tDot < -0.995f && ai->Shooting == 1 && TargetInRange(ai)) {
            status = AI_FIRE;
        }
    }
    float throttle = 0.0f;
    if (!(ai->Mode & AI_GUARD)) {
        throttle = 1.0f;
        // Outside guard mode the plane needs at least one route point, since the index is taken
        // modulo nRoutes.
        const Vec3 cur = GetR(ai->pRoutes[ai->CurrentRoute].Position);
        const Vec3 next = GetR(ai->pRoutes[(ai->CurrentRoute + 1) % ai->nRoutes].Position);
        // True when the plane's top is higher than the next route point, the one case where power
        // is cut. High up it eases off above 0.8 power. From 50 to 200 it brakes if the leg
        // descends. Below 50 it brakes above a speed of 2.5 less the yaw, so 2.0 at a yaw of 0.5.
        if (at.RY - body->RadiusR < next.y) {
            if (h >= 200.0f && body->PartOfPower > 0.8f)
                throttle = -0.5f;
            else if (next.y > cur.y && h >= 50.0f && h < 200.0f)
                throttle = -1.0f;
            else if (h < 50.0f && Length(GetR(body->Speed)) > 2.5f - std::fabs(yaw) && body->PartOfPower > 0.1f)
                throttle = -1.0f;
        }
    }
    SetParameters(p, pitch, roll, yaw, throttle, status);
}
