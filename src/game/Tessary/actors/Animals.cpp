/*
 * Builds and runs the ground animals through one creator and one controller shared by three kinds,
 * and the bird through its own pair. A ground animal is an undrawn body that moves and takes hits,
 * plus an animated mesh hung on it as a child. Each control call turns the player's Yaw, Speed and
 * ShipStatus into movement, sounds and a pose for the mesh. AnimalHit takes off health and, at
 * death, queues the blood and the removal as timed events. The bird has no hit function, and picks
 * its state in an event that queues itself again. Animations are loaded at first use and kept in
 * file-level handles that later animals share.
 */
#include "game/Tessary/actors/Animals.h"

#include <cmath>
#include <cstdio>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Animate.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/Misc/Event.h"
#include "game/Network/MultiPlayer.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/actors/Guard1.h"
#include "game/Tessary/actors/Parts.h"
#include "game/Tessary/actors/PersonHit.h"
#include "game/Tessary/actors/Red.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/combat/Blood.h"
#include "game/Tessary/combat/Effects.h"
#include "platform/crt.h"
#include "system/System.h"

// Earliest GetExactTime value for the next howl. All wolves share it, so one howl keeps the others
// quiet too.
float NextTime = 0.0f;

namespace {

constexpr int TYPE_WOLF = 14;
constexpr int TYPE_HYENA = 46;
constexpr int GIB_DAMAGE = 90;
constexpr float RUN_OVER = 60.0f;       // squared impact speed of a vehicle part that kills
constexpr int DEATH_TICKS = 109;        // 109.2 ticks cut to whole ticks
constexpr int BLOOD_DELAY = 18;         // 18.2 ticks
// Step of the run cycle while standing. It works with SWAY_TICKS in ControlAnimal.
constexpr float SWAY_STEP = 1.0f / 860.0f;
constexpr int SWAY_TICKS = 36;

// Index into Kinds and the three animation arrays, so the rows there must keep this order.
enum Kind { DOG, HYENA, WOLF, KINDS };

struct AnimalKind {
    const char* file;          // run cycle
    const char* file2;         // attack and death
    int run0, run1, attack0, attack1, die0, die1;
    float magnifier;
    const char* body;
    // maxPower is multiplied by Gravity for the dog and used as it stands for the others.
    float dragIn, dragNot, dragRotate, mass, maxPower, maxTurning;
    bool drive;                // gear, grip and the body flag: the physics drives it
    const char* mesh;
    float meshX, meshY, meshZ;
    int health;                // 0: the factory's default
    const char* attackOdd;
    const char* attackEven;
    const char* hurt;
    const char* die;
};

// The health column decides how tough a kind is: with 1 the hyena dies of any damage, while the
// wolf's 100 outlasts a single hit of 90.
const AnimalKind Kinds[KINDS] = {
    {"ANM\\dog.anm", "ANM\\dog.anm", 0, 5, 6, 15, 16, 27, 1.0f, "Tetra", 0.00025f, 0.00025f, 0.02f, 20, 0.23f, 5,
     true, "dog", 0, 17, 5, 0, "SOUNDS\\FX\\CDogAtt1.wav", "SOUNDS\\FX\\CDogAtt2.wav", "SOUNDS\\FX\\CDOHurt1.wav",
     "SOUNDS\\FX\\CDODie1.wav"},
    {"ANM\\hyena.anm", "ANM\\Hyena.anm", 0, 5, 6, 15, 16, 27, 0.48f, "tetra", 0.5f, 0.05f, 0.05f, 8, 0.05f, 0.5f,
     false, "Hyena", 0, 16, 0, 1, "SOUNDS\\FX\\CHYEAtt1.wav", "SOUNDS\\FX\\CHYEAtt2.wav", "SOUNDS\\FX\\CHyHurt1.wav",
     "SOUNDS\\FX\\CHYDie.wav"},
    {"ANM\\wolf.anm", "ANM\\wolf.anm", 0, 5, 6, 14, 15, 31, 1.0f, "tetra", 0.5f, 0.05f, 0.05f, 8, 0.25f, 5, false,
     "wolf", 0, 16, 0, 100, "SOUNDS\\FX\\CWOAtt3.wav", "SOUNDS\\FX\\CWOAtt2.wav", "SOUNDS\\FX\\CWOHurt1.wav",
     "SOUNDS\\FX\\CWODie.wav"},
};

// Loaded once per run, per kind.
int RunAnimation[KINDS] = {-1, -1, -1};
int AttackAnimation[KINDS] = {-1, -1, -1};
int DieAnimation[KINDS] = {-1, -1, -1};
int Animation = -1;  // the bird's

constexpr float ANIMAL_SOUND = 0.7f;
constexpr float ANIMAL_HEARING = 0.2f;

// Every other animal type (the dog, 9) is a dog.
Kind KindOf(int type) { return type == TYPE_HYENA ? HYENA : (type == TYPE_WOLF ? WOLF : DOG); }

// The body is added to the player before the mesh, and the rest of the code relies on that order:
// ControlAnimal finds them by ANIMAL_BODY and ANIMAL_MESH, and DogBlood takes entry 0 as the body.
void CreateAnimal(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z, Kind kind) {
    const AnimalKind& k = Kinds[kind];
    me->Type = Type;
    // The three handles are loaded together, so testing the run handle is enough.
    if (RunAnimation[kind] == -1) {
        // The last argument is 1 for the run cycle, whose frame runs on without limit, and 0 for
        // attack and death, which play once.
        RunAnimation[kind] = LoadAnimation(k.run0, k.run1, k.file, k.magnifier, 1);
        AttackAnimation[kind] = LoadAnimation(k.attack0, k.attack1, k.file2, k.magnifier, 0);
        DieAnimation[kind] = LoadAnimation(k.die0, k.die1, k.file2, k.magnifier, 0);
    }
    int body = GetProject(k.body, 0);
    AddProjectToPlayer(me, body);
    OrgProjectStruct* b = Pro[body];
    // This pointer doubles as the dog's sign of life: AnimalHit clears it at death and
    // ControlAnimal tests it.
    b->ExplodeFunction = AnimalHit;
    b->UpdateFunction = nullptr;
    b->DragInDof = k.dragIn;
    b->DragNotDof = k.dragNot;
    b->DragRotate = k.dragRotate;
    b->Mass = k.mass;
    b->MaximumPower = kind == DOG ? Gravity * k.maxPower : k.maxPower;
    b->MaximumTurning = k.maxTurning;
    b->Elasticity = 0.0f;
    b->Inertia = 10.0f;
    if (k.drive) {
        b->GearRatio[0] = 0.02f;
        b->PermanentGrip = 10;
        b->Flag |= PRO_BODY;
    }
    ClearFlag(b, PRO_VISIBLE | PRO_ROTATES);

    int mesh = GetProject(k.mesh, 1);
    AddProjectToPlayer(me, mesh);
    OrgProjectStruct* m = Pro[mesh];
    // The mesh is only for show; collisions are left to the body.
    ClearFlag(m, PRO_HITOBJECTS | PRO_HITLAND);
    GetObjects(mesh);
    m->InstanceModifier = 0.35f;
    // Morph later selects among these by ANIMAL_RUN, ANIMAL_ATTACK and ANIMAL_DIE, so the order of
    // adding must match those values.
    AddAnimationToProject(mesh, RunAnimation[kind]);
    AddAnimationToProject(mesh, AttackAnimation[kind]);
    AddAnimationToProject(mesh, DieAnimation[kind]);
    PlaceProject(m, x + k.meshX, y + k.meshY, z + k.meshZ);
    AddChildToProject(b, m);

    me->RadarTarget = -1;
    me->FireDelay = 14;
    me->ReactionSpeed = 0.1f;
    if (k.health) me->Health = static_cast<int16_t>(k.health);
    me->ControlFunction = kind == DOG ? ControlDog : (kind == HYENA ? ControlHyena : ControlWolf);
    me->CurAnimType = ANIMAL_RUN;
    me->CurAnimFrame = 0.0f;
    // For ground animals this is the counter of the standing sway, not an end frame; 0 means not
    // started.
    me->EndAnimFrame = 0;
    PlaceProject(b, x, y, z);
}

// One control step. A dead animal only advances its death pose; a living one turns, moves, makes
// its sounds, advances its frame and is posed last.
void ControlAnimal(OrgPlayerStruct* me, Kind kind) {
    // A burst animal's parts are gone: nothing is left to pose.
    if (!OwnsParts(me, ANIMAL_PARTS)) return;
    const AnimalKind& k = Kinds[kind];
    OrgProjectStruct* body = Part(me, ANIMAL_BODY);
    int mesh = me->pProjects[ANIMAL_MESH];
    body->Speed.PX = body->Speed.PY = body->Speed.PZ = 0.0f;

    // A dog is dead once AnimalHit has cleared its hit function, the other kinds as soon as Health
    // is below 1.
    bool dead = kind == DOG ? body->ExplodeFunction == nullptr : me->Health < 1;
    if (dead) {
        // The death pose stops halfway for the dog and at the end for the others: at 0.02 a call,
        // about 25 and 50 calls.
        float held = kind == DOG ? 0.5f : 1.0f;
        if (kind == DOG) {
            body->Speed.RX = body->Speed.RY = body->Speed.RZ = 0.0f;
            ClearFlag(body, PRO_MOVES | PRO_ROTATES | PRO_HITOBJECTS | PRO_HITLAND);
        }
        me->CurAnimType = ANIMAL_DIE;
        me->CurAnimFrame += 0.02f;
        if (me->CurAnimFrame >= held) me->CurAnimFrame = held;
        Morph(mesh, ANIMAL_DIE, me->CurAnimFrame, kind == DOG ? 1.0f : 0.7f);
        return;
    }
    if (!(body->Flag & PRO_MOVES)) return;

    // Drawn before the camera test, so the number of crt_rand draws does not depend on where this
    // machine's camera is. The one value decides when to bark and which sound to play.
    int r = crt_rand();
    // A square that keeps its sign, so small turns are finer: Yaw 2 gives 2, -2 gives -2, and 0.5
    // only 0.125.
    float angle = std::fabs(me->Yaw) * me->Yaw * 0.5f;
    float s = 0.0f;
    if (angle != 0.0f) {
        // The axis is a copy, because the body's own Up belongs to what is being rotated.
        VertexStruct up = body->Up;
        RotateProject(body, nullptr, &up, angle);
        s = -me->Yaw / 43.0f;
    }
    if (me->Speed != 0.0f) {
        // The dog hands its speed to the physics as engine power; the others are shifted directly
        // along their facing.
        if (kind == DOG) {
            body->PartOfPower = me->Speed;
            body->EngineDof = body->Dof;
        } else {
            MoveProject(body, body->Dof.RX * me->Speed * 3.0f, body->Dof.RY * me->Speed * 3.0f,
                        body->Dof.RZ * me->Speed * 3.0f);
        }
        // Replaces the rate set by turning, so the legs follow the turn only when the animal stays
        // in place. Speed 0.9 advances the cycle by 0.1.
        s = me->Speed / 9.0f;
    }
    bool near = Length2Camera(&body->Position) == 0;
    // An attack plays once, about 25 calls at 0.04, and then gives way to the run cycle.
    // ShipStatus is not looked at meanwhile, so an attack cannot restart itself halfway.
    if (me->CurAnimType != ANIMAL_RUN) {
        me->CurAnimFrame += 0.04f;
        if (me->CurAnimFrame >= 1.0f) {
            me->CurAnimType = ANIMAL_RUN;
            me->CurAnimFrame = 0.0f;
        }
    } else {
        if (kind == WOLF) {
            // A bark comes about once in 244 calls. As 244 is even, r then has the same parity as
            // ProInx, so an animal with an odd ProInx gets the first of its two barks and one with
            // an even ProInx the second.
            PlayWolfSound(body);
        } else if ((kind == HYENA || near) && (body->ProInx + r) % 244 == 0) {
            const char* bark = kind == DOG ? ((r & 1) ? "SOUNDS\\FX\\CDOGBar1.wav" : "SOUNDS\\FX\\CDOGBar3.wav")
                                           : ((r & 1) ? "SOUNDS\\FX\\CHYEBar1.wav" : "SOUNDS\\FX\\CHYEBar2.wav");
            PlayFX(bark, body, ANIMAL_SOUND, ANIMAL_HEARING, 0);
        }
        if (s == 0.0f) {
            // Standing: the run cycle rocks slowly back and forth.
            if (me->EndAnimFrame == 0) me->EndAnimFrame = SWAY_TICKS;
            // From 36 the counter falls to 1, jumps to -36 and climbs to -1, then starts over. The
            // turning call adds and subtracts one step, so the pose goes 34 steps forward, rests
            // one call and goes 34 back: a swing of 34/860, about 0.04 of the cycle, every 69
            // calls.
            if (me->EndAnimFrame > 1) {
                s += SWAY_STEP;
                --me->EndAnimFrame;
            }
            if (me->EndAnimFrame == 1) me->EndAnimFrame = -SWAY_TICKS;
            if (me->EndAnimFrame < -1) {
                s -= SWAY_STEP;
                ++me->EndAnimFrame;
            }
            if (me->EndAnimFrame == -1) me->EndAnimFrame = SWAY_TICKS;
        }
        if (s != 0.0f) me->CurAnimFrame += s;
        // Bit 0 asks for an attack. Only the sound and the pose start here; no damage is dealt.
        if (me->ShipStatus & 1) {
            if (kind != DOG || near) PlayFX((r & 1) ? k.attackOdd : k.attackEven, body, ANIMAL_SOUND, ANIMAL_HEARING, 0);
            me->CurAnimType = ANIMAL_ATTACK;
            me->CurAnimFrame = 0.0f;
        }
    }
    Morph(mesh, me->CurAnimType, me->CurAnimFrame, 0.7f);
}

// 0 at or beyond the respawn height in RY, 1 short of it; ControlBird chooses the vertical force
// by this.
int BirdState(const OrgPlayerStruct* me) {
    const OrgProjectStruct* bird = Pro[me->pProjects[0]];
    return bird->Position.RY >= me->RespawnPosition.RY ? 0 : 1;
}

}  // namespace

void CreateDog(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) { CreateAnimal(me, Type, x, y, z, DOG); }
void CreateHyena(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    CreateAnimal(me, Type, x, y, z, HYENA);
}
void CreateWolf(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) { CreateAnimal(me, Type, x, y, z, WOLF); }

void ControlDog(OrgPlayerStruct* me) { ControlAnimal(me, DOG); }
void ControlHyena(OrgPlayerStruct* me) { ControlAnimal(me, HYENA); }
void ControlWolf(OrgPlayerStruct* me) { ControlAnimal(me, WOLF); }

// Damage comes from the object that hit, or from v when there is none. An animal already dead
// returns early, so its removal is queued only once.
int AnimalHit(OrgProjectStruct* p, OrgProjectStruct* o, float v, VertexStruct* HitLocation, VertexStruct* HitNormal) {
    (void)HitNormal;
    // 0 for an object whose Type has bit 0 set, 1 for others and for a hit without an object.
    int R = o && (o->Type & 1) ? 0 : 1;
    OrgPlayerStruct* me = p->Player;
    if (!me || me->Health < 1 || !OwnsParts(me, ANIMAL_PARTS)) return R;
    Kind kind = KindOf(me->Type);
    const AnimalKind& k = Kinds[kind];
    int d;
    if (o) {
        d = o->HitDamage;
        // v is a squared speed, so the limit of 60 means a speed of about 7.7.
        if (o->Player && (o->Player->Flags & PLAYER_VEHICLE) && v > RUN_OVER) d = DEADLY_DAMAGE;
    } else {
        d = DamageAmount(v);
    }
    if (d <= 0) return R;
    // Subtracted in a wider type, so that even a huge damage cannot wrap around before it is
    // clamped.
    me->Health = ClampedHealth(static_cast<long long>(me->Health) - d);
    if (me->Health > 0) {
        PlayFX(k.hurt, p, ANIMAL_SOUND, ANIMAL_HEARING, 0);
    } else {
        SetSkiDof(p, p);
        if (d >= GIB_DAMAGE) {
            BurstBody(me);
        } else {
            // The corpse stays where it fell and no longer collides. SetCollisionFlags comes after
            // the flag changes it has to pick up.
            p->Flag &= ~static_cast<uint32_t>(PRO_MOVES | PRO_ROTATES | PRO_HITOBJECTS | PRO_HITLAND);
            p->Flag |= PRO_NOIMPULSE;
            SetCollisionFlags(p);
            p->ExplodeFunction = nullptr;
            me->CurAnimType = ANIMAL_DIE;
            me->CurAnimFrame = 0.0f;
            PlayFX(k.die, p, ANIMAL_SOUND, ANIMAL_HEARING, 0);
            OrgProjectStruct* mesh = Pro[me->pProjects[ANIMAL_MESH]];
            // The fade lasts exactly until the removal queued below. The blood comes at 18 ticks,
            // while the mesh passed to the event still has its player.
            FadeOut(mesh, DEATH_TICKS);
            AddFuncPtrEvent(gPacketCounter + BLOOD_DELAY, DogBlood, mesh);
        }
        AddFuncPtrEvent(gPacketCounter + DEATH_TICKS, DeletePlayerPtrAI, me);
    }
    if (HitLocation && !(p->Flag & PRO_LIGHT)) BleedAt(p, HitLocation);
    return R;
}

// Queued for every ground kind that dies without bursting, not just dogs. Blood appears under the
// first vertex of the mesh in its current pose.
void DogBlood(void* project) {
    auto* mesh = static_cast<OrgProjectStruct*>(project);
    // Only a mesh drawn on this machine bleeds, so the draws come from the
    // cosmetic generator.
    if (!mesh->Current || mesh->Current->nVertices < 1 || !mesh->Player || mesh->Player->nProjects < 1) return;
    OrgProjectStruct* body = Pro[mesh->Player->pProjects[0]];
    const VertexStruct* v = mesh->Current->pVertices[0];
    VertexStruct at = WorldPosition(mesh);
    // Turns the vertex from mesh axes to world axes: a vertex (1, 2, 0) lands at the mesh position
    // plus Right plus twice Up.
    at.RX += mesh->Right.RX * v->RX + mesh->Up.RX * v->RY + mesh->Dof.RX * v->RZ;
    at.RY += mesh->Right.RY * v->RX + mesh->Up.RY * v->RY + mesh->Dof.RY * v->RZ;
    at.RZ += mesh->Right.RZ * v->RX + mesh->Up.RZ * v->RY + mesh->Dof.RZ * v->RZ;
    // The pool is created at the body, moved to its spot and only then fitted to the land, which
    // needs the final position. A negative index means no pool was made.
    auto pool = [&](float dx, float dz, int expansion) {
        int k = CreateBloodPool_(body, 546, expansion, 224);
        if (k < 0) return;
        OrgProjectStruct* p = Pro[k];
        p->Position.RX = at.RX + dx;
        p->Position.RY = at.RY;
        p->Position.RZ = at.RZ + dz;
        PlaceSquareOnLand(p);
    };
    pool(0.0f, 0.0f, 50);
    for (int i = 0; i < 3; ++i) {
        // Separate variables fix the order of the draws, which function arguments would not. The
        // offsets run from -8 to 7.5 and the sizes from 20 to 35.
        int r1 = crt_CosmeticRand(), r2 = crt_CosmeticRand(), r3 = crt_CosmeticRand();
        pool(static_cast<float>(15 - (r1 & 31)) * 0.5f, static_cast<float>(15 - (r2 & 31)) * 0.5f, (r3 & 15) + 20);
    }
}

void PlayWolfSound(OrgProjectStruct* body) {
    // Tested first, so a distant wolf does not use up the shared turn to howl.
    if (Length2Camera(&body->Position) != 0) return;
    float t = static_cast<float>(GetExactTime());
    if (t < NextTime) return;
    // Near this machine's camera and by its clock: the draw is this machine's own.
    int r = crt_CosmeticRand();
    // The next howl is 5 to 8 time units away. Bit 0 of r also picks the sound, so the first howl
    // is followed by a wait of 6 or 8, the second by 5 or 7.
    NextTime = t + 5.0f + static_cast<float>(r & 3);
    std::printf("CurTime=%f NextTime=%f\n", t, NextTime);
    PlayFX((r & 1) ? "SOUNDS\\FX\\CWOHow1.wav" : "SOUNDS\\FX\\CWOHow2.wav", body, 0.7f, 0.6f, 0);
}

// A bird is a single project, both body and mesh, so it is drawn, moved and posed through entry 0.
void CreateBird(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    me->Type = Type;
    me->Flags = PLAYER_VEHICLE | PLAYER_NEVERPARKED;
    if (Animation == -1) Animation = LoadAnimation(0, 65535, "ANM\\bird.anm", 2.0f, 1);
    int k = GetProject("bird", 0);
    AddProjectToPlayer(me, k);
    OrgProjectStruct* b = Pro[k];
    b->ExplodeFunction = nullptr;
    b->Flag |= PRO_BODY;
    b->DragInDof = 0.01f;
    b->DragNotDof = 0.08f;
    b->DragRotate = 0.02f;
    b->Mass = 20.0f;
    b->MaximumPower = 0.05f;
    b->MaximumTurning = 0.5f;
    b->Elasticity = 0.2f;
    b->Inertia = 10.0f;
    b->UpdateFunction = nullptr;
    ClearFlag(b, PRO_HITLAND | PRO_HITOBJECTS);
    b->InstanceModifier = 100.0f;
    GetObjects(k);
    AddAnimationToProject(k, Animation);
    PlaceProject(b, x, y, z);
    me->CurAnimType = 0;
    me->State = 0;
    me->RadarTarget = -1;
    me->FireDelay = 0;
    me->ControlFunction = ControlBird;
    me->ReactionSpeed = 0.1f;
    // Sets the first state and starts the chain of events. It has to follow AddProjectToPlayer and
    // PlaceProject, because it reads the bird's position.
    ChangeBirdState(me);
}

void ControlBird(OrgPlayerStruct* me) {
    if (me->nProjects < 1) return;
    OrgProjectStruct* bird = Pro[me->pProjects[0]];
    bird->Speed.PX = bird->Speed.PY = bird->Speed.PZ = 0.0f;
    // A dead bird gets no push, lift or wing beat and is posed with its last frame.
    if (me->Health > 0) {
        // A random forward push from 0 to just under 0.05; with the constant turn below, the bird
        // flies uneven circles.
        float f = static_cast<float>(crt_rand() % 1000) * 0.00005f;
        bird->Force.RX += bird->Dof.RX * f;
        bird->Force.RY += bird->Dof.RY * f;
        bird->Force.RZ += bird->Dof.RZ * f;
        VertexStruct up = bird->Up;
        RotateProject(bird, nullptr, &up, 0.008f);
        // Against a pull of one Gravity along +RY, 1.5 leaves a net 0.5 towards smaller RY and 0.8
        // a net 0.2 towards larger, so the bird swings around its respawn height. The wings beat
        // five times faster in state 0.
        if (me->State == 0) {
            bird->Force.RY -= Gravity * 1.5f;
            me->CurAnimFrame += 0.05f;
        } else {
            me->CurAnimFrame += 0.01f;
            bird->Force.RY -= Gravity * 0.8f;
        }
    }
    Morph(bird->ProInx, 0, me->CurAnimFrame, 1.0f);
}

// Takes a void pointer because it is also an event function. The chain ends when the player has no
// projects left.
void ChangeBirdState(void* player) {
    auto* me = static_cast<OrgPlayerStruct*>(player);
    if (me->nProjects < 1) return;
    me->State = static_cast<uint16_t>(BirdState(me));
    int r = crt_rand();
    // The next change comes after 0, 36, 72 or 109 ticks, the multiples of 36.4 cut to whole
    // ticks.
    AddFuncPtrEvent(gPacketCounter + static_cast<int>(static_cast<float>(r & 3) * 36.4f), ChangeBirdState, me);
}

// Forgets the handles, so that the next animal of each kind loads its animations again.
void ResetAnimalsForTest() {
    for (int k = 0; k < KINDS; ++k) RunAnimation[k] = AttackAnimation[k] = DieAnimation[k] = -1;
    Animation = -1;
    NextTime = 0.0f;
}
