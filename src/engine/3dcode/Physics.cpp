/*
 * Moves projects by one tick and holds jointed ones together. Gravity, drag, friction and springs
 * are summed in Force, the push in its R triple and the torque in its P triple; UpdateSingle turns
 * the sums into speed, movement and rotation and then clears them, so a force must be added before
 * that step to count in it. For projects joined by a bumper, Bump1 hands the child's ground
 * contact to the mother, which must happen before the mother's AddFriction, and Bump2 puts the
 * child in its place and adds the spring forces to both. Projects with a mother are not integrated
 * themselves.
 */
#include "engine/3dcode/Physics.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmath.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Actor.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Vec3.h"
#include "system/Fatal.h"

// Added per tick along positive Y, which is down. UpdateSingle takes the linear force as an
// acceleration without dividing by a mass, so this is one too.
float Gravity = 0.11117317f;

namespace {

constexpr float kFullTurn = 6.283184f;

// The people's physics body has friction of its own.
bool tetraLookedUp = false;
int TetraDataIndex = -1;

// The first entry of a player's project list is its body.
bool IsActorBody(const OrgProjectStruct* p) {
    return p->Player && p->Player->nProjects > 0 && p->Player->pProjects[0] == p->ProInx;
}

// The gear table has MAX_GEARS entries.
bool GearInRange(const OrgProjectStruct* p, const char* where) {
    if (p->ActiveGear < MAX_GEARS) return true;
    Error("%s ActiveGear %d out of range", where, p->ActiveGear);
    return false;
}

void Move(OrgProjectStruct* p, Vec3 d) { MoveProject(p, d.x, d.y, d.z); }

}  // namespace

// The lever is the world-space offset from the project's centre to the point of attack. The torque
// is force cross lever, in that order, matching the lever cross spin used for point speeds in
// Bump2; swapping one alone would reverse the turn. A zero lever gives a pure push.
void ApplyForce(OrgProjectStruct* p, const VertexStruct* lever, const VertexStruct* force) {
    Vec3 F = GetR(*force);
    SetR(p->Force, GetR(p->Force) + F);
    SetP(p->Force, GetP(p->Force) + Cross(F, GetR(*lever)));
}

void AddGravity(int index) {
    OrgProjectStruct* p = Pro[index];
    p->Force.RY += Gravity * p->GravityModifier;
}

void AddDrag(int index) {
    if (index == 0) return;
    OrgProjectStruct* p = Pro[index];
    if (p->Flag & PRO_MOVES) {
        Vec3 speed = GetR(p->Speed);
        Vec3 along = ProjR(speed, GetR(p->Dof));
        Vec3 across = speed - along;
        // Each part is resisted by the square of its own speed: a drag of 0.01 at speed 10 gives
        // 0.01 * 10 * 10 = 1 against the motion.
        SetR(p->Force, GetR(p->Force) + ((-p->DragInDof * Length(along)) * along -
                                         (p->DragNotDof * Length(across)) * across));
    }
    if ((p->Flag & PRO_ROTATES) && p->Player) {
        // Zero when the project travels along its Dof; otherwise the torque built on it turns Dof
        // towards the direction of travel, as long as DragNotDof exceeds DragInDof.
        Vec3 c = Cross(GetR(p->Speed), GetR(p->Dof));
        float k = p->DragNotDof - p->DragInDof;
        float R = p->RadiusR;
        Vec3 torque = GetP(p->Force);
        uint8_t type = p->Player->Type;
        if (type != 0 && type != 40) {
            torque += (0.2f * k * R) * c;
        } else {
            // Aircraft: weather-vane stabilisation, then the controls steer the turn.
            torque += (0.032f * k * R * R) * ProjR(c, GetR(p->Right)) + (0.004f * k * R * R) * ProjR(c, GetR(p->Up));
            float a = type == 0 ? 1.7f : 1.0f;
            float b = type == 0 ? 1.2f : 0.7f;
            float e = type == 0 ? 13.0f : 5.5f;
            OrgPlayerStruct* pl = p->Player;
            // The turn rate the controls ask for, in world axes.
            Vec3 target = 0.011f * InProjectAxes(p, {a * pl->Pitch, b * pl->Yaw, e * pl->Roll});
            float s = Dot(GetR(p->Dof), GetR(p->Speed));
            // Pulls the spin towards the target with a weight that grows with the square of the
            // speed along Dof, so at a standstill the controls have no effect.
            torque += (-(std::fabs(s) * s * R * R * p->DragNotDof * 0.06f)) * (GetP(p->Speed) - target);
        }
        // Damps the spin of every type, in proportion to the spin itself.
        torque += (-(R * R * p->DragNotDof)) * GetP(p->Speed);
        SetP(p->Force, torque);
    }
}

// Shortens a vector to the limit and keeps its direction; the answer is 1 when it had to be cut.
// (3, 0, 4) with limit 2.5 becomes (1.5, 0, 2) and answers 1. The limit must not be negative; then
// a zero vector never reaches the division.
int AdjustFrictionR(VertexStruct* out, const VertexStruct* in, float limit) {
    Vec3 v = GetR(*in);
    float length = Length(v);
    if (length > limit) {
        float k = limit / length;
        SetR(*out, k * v);
        return 1;
    }
    SetR(*out, v);
    return 0;
}

// Needs a unit CollisionNormal, so AddFriction normalises it first. Y points down, so level ground
// has RY = -1 and c = 1. Slopes lose grip quickly: at RY = -0.8, c is 0.512, and an ordinary
// project gets a dynamic limit of about 0.051 and a static one of about 0.102.
void CalculateFriction(const OrgProjectStruct* p, float* dynamic, float* statical, float* turn) {
    float up = -p->CollisionNormal.RY;
    float c = up * up * up;
    // A contact whose normal points downwards (a ceiling) gives no friction; a
    // negative factor would turn friction into a push.
    if (c < 0.0f) c = 0.0f;
    if (!tetraLookedUp) {
        TetraDataIndex = GetDataIndex("Tetra");
        tetraLookedUp = true;
    }
    // On level ground this body gets five times the friction of other projects, but its higher
    // powers of c lose it faster on a slope.
    if (p->DataIndex == TetraDataIndex) {
        *dynamic = 0.5f * c * c;
        *statical = c * c;
        *turn = 0.5f * c * c * c;
    } else {
        *dynamic = 0.1f * c;
        *statical = 0.2f * c;
        *turn = 0.1f * c * c;
    }
}

void AddFriction(int index) {
    OrgProjectStruct* p = Pro[index];
    // A part of an actor that hangs on a mother feels its contacts through the body.
    if (p->Player && !IsActorBody(p) && p->Mother) return;
    Vec3 sum = GetR(p->CollisionNormal);
    float n = Length(sum);
    // No contact this tick, or contact normals that cancel out: there is no surface to rub
    // against.
    if (n <= 0.0f) return;
    Vec3 N = {sum.x / n, sum.y / n, sum.z / n};
    SetR(p->CollisionNormal, N);

    float dynamic, statical, turn;
    CalculateFriction(p, &dynamic, &statical, &turn);
    // EngineDof, when set, replaces Dof as the direction of drive and rolling.
    Vec3 A = SqrLengthR(&p->EngineDof) > 0.0f ? GetR(p->EngineDof) : GetR(p->Dof);

    // The speed across the contact normal, relative to what the project touches.
    Vec3 speed = GetR(p->Speed);
    Vec3 under = GetR(p->CollisionNormalSpeed);
    Vec3 V = (speed - ProjR(speed, N)) - (under - ProjR(under, N));

    // The change of speed that friction would make if it had no limit.
    Vec3 W;
    if (p->PresentGrip & GRIP_DRIVEN) {
        if (p->DragInDof == 0.0f) {
            Error("Drag 0 in AddFriction.");
            return;
        }
        if (!GearInRange(p, "AddFriction()")) return;
        float ratio = p->GearRatio[p->ActiveGear];
        // The speed at which full power balances the drag in this gear; PartOfPower scales it to
        // the wheels' speed.
        float powerToSpeed = ratio * p->MaximumPower / p->DragInDof;
        float lastSpeed = Dot(V, A);
        auto wheelSpeed = [&] {
            Vec3 wheel = (powerToSpeed * p->PartOfPower) * A;
            return wheel - ProjR(wheel, N);
        };
        W = wheelSpeed() - V;
        float L = Dot(W, A);
        // A driven part without a gear of its own (a vessel's float) has no
        // traction limit: the limit is 0.045 / ratio, unbounded at ratio 0.
        if (ratio != 0.0f && std::fabs(L) > 0.045f / ratio && L * lastSpeed > 0.0f) {
            float traction = 0.045f / ratio;
            // The wheels spin: the engine gives less power from now on.
            p->PartOfPower *= (traction + std::fabs(lastSpeed)) / (std::fabs(lastSpeed) + std::fabs(L));
            W = wheelSpeed() - V;
        }
    } else if (p->PresentGrip & GRIP_ROLLS) {
        // Rolling resists only the sideways part of the speed and leaves the part along A alone.
        W = ProjR(V, A) - V;
    } else {
        W = -V;
    }

    VertexStruct wanted = AsR(W), limited{};
    // When the wanted change fits under the dynamic limit, the surfaces stop sliding and static
    // friction takes over below.
    if (!AdjustFrictionR(&limited, &wanted, dynamic)) p->PresentGrip &= static_cast<uint8_t>(~GRIP_SLIDING);
    Vec3 F = GetR(limited);

    if (!(p->PresentGrip & GRIP_SLIDING)) {
        // Sticking: static friction also holds against the forces of this tick.
        Vec3 force = GetR(p->Force);
        VertexStruct tangential = AsR(force - ProjR(force, N)), held{};
        // Forces above the remaining static limit break the hold. This tick still gets the capped
        // hold; the flag makes the next one begin as sliding.
        if (AdjustFrictionR(&held, &tangential, statical - dynamic)) p->PresentGrip |= GRIP_SLIDING;
        Vec3 H = GetR(held);
        // A rolling project is not held along A, or it could not roll down a slope.
        if (p->PresentGrip & GRIP_ROLLS) H -= ProjR(H, A);
        F -= H;
        turn = statical;
    }

    float r = p->RadiusR;
    // Friction attacks a sixth of the radius from the centre on the contact's side, counting only
    // the part along Up, so braking and cornering tilt the body.
    VertexStruct lever = AsR(ProjR({-r * N.x / 6.0f, -r * N.y / 6.0f, -r * N.z / 6.0f}, GetR(p->Up)));
    VertexStruct force = AsR(F);
    ApplyForce(p, &lever, &force);

    // Steering about Up, relative to the turn of what the project touches.
    Vec3 up = GetR(p->Up);
    float omega = Dot(GetP(p->Speed), up) - Dot(GetP(p->CollisionNormalSpeed), up);
    float target = 0.0f;
    // With this grip the turn grows with the forward speed, so a standing vehicle does not turn on
    // the spot; with GRIP_STEERFIXED it does not depend on speed.
    if (p->PresentGrip & GRIP_STEERSPEED)
        target = Dot(A, GetR(p->Speed)) * p->MaximumTurning * p->PartOfTurning;
    else if (p->PresentGrip & GRIP_STEERFIXED)
        target = p->MaximumTurning * p->PartOfTurning;
    float d = target - omega;
    if (d > turn) d = turn;
    // Steering changes the spin directly, not through the torque.
    SetP(p->Speed, GetP(p->Speed) + d * up);
}

void UpdateSingle(int index) {
    if (index == 0) return;
    OrgProjectStruct* p = Pro[index];
    if (p->Mother) return;
    // The moment of inertia: the Inertia factor times the squared radius. It divides every torque
    // below, hence the check for 0.
    float I = p->RadiusR * p->Inertia * p->RadiusR;
    if (p->Flag & PRO_ROTATES) {
        if (I == 0.0f) {
            std::printf("Interia 0 in UpdateSingle: di=%d\n", p->DataIndex);
            Error("Interia 0 in UpdateSingle");
            return;
        }
        float bounce = 1.0f + p->Elasticity;
        Vec3 adjust = GetP(p->SpeedAdjust);
        Vec3 w = GetP(p->Speed) + Vec3{bounce * adjust.x / I, bounce * adjust.y / I, bounce * adjust.z / I};
        SetP(p->Speed, w);
        Vec3 torque = GetP(p->Force);
        Vec3 acc = {2.0f * torque.x / I, 2.0f * torque.y / I, 2.0f * torque.z / I};
        SetP(p->Acceleration, acc);
        // The mean spin over the tick: half of the acceleration counts for the angle, all of it
        // for the speed kept afterwards.
        Vec3 h = w + 0.5f * acc;
        float angle = Length(h);
        // Without spin there is no axis to turn about, and a spin of 1000 or more is not applied.
        if (angle > 0.0f && angle < 1000.0f) {
            VertexStruct axis = AsR({h.x / angle, h.y / angle, h.z / angle});
            RotateProject(p, nullptr, &axis, angle);
            SetP(p->Speed, w + acc);
        }
        if (!(p->Flag & PRO_MOVES)) {
            // Without a linear step nothing else clears the torque and the angular bounce.
            SetP(p->Force, {0.0f, 0.0f, 0.0f});
            SetP(p->SpeedAdjust, {0.0f, 0.0f, 0.0f});
        }
    }
    if (p->Flag & PRO_MOVES) {
        // The position correction from collisions joins the speed and stays in it after the move.
        Vec3 speed = GetR(p->Speed) + GetP(p->PosAdjust);
        Vec3 bounce = GetR(p->SpeedAdjust);
        // A bounce of length 100 or more is dropped.
        if (SqrLength(bounce) < 10000.0f) speed += p->Elasticity * bounce;
        Vec3 acc = GetR(p->Force);
        SetR(p->Acceleration, acc);
        // Exact for a steady acceleration: speed 2 and acceleration 1 move the project 2.5 and
        // leave it at speed 3.
        Move(p, speed + 0.5f * acc);
        SetR(p->Speed, speed + acc);
        // Clears both triples, torque included, so this must come after the rotation step that
        // reads them.
        for (VertexStruct* v : {&p->Force, &p->SpeedAdjust}) {
            SetR(*v, {0.0f, 0.0f, 0.0f});
            SetP(*v, {0.0f, 0.0f, 0.0f});
        }
        SetP(p->PosAdjust, {0.0f, 0.0f, 0.0f});
    }
}

void Bump1(int index) {
    BumperStruct* b = Bum[index];
    OrgProjectStruct* m = b->Mother;
    OrgProjectStruct* c = b->Child;
    if (c->Mother || !(m->Flag & PRO_MOVES) || b->Fixation == FIX_TOWBAR) return;
    if (c->PresentGrip) {
        // The body feels its wheels' ground contact in its own friction step.
        m->PresentGrip |= c->PermanentGrip;
        m->nCollisions += 1.0f;
        // Adds up the normals of all children in contact; AddFriction later scales the sum to unit
        // length.
        SetR(m->CollisionNormal, GetR(m->CollisionNormal) + GetR(c->CollisionNormal));
    }
    if ((b->Fixation & FIX_OWNROTATION) || (c->Flag & PRO_BODY)) {
        Vec3 U = GetR(m->Up);
        Vec3 cs = GetR(c->Speed), ms = GetR(m->Speed);
        // The child takes the mother's speed except along the mother's Up, where it keeps its own,
        // so the suspension can still travel.
        SetR(c->Speed, ProjR(cs, U) + (ms - ProjR(ms, U)));
    }
}

void Bump2(int index) {
    BumperStruct* b = Bum[index];
    OrgProjectStruct* m = b->Mother;
    OrgProjectStruct* c = b->Child;
    if (!(m->Flag & PRO_MOVES) || c->Mother) return;
    if (b->Fixation == FIX_TOWBAR) {
        Link(index);
        return;
    }
    // Slide along the mother's local Y line through the axis position.
    Vec3 a = InProjectAxes(m, GetR(b->AxisDirection));
    Vec3 mpos = GetR(m->Position);
    float t = Dot(GetR(c->Position) - mpos, a);
    // Only the height t along the axis is the child's own; sideways and lengthways it is tied to
    // the axis. With an AxisPosition of X 5 and Z 8 and t = 3, it sits at (5, 3, 8) in the
    // mother's axes.
    SetR(c->Position, mpos + InProjectAxes(m, {b->AxisPosition.RX, t, b->AxisPosition.RZ}));

    SetR(c->Right, GetR(m->Right));
    if (b->Fixation & FIX_OWNROTATION) {
        // The child keeps its own pitch: its old Dof is made square again to the Right just taken
        // from the mother.
        SetR(c->Up, Cross(GetR(c->Dof), GetR(c->Right)));
        MakeUnitVectorR(&c->Up, 15);
        SetR(c->Dof, Cross(GetR(c->Right), GetR(c->Up)));
        MakeUnitVectorR(&c->Dof, 16);
    } else {
        SetR(c->Up, GetR(m->Up));
        SetR(c->Dof, GetR(m->Dof));
    }
    if (b->Fixation & FIX_STEERED) {
        VertexStruct axis = AsR(GetR(c->Up));
        // Must follow the copying of the axes, which would wipe out the steering angle.
        RotateProject(c, nullptr, &axis, m->RadiusR * m->MaximumTurning * m->PartOfTurning * 0.8f);
    }
    if (b->Fixation & FIX_DRIVEN) {
        if (m->DragInDof == 0.0f) {
            Error("Drag in Dof 0 in Bump2().");
            return;
        }
        if (!GearInRange(m, "Bump2()")) return;
        // One wheel turn per second at unit speed: 6.283184 / 36.4 per tick.
        c->DeltaPitchAngle -= m->GearRatio[m->ActiveGear] * m->MaximumPower * m->PartOfPower / m->DragInDof *
                              0.17261494505494507f * 0.6f;
        while (c->DeltaPitchAngle > kFullTurn) c->DeltaPitchAngle -= kFullTurn;
        while (c->DeltaPitchAngle < -kFullTurn) c->DeltaPitchAngle += kFullTurn;
    }

    // The spring between the two attach points, along the axis.
    Vec3 mA = InProjectAxes(m, GetR(b->MotherPosition));
    Vec3 cA = InProjectAxes(c, GetR(b->ChildPosition));
    float e = Dot((GetR(c->Position) + cA) - (mpos + mA), a);
    // Limits the spring force when the parts are far out of place.
    if (e < -10.0f) e = -10.0f;
    if (e > 10.0f) e = 10.0f;
    // The height is left out of the levers for the point speeds, so tilting adds no sideways speed
    // through it.
    Vec3 rM = InProjectAxes(m, {b->MotherPosition.RX, 0.0f, b->MotherPosition.RZ});
    Vec3 vM = GetR(m->Speed) + Cross(rM, GetP(m->Speed));
    Vec3 rC = InProjectAxes(c, {b->ChildPosition.RX, 0.0f, b->ChildPosition.RZ});
    Vec3 vC = GetR(c->Speed) + Cross(rC, GetP(c->Speed));
    // Positive S pushes the mother along the axis and the child against it. An offset of 4,
    // damping 0.5, closing speed 2 and strength 0.1 give (4 - 1) * 0.1 = 0.3.
    float S = (e - b->Damping * Dot(vM - vC, a)) * b->Strength;

    // On the ground the spring pushes along the contact normal.
    Vec3 normal = GetR(c->CollisionNormal);
    float L = SqrLength(normal);
    // Dividing by the squared length makes the summed normal's size cancel out; off the ground the
    // force follows the mother's Y axis.
    Vec3 F = L > 0.0f ? (Dot(normal, a) * S / L) * normal : InProjectAxes(m, {0.0f, S, 0.0f});
    VertexStruct leverM = AsR(mA), leverC = AsR(cA), force = AsR(F), reaction = AsR(-F);
    ApplyForce(m, &leverM, &force);
    ApplyForce(c, &leverC, &reaction);

    // A rigidly mounted child is put exactly on its axis position and given the speed of the
    // mother's attach point.
    if (!(b->Fixation & FIX_OWNROTATION) && !(c->Flag & PRO_BODY)) {
        Move(c, (mpos + InProjectAxes(m, GetR(b->AxisPosition))) - GetR(c->Position));
        SetR(c->Speed, vM);
    }
    c->DetectRotated = 0;
    c->Flag |= m->Flag & PRO_PLACED;
}

// Couples a trailer: the child's Dof points from its centre to the mother's attach point, so it
// swings in behind as the mother moves. The mother's Up only serves as a start and is then squared
// against the new Dof and Right.
void Link(int index) {
    BumperStruct* b = Bum[index];
    OrgProjectStruct* m = b->Mother;
    OrgProjectStruct* c = b->Child;
    Vec3 MA = GetR(m->Position) + InProjectAxes(m, GetR(b->MotherPosition));
    SetR(c->Dof, MA - GetR(c->Position));
    MakeUnitVectorR(&c->Dof, 97);
    SetR(c->Up, GetR(m->Up));
    SetR(c->Right, Cross(GetR(c->Up), GetR(c->Dof)));
    MakeUnitVectorR(&c->Right, 97);
    SetR(c->Up, Cross(GetR(c->Dof), GetR(c->Right)));
    Vec3 CA = GetR(c->Position) + InProjectAxes(c, GetR(b->ChildPosition));
    // Comes last, because the child's attach point depends on the axes just set; the move brings
    // the two points together.
    Move(c, MA - CA);
}
