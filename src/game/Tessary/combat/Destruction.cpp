// The hit handlers that destroy things: explosions with their area blast,
// vehicle damage and destruction (the crew, sinking, breaking apart), crushables
// and trees, and the debris of a shattered mesh. Declared in Effects.h.
#include "game/Tessary/combat/Effects.h"

#include "game/Tessary/combat/EffectsShared.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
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
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Script/Screxec.h"
#include "game/Script/Scrinst.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/actors/Planes.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/combat/Accuracy.h"
#include "game/Tessary/combat/Burning.h"
#include "game/Tessary/combat/Trails.h"
#include "game/Tessary/combat/VehicleSound.h"
#include "game/Tessary/combat/Explosion.h"
#include "game/Tessary/combat/Temp.h"
#include "game/Tessary/combat/Weapon.h"
#include "system/Fatal.h"
#include "platform/crt.h"

namespace {

using namespace effects;

// Object-library indices looked up on first use.
int BombDataIndex = -1;
int LofDI = -1;

// Gates the costly visual effects; damage and removal do not depend on it.
bool Near(const OrgProjectStruct* p) {
    VertexStruct w = WorldPosition(p);
    return Length2Camera(&w) == 0;
}

// Does nothing when the project has no script instance or code, or when the script lacks a
// function of that name.
void RunHook(OrgProjectStruct* p, const char* name) {
    ScriptInstanceStruct* instance = p->pScriptInstance;
    if (!instance || !instance->ScriptCode) return;
    if (FuncInfoStruct* f = FindFunction(name, instance->ScriptCode)) ExecuteScript(instance, f);
}

bool SinglePlay() { return AccuracyCounts(); }

// A hit by this shooter counts for the mission's accuracy.
bool CountsHit(const OrgProjectStruct* shot) {
    return shot->Player && SinglePlay() && !(shot->Player->Flags & PLAYER_AI);
}

}  // namespace

// Takes a project out of play. The script hook runs first, while the handler and flags are still
// as they were; after that nothing can hit it or see it. Shots and world items get a life of 0,
// others 182.
void DestroyProject(OrgProjectStruct* p) {
    RunHook(p, "Destroyed");
    p->ExplodeFunction = nullptr;
    p->Flag &= ~(PRO_DESTRUCTIBLE | PRO_VISIBLE | PRO_HITOBJECTS | PRO_HITLAND | PRO_MOVES | PRO_ROTATES);
    SetCollisionFlags(p);
    SetLife(p, (p->Type & 1) || (p->Flag & PRO_WORLDITEM) ? 0 : 182);
}

// Returns 0 for the listed types and 1 for the rest. The listed ones take no crash damage from
// land in DamageVehicle and go down whole through SinkParts rather than BreakApart. Types 25 and
// 53 are on the list too, though SinkParts moves them differently.
int CheckIfNotBoat(int Type) {
    switch (Type) {
        case 21: case 24: case 25: case 27: case 28: case 47: case 51: case 52: case 53:
            return 0;
        default:
            return 1;
    }
}

// Ends P in an explosion. Other is what P struck, or null when P blows up by itself, and
// SqrHitSpeed is used just for the water splash. First the struck object is dealt with, then P is
// destroyed, then come the effects near the camera, and last the area blast when Type has bit 2. A
// return of 0 leaves P undestroyed, as when it passes through a PRO_ONESHOT object.
int Explode(OrgProjectStruct* P, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
            VertexStruct*) {
    if (BombDataIndex < 0) BombDataIndex = GetDataIndex("bomb");
    VertexStruct C = P->Position;
    float S = 40.0f;
    float R = P->DataIndex == BombDataIndex ? 150.0f : 140.0f;
    bool objectDestroyed = false;
    bool hit = false;
    bool shot = P->Type & 1;

    if (Other) {
        if (Other->ProInx == gLandScape) {
            // On water a splash replaces the explosion, and the area blast is not reached.
            if (P->LandFace && CheckIfWaterFace(P->LandFace)) {
                ExplodeWaterEffects(P, HitLocation, SqrHitSpeed);
                DestroyProject(P);
                return 1;
            }
        } else if (Other->Flag & PRO_NOIMPULSE) {
            return 0;
        } else if ((Other->Flag & PRO_ONESHOT) && (Other->Flag & PRO_DESTRUCTIBLE) && shot) {
            // While RespawnPlayersOn is 1, destructible objects that are not world items are left
            // unharmed.
            if (RespawnPlayersOn == 1 && !(Other->Flag & PRO_WORLDITEM)) return 1;
            // Counted here directly because this branch returns. Elsewhere the hit flag gathers
            // the result, so one shot adds at most one hit however many targets its blast reaches.
            if (CountsHit(P)) ++gAccuracyHit;
            Other->Flag &= ~PRO_VISIBLE;
            SetCollisionFlags(Other);
            DestroyProject(Other);
            return 0;
        } else if (!Other->Player && (Other->Flag & PRO_DESTRUCTIBLE) && shot) {
            if (RespawnPlayersOn == 1 && !(Other->Flag & PRO_WORLDITEM)) return 1;
            if (CountsHit(P)) hit = true;
            Other->Health = static_cast<int16_t>(Other->Health - P->HitDamage);
            if (Other->Health <= 0) {
                Other->Flag &= ~PRO_DESTRUCTIBLE;
                // The fires and shockwave move to the destroyed object and take its radius as
                // their scale, instead of staying at the point where P was.
                C = Other->Position;
                Other->Health = 0;
                S = Other->RadiusR;
                if (Near(Other)) MakeDebris(Other, 1);
                Other->Flag &= ~PRO_VISIBLE;
                SetCollisionFlags(Other);
                DestroyProject(Other);
                objectDestroyed = true;
            }
        }
    } else {
        // With nothing struck, P itself breaks up. ProjectOnFire, BreakApart and the chain
        // reaction below come this way.
        S = P->RadiusR;
        if (Near(P)) MakeDebris(P, 1);
    }
    // Done before the blast, so that P has lost PRO_DESTRUCTIBLE when another explosion set off
    // below gathers its own targets.
    DestroyProject(P);

    if (Near(P)) {
        int k = GetCosmeticProject("Sparks", 0);
        OrgProjectStruct* sparks = Pro[k];
        PlaceProject(sparks, P->Position.RX, P->Position.RY, P->Position.RZ);
        sparks->Flag &= ~(PRO_HITOBJECTS | PRO_HITLAND | PRO_ROTATES);
        sparks->Flag |= PRO_LIGHT;
        SetCollisionFlags(sparks);
        SetLife(sparks, 36);
        sparks->GravityModifier = 0.0f;
        sparks->LightColor = {255, 255, 48};
        // Towards the camera; from the camera's own place the fires sit at the centre.
        Vec3 toCamera = GetR(Pro[0]->Position) - GetR(C);
        float len = Length(toCamera);
        // V has length S, which puts the fires on the side of the blast that faces the camera:
        // with S 40 and the camera 200 away, the offset is a fifth of the way. The test avoids
        // dividing by zero.
        Vec3 V = len > 0.0f ? toCamera * (S / len) : Vec3{0, 0, 0};
        if (P->Type & 2) {
            PlayFX("SOUNDS\\rakexplo.wav", sparks, 0.8f, 0.8f, 0);
            if (FXLevel() > 63) {
                int f = GetInstantFlash(P, 2, 14, 20.0f, 0, 0, 0);
                ForceColorProject(f, 254, 0x805, 255, 200, 128);
                // A destroyed object has already shed its own debris through MakeDebris.
                if (!objectDestroyed) {
                    CreateExplDebris(P, crt_CosmeticRand() % 2 + 1, 0, HitLocation);
                    CreateGlows(P, crt_CosmeticRand() % 2 + 3);
                }
            }
            // Three fires follow each other 8 ticks apart, each 10 higher than the last since Y
            // grows downward, and smaller: with S 40 the scales are about 26.7, 16 and 11.4.
            for (int i = 0; i < 3; ++i) {
                SmokeEffect* record = TakeSmoke();
                // The fire's data is built inside a record from the smoke pool, so FireEventStruct
                // must fit in a SmokeEffect. The record is handed to AddFireEvent as its argument.
                auto* fire = new (record) FireEventStruct{};
                fire->Position.RX = C.RX + V.x;
                fire->Position.RY = C.RY + V.y - 10.0f * static_cast<float>(i);
                fire->Position.RZ = C.RZ + V.z;
                fire->Scale = S / (static_cast<float>(i) + 1.5f);
                AddFuncPtrEvent(Now() + 8 * i, AddFireEvent, fire);
            }
        } else {
            CreateShockwave(&C);
            if (FXLevel() > 191) CreateGlows(P, crt_CosmeticRand() % 2 + 3);
        }
    }

    if ((P->Type & 2) && P->HitDamage > 0) {
        // The targets are taken first: their handlers may refile the in-use list.
        std::vector<OrgProjectStruct*> targets;
        for (OrgProjectStruct* T = FirstEnumerated; T; T = T->NextEnumed) {
            // A target must be in use, able to take harm and not indestructible; one with a
            // pending EventStart is passed over.
            if (T != P && (T->Flag & PRO_INUSE) && (T->Player || (T->Flag & PRO_DESTRUCTIBLE)) &&
                T->EventStart == -1 && !(T->Flag & PRO_INDESTRUCTIBLE))
                targets.push_back(T);
            // An entry linked to itself ends the list; without this test the loop would never
            // stop.
            if (T->NextEnumed == T) break;
        }
        for (OrgProjectStruct* T : targets) {
            // The handler of an earlier target may have released this one since the list was
            // taken.
            if (!(T->Flag & PRO_INUSE)) continue;
            Vec3 D = GetR(T->Position) - GetR(P->Position);
            // Both squares are subtracted, so a big target is reached from a little further off:
            // with R 140 and a target radius of 30, the limit is about 143.2 between centres, not
            // 170.
            float Q = SqrLength(D) - T->RadiusR * T->RadiusR;
            if (!(Q < R * R)) continue;
            if (OrgPlayerStruct* a = T->Player) {
                if (!T->ExplodeFunction) continue;
                // Of a vehicle, just the topmost body is told; DamageVehicle ignores a body with a
                // Mother anyway.
                if ((a->Flags & PLAYER_VEHICLE) && T->Mother) continue;
                if ((a->Flags & PLAYER_VEHICLE) ? a->Armor <= 0 : a->Health <= 0) continue;
                float F = std::clamp(5.0f * std::sqrt(std::fabs(Q)) / R, 0.0f, 1.0f);
                if (CountsHit(P)) hit = true;
                uint8_t type = P->Type;
                // The shot bit is cleared during the call so that the target's handler sees a
                // blast and not a direct shot, and the old Type is put back afterwards. With no
                // HitLocation, DamageVehicle reads the third argument as plain damage rather than
                // speed.
                P->Type &= ~1;
                T->ExplodeFunction(T, P, static_cast<float>(P->HitDamage) * F, nullptr, nullptr);
                P->Type = type;
            } else if (T->Flag & PRO_DESTRUCTIBLE) {
                if (RespawnPlayersOn == 1 && !(T->Flag & PRO_WORLDITEM)) {
                    if (hit) ++gAccuracyHit;
                    P->Type &= ~2;
                    return 1;
                }
                T->Health = static_cast<int16_t>(T->Health - P->HitDamage);
                if (T->Health > 0) continue;
                T->Health = 0;
                // Cleared before the chain reaction starts, because the nested Explode gathers
                // targets by this flag and would otherwise take the same object again.
                T->Flag &= ~PRO_DESTRUCTIBLE;
                if (T->Flag & PRO_ONESHOT) {
                    // Thrown away; a mass of nothing counts as one.
                    float K = 400.0f / (T->Mass > 0.0f ? T->Mass : 1.0f);
                    // The throw is directed away from P with speed K, so a mass of 20 gives 20.
                    // When P's centre lies within the target's radius, the sideways push is left
                    // out and the object just goes up.
                    if (Q > 0.0f && SqrLength(D) > 0.0f) SetR(T->Speed, D * (K / Length(D)));
                    T->Speed.RY = -K;
                    T->Flag |= PRO_MOVES | PRO_ROTATES;
                    SetLife(T, 145);
                    T->Speed.PX = static_cast<float>(crt_rand() % 200) * 0.001f - 0.1f;
                    T->Speed.PY = static_cast<float>(crt_rand() % 200) * 0.001f - 0.1f;
                    T->Speed.PZ = static_cast<float>(crt_rand() % 200) * 0.001f - 0.1f;
                    SetCollisionFlags(T);
                } else {
                    // An object with its own blast bit and damage starts another blast from here,
                    // so explosions can nest.
                    Explode(T, nullptr, 0.0f, nullptr, nullptr);
                }
            }
        }
    }
    if (hit) ++gAccuracyHit;
    // With the bit gone, a later call on P cannot set off the blast a second time.
    P->Type &= ~2;
    return 1;
}

namespace {

// The crew of a destroyed vehicle: people thrown out, guns taken off and
// removed next tick, and each of their bodies told.
void ThrowOutCrew(OrgProjectStruct* P, OrgPlayerStruct* me, OrgProjectStruct* Other) {
    std::vector<OrgPlayerStruct*> done;
    // The search starts again from the first child after each crew member, so it does not rely on
    // the child list staying the same while people and guns are taken off. The done list keeps an
    // actor with several bodies from being handled twice and makes the loop end.
    for (;;) {
        OrgPlayerStruct* crew = nullptr;
        for (int i = 0; i < P->nChilds && !crew; ++i) {
            OrgPlayerStruct* a = P->pChilds[i]->Player;
            if (a && a != me && std::find(done.begin(), done.end(), a) == done.end()) crew = a;
        }
        if (!crew) return;
        done.push_back(crew);
        if (!(crew->Flags & PLAYER_VEHICLE)) {
            ForceChangeVehicle(crew, nullptr, 1);
        } else {
            DettachPlayers(me, crew);
            if (crew->Type == TYPE_RED) Error("DamageVehicle, should not delete RED");
            RemoveOrderPlayer(crew);
            AddFuncPtrEvent(Now(), DelayedDeleteVehicle, crew);
        }
        // The body is told after it has been taken off, because DamageVehicle does nothing to a
        // body that still has a Mother.
        if (crew->nProjects > 0) {
            OrgProjectStruct* body = Pro[crew->pProjects[0]];
            if (body->ExplodeFunction) body->ExplodeFunction(body, Other, 10000.0f, nullptr, nullptr);
        }
    }
}

// Lets the parts of a wreck go down together: links between them are kept, which is why SinkShip
// and SinkZeppelin look at Mother. The parts are cut loose from the player, whose record is
// deleted soon, and live on by their own timers.
void SinkParts(OrgPlayerStruct* me, OrgProjectStruct* P, bool drowned) {
    bool boat = CheckIfNotBoat(me->Type) == 0;
    for (int i = 0; i < me->nProjects; ++i) {
        OrgProjectStruct* q = Pro[me->pProjects[i]];
        q->Player = nullptr;
        q->ExplodeFunction = nullptr;
        q->UpdateFunction = nullptr;
        StopProjectSounds(q);
        // A listed type gets 364 ticks to go down, a drowned land vehicle 145.
        SetLife(q, boat || !drowned ? 364 : 145);
        q->Flag &= ~(PRO_BODY | PRO_HITOBJECTS | PRO_HITLAND);
        ClearMotion(q);
        // Invisible parts and the shadow have nothing to show while sinking, so they are hidden
        // and stopped instead.
        if ((q->Flag & PRO_VISIBLE) && q != P->ShadowProject) {
            if (q->RadiusR == 0.0f) q->RadiusR = 10.0f;
            q->Flag |= PRO_KEEPOBJECTS;
            q->UpdateFunction = SinkShip;
            // These types fall under full gravity with little drag and still hit objects; the
            // others sink slowly under half gravity and heavy drag.
            if (me->Type == 25 || me->Type == 53) {
                q->Flag |= PRO_HITOBJECTS;
                q->GravityModifier = 1.0f;
                q->DragInDof = 0.0003f;
                q->DragNotDof = q->DragRotate = 0.0024f;
                q->UpdateFunction = SinkZeppelin;
            } else {
                q->GravityModifier = 0.5f;
                q->DragInDof = q->DragNotDof = 0.6f;
            }
            q->Inertia = 1.0f;
            q->Elasticity = 0.7f;
            q->Flag |= PRO_MOVES;
            q->Flag &= ~(PRO_ROTATES | PRO_DESTRUCTIBLE);
        } else {
            q->Flag &= ~(PRO_VISIBLE | PRO_MOVES | PRO_ROTATES);
        }
        SetCollisionFlags(q);
    }
}

void BreakApart(OrgPlayerStruct* me, OrgProjectStruct* P) {
    // Links inside the vehicle are cut in a pass of their own, since the test compares the
    // Mother's Player with me and the next loop clears that field.
    for (int i = 0; i < me->nProjects; ++i) {
        OrgProjectStruct* q = Pro[me->pProjects[i]];
        StopProjectSounds(q);
        if (q->Mother && q->Mother->Player == me) RemoveChildFromProject(q->Mother, q);
    }
    for (int i = 0; i < me->nProjects; ++i) {
        OrgProjectStruct* q = Pro[me->pProjects[i]];
        q->Player = nullptr;
        q->ExplodeFunction = nullptr;
        q->UpdateFunction = nullptr;
        q->Flag &= ~(PRO_HITOBJECTS | PRO_HITLAND);
        SetLife(q, 109);
        if ((q->Flag & PRO_VISIBLE) && q != P->ShadowProject) {
            q->UpdateFunction = FadePart;
            q->Flag |= PRO_KEEPOBJECTS;
            q->DragInDof = 0.015f;
            q->DragNotDof = 0.02f;
            q->GravityModifier = 0.5f;
            q->Inertia = 1.0f;
            q->Elasticity = 0.7f;
            if (q->RadiusR == 0.0f) q->RadiusR = 10.0f;
            // The direction runs from the vehicle's centre to a point 30 above the part, so pieces
            // fly outward and up. The main body itself gets (0, -30, 0), which is straight up.
            Vec3 d = GetR(q->Position) - Vec3{0, 30, 0} - GetR(P->Position);
            float len = Length(d);
            // A part exactly 30 below the centre gives a zero vector, and is sent upward instead.
            d = len > 0.0f ? d * (1.0f / len) : Vec3{0, -1, 0};
            VertexStruct force{}, centre{};
            // Each axis draws its own factor of 3, 4 or 5, which scatters the directions as well
            // as the strength.
            force.RX = d.x * static_cast<float>(crt_rand() % 3 + 3);
            force.RY = d.y * static_cast<float>(crt_rand() % 3 + 3);
            force.RZ = d.z * static_cast<float>(crt_rand() % 3 + 3);
            ApplyForce(q, &centre, &force);
            q->Flag |= PRO_MOVES | PRO_ROTATES;
            q->Flag &= ~PRO_DESTRUCTIBLE;
            q->Speed.PX = static_cast<float>(crt_rand() % 100) * 0.001f + 0.05f;
            q->Speed.PY = static_cast<float>(crt_rand() % 100) * 0.001f + 0.05f;
            q->Speed.PZ = static_cast<float>(crt_rand() % 100) * 0.001f + 0.05f;
        } else {
            q->Flag &= ~(PRO_VISIBLE | PRO_MOVES | PRO_ROTATES);
            ClearMotion(q);
        }
        SetCollisionFlags(q);
    }
    VertexStruct at = P->Position;
    CreateShockwave(&at);
    P->Flag &= ~PRO_DESTRUCTIBLE;
    P->Mass = 100.0f;
    // The wreck is turned into a bomb: bit 2 and a positive HitDamage are what make Explode run
    // its area blast, so neighbours are hit as well.
    P->Type |= 2;
    P->HitDamage = 9000;
    Explode(P, nullptr, 0.0f, nullptr, nullptr);
    P->Type &= ~2;
}

}  // namespace

// Takes damage off a vehicle's armour and destroys it at zero. With both Other and HitLocation it
// is a collision, and SqrHitSpeed is a speed; without either one, SqrHitSpeed is the damage
// itself, as the blast in Explode and AdjustArmorOnFire pass it. Destruction frees the crew and
// bumpers, lets the parts sink or fly apart, and queues the player's deletion.
int DamageVehicle(OrgProjectStruct* P, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
                  VertexStruct*) {
    if ((P->Flag & PRO_INDESTRUCTIBLE) || P->Mother || !P->Player) return 1;
    OrgPlayerStruct* me = P->Player;
    // Also keeps a vehicle that is already being destroyed from being destroyed again when its own
    // blast or crew call back into this handler.
    if (me->Armor <= 0) return 0;
    bool collision = Other && HitLocation;
    if (collision) {
        if (LofDI < 0) LofDI = GetDataIndex("lof");
        if (Other->DataIndex == LofDI || (Other->Flag & PRO_VEHICLEIGNORES)) return 0;
        // Whatever belongs to an actor riding on this body cannot damage it by collision.
        for (int i = 0; i < P->nChilds; ++i)
            if (P->pChilds[i]->Player && P->pChilds[i]->Player == Other->Player) return 1;
    }
    int N = 0;
    int result = 1;
    bool drowned = false;
    if (!collision) {
        N = static_cast<int>(SqrHitSpeed);
        // This exact value marks drowning. It is far beyond what a 16-bit armour can hold, so the
        // vehicle is surely destroyed, with a splash in place of the explosion sound and by
        // sinking instead of breaking apart.
        if (N == 471147) {
            VertexStruct zero{};
            CreateWaterSplash(P, &zero, 80.0f);
            drowned = true;
        }
    } else {
        int shotBits = Other->Type & 3;
        // An explosive shot does no direct damage here; the blast in Explode reaches the vehicle
        // on its own, with the shot bit cleared and no HitLocation.
        if (shotBits == 3) return 1;
        // The penetration factor scales the damage: 0.5 against a HitDamage of 80 takes 40.
        if (shotBits == 1 || shotBits == 2)
            N = static_cast<int>(CheckArmorPenetration(Other->AmmoType, me->ArmorType) *
                                 static_cast<float>(Other->HitDamage));
        if (Other->ProInx == gLandScape) {
            if (CheckIfNotBoat(me->Type)) {
                if (!P->LandFace) {
                    VertexStruct at = P->Position;
                    GetLandFace(P, &at);
                }
                if (!P->LandFace) {
                    std::printf("DamageVehicle(): no land face under Pro[%d], no crash damage\n", P->ProInx);
                } else if (SqrHitSpeed > 30.0f) {
                    N = 1000;
                } else if (SqrHitSpeed > 7.5f) {
                    N = static_cast<int>(SqrHitSpeed * 0.025f * 20.0f);
                    SndBigCollision(P);
                } else if (SqrHitSpeed > 0.5f) {
                    SndSmallCollision(P);
                }
            }
        } else {
            // The result matches the 0 that CrushedByVehicle returns when the object gives way.
            if (Other->ExplodeFunction == CrushedByVehicle) result = 0;
            if (!(Other->Flag & PRO_NOIMPULSE) && !(Other->Type & 1)) {
                // Damage starts at 10 here, but the loud sound already at 7.5, so a bump of 8 is
                // heard and costs nothing.
                if (SqrHitSpeed > 10.0f) N = static_cast<int>(SqrHitSpeed * 0.025f * 20.0f);
                if (SqrHitSpeed > 7.5f)
                    SndBigCollision(P);
                else if (SqrHitSpeed > 0.5f)
                    SndSmallCollision(P);
            }
        }
    }
    me->Armor = static_cast<int16_t>(std::max(0, me->Armor - N));
    if (me->Armor > 0) return result;

    me->ControlFunction = nullptr;
    if (!drowned) SndExplosion(P);
    if (P->Mother && P->Mother->Player && P->Mother->Player != me) DettachPlayers(P->Mother->Player, me);
    // Must come before the parts are taken apart, since the crew are found among P's children and
    // the vehicle's own by their Player.
    ThrowOutCrew(P, me, Other);
    // Bumpers are matched through the Player of the bodies they join, so they are freed before
    // SinkParts or BreakApart clears those pointers.
    for (int j = BMax - 1; j >= 0; --j) {
        BumperStruct* b = Bum[j];
        if ((b->Mother && b->Mother->Player == me) || (b->Child && b->Child->Player == me)) FreeBumper(j);
    }
    if (CheckIfNotBoat(me->Type) == 0 || drowned)
        SinkParts(me, P, drowned);
    else
        BreakApart(me, P);
    // The parts now belong to no one and fade by their own timers, so the deletion of me finds
    // none to handle.
    me->nProjects = 0;
    RemoveOrderPlayer(me);
    // Queued rather than done at once, because this handler can be called from code that still
    // holds the player, such as AdjustArmorOnFire.
    AddFuncPtrEvent(Now(), DelayedDeleteVehicle, me);
    std::fflush(stdout);
    return result;
}

void DelayedDeleteVehicle(void* player) {
    auto* me = static_cast<OrgPlayerStruct*>(player);
    if (!(me->Flags & PLAYER_VEHICLE)) Error("DelayedDeleteVehicle is not vehicle");
    // An AI-driven vehicle goes with its AI record; any other is removed here.
    if (!DeleteActorAI(me)) DeletePlayer(me, 1);
    std::fflush(stdout);
}

// Breaks a light object under something heavier. A null Other always crushes it; otherwise Other
// must have the greater mass and be a shot or belong to a vehicle. So a person does not crush it,
// and equal mass is not enough. It returns 0 when the object gives way and 1 when it stands.
int CrushedByVehicle(OrgProjectStruct* P, OrgProjectStruct* Other, float, VertexStruct*, VertexStruct*) {
    if (RespawnPlayersOn == 1 || (P->Flag & PRO_INDESTRUCTIBLE)) return 1;
    if (Other) {
        if (!(Other->Mass > P->Mass)) return 1;
        if (Other->Type & 1) {
            if (Near(P)) MakeDebris(P, 0);
            P->ExplodeFunction = nullptr;
            DestroyProject(P);
            return 0;
        }
        if (!Other->Player || !(Other->Player->Flags & PLAYER_VEHICLE)) return 1;
    }
    P->ExplodeFunction = nullptr;
    if (Near(P)) MakeDebris(P, 0);
    DestroyProject(P);
    return 0;
}

// Fells a tree instead of removing it: it loses its collisions, gets one push near the top and
// turns until CheckTree finds it down. Shots do not fell it, as Other must be a heavier body of a
// vehicle, or null.
int TreeExplodeFunction(OrgProjectStruct* P, OrgProjectStruct* Other, float, VertexStruct*, VertexStruct*) {
    if (RespawnPlayersOn == 1) return 1;
    if (P->Flag & PRO_MOVES) return 0;
    if (Other && !(Other->Mass > P->Mass && Other->Player && (Other->Player->Flags & PLAYER_VEHICLE))) return 1;
    P->Flag &= ~(PRO_HITOBJECTS | PRO_HITLAND);
    P->Flag |= PRO_ROTATES;
    SetCollisionFlags(P);
    SetR(P->Force, 0, 0, 0);
    SetP(P->Force, 0, 0, 0);
    P->DragInDof = P->DragNotDof = 0.0001f;
    // Pushed along the vehicle's forward axis; a script's damage fells it along its own.
    VertexStruct force = Other ? Other->Dof : P->Dof;
    // Y grows downward, so the push acts 15 above the origin along the tree's own axis; off the
    // centre like this, it turns the tree.
    VertexStruct lever = AsR(InProjectAxes(P, {0, -15, 0}));
    ApplyForce(P, &lever, &force);
    // Starts the check that runs each tick until the tree is down.
    AddFuncPtrEvent(Now() + 1, CheckTree, P);
    // Without its handler the tree cannot be felled a second time while it is falling.
    P->ExplodeFunction = nullptr;
    P->Flag &= ~PRO_DESTRUCTIBLE;
    // DestroyProject is not used, as it would hide the tree at once, so the hook is run here.
    RunHook(P, "Destroyed");
    return 0;
}

void CheckTree(void* tree) {
    auto* P = static_cast<OrgProjectStruct*>(tree);
    // The sign changes when the up axis passes the horizontal; until then the check is queued for
    // the next tick.
    if (P->Up.RY >= 0.0f) {
        AddFuncPtrEvent(Now() + 1, CheckTree, P);
        return;
    }
    // Stopping the rotation leaves the trunk lying where it is while FadePart takes over for 109
    // ticks.
    P->Flag &= ~PRO_ROTATES;
    SetCollisionFlags(P);
    P->UpdateFunction = FadePart;
    PlayFX("SOUNDS\\FX\\fall.wav", P, 0.8f, 0.5f, 0);
    SetLife(P, 109);
}

// Update function of a sinking part: each call adds 0.005 of roll, about the part's own Dof
// relative to its Mother, or through the roll angle for a part that hangs on nothing.
void SinkShip(OrgProjectStruct* part) {
    if (part->Mother)
        RotateProject(part, part->Mother, &part->Dof, 0.005f);
    else
        part->DeltaRollAngle += 0.005f;
    std::printf("Sink Pos(%f,%f,%f)\n", part->Position.RX, part->Position.RY, part->Position.RZ);
    FadePart(part);
}

void SinkZeppelin(OrgProjectStruct* part) {
    // The roll stops once the sideways lean of the up axis reaches 0.1, about 6 degrees, so the
    // hull tilts a little and does not turn over.
    if (part->Up.RX < 0.1f) {
        if (part->Mother)
            RotateProject(part, part->Mother, &part->Dof, 0.005f);
        else
            part->DeltaRollAngle += 0.005f;
    }
    FadePart(part);
    ZeppelinFXUpdate(part);
}

// Breaks a mesh into loose triangles. A sample of the faces of P's medium mesh is taken, and for
// each one an exptria project is given its look, shape and place, then thrown upward and left to
// fade. Nothing happens without a medium mesh or faces. P itself is not changed, so the callers
// hide it.
void MakeDebris(OrgProjectStruct* P, int Smoke) {
    GetObjects(P->ProInx);
    OrgObjectStruct* M = P->Medium;
    if (!M) return;
    int n = M->nFaces;
    if (n <= 0) return;
    // Limits the pieces to under 50, or under 25 at lower detail. With 500 faces at high detail
    // the step is 10, which uses faces 10, 21, 32 and so on, 45 in all. A mesh of fewer than 50
    // faces has a step of 0 there and uses each face.
    int step = FXLevel() > 127 ? n / 50 : n / 25;
    int countdown = step;
    int made = 0;
    for (int i = 0; i < n; ++i) {
        if (--countdown >= 0) continue;
        countdown = step;
        OrgFaceStruct* src = M->OrgpFaces[i];
        if (src->nVertices < 3) continue;
        int k = GetCosmeticProject("exptria", 0);
        OrgProjectStruct* d = Pro[k];
        GetObjects(k);
        VertexStruct* v0 = src->pVertices[0];
        // The look goes to all three detail levels, so a piece keeps its texture and colour when
        // another level is drawn.
        for (OrgObjectStruct* o : {d->Large, d->Medium, d->Small}) {
            if (!o || o->nFaces < 1) continue;
            OrgFaceStruct* f = o->OrgpFaces[0];
            f->texturePtr = src->texturePtr;
            if (f->TexCoords && src->TexCoords)
                for (int j = 0; j < 3 && j < f->nVertices; ++j) f->TexCoords[j] = src->TexCoords[j];
            f->Type = static_cast<uint16_t>(src->Type + 1);
            f->r = src->r, f->g = src->g, f->b = src->b, f->alpha = src->alpha;
        }
        d->Flag |= PRO_FULLBRIGHT | PRO_KEEPOBJECTS;
        if (d->Large && d->Large->nFaces > 0) {
            OrgFaceStruct* f = d->Large->OrgpFaces[0];
            for (int j = 0; j < 3 && j < f->nVertices; ++j) {
                // Corners are stored relative to the first one, which becomes the piece's origin;
                // a face with more than three corners gives just its first triangle.
                f->pVertices[j]->RX = src->pVertices[j]->RX - v0->RX;
                f->pVertices[j]->RY = src->pVertices[j]->RY - v0->RY;
                f->pVertices[j]->RZ = src->pVertices[j]->RZ - v0->RZ;
            }
        }
        // That first corner is turned by P's axes and added to its position. With P's axes copied
        // as well, the piece starts exactly over the face it came from.
        Vec3 at = InProjectAxes(P, GetR(*v0)) + GetR(P->Position);
        d->Dof = P->Dof, d->Up = P->Up, d->Right = P->Right;
        PlaceProject(d, at.x, at.y, at.z);
        d->Mass = P->Mass;
        d->RadiusR = P->RadiusR;
        d->OrgRadiusR = P->OrgRadiusR;
        VertexStruct force{}, centre{};
        force.RX = static_cast<float>(crt_CosmeticRand() % 6 - 3);
        // Ranges from -5 to -1, so the pieces always start upward.
        force.RY = static_cast<float>(crt_CosmeticRand() % 5 - 5);
        force.RZ = static_cast<float>(crt_CosmeticRand() % 6 - 3);
        ApplyForce(d, &centre, &force);
        d->Speed.PX = static_cast<float>(crt_CosmeticRand() % 200) * 0.001f - 0.1f;
        d->Speed.PY = static_cast<float>(crt_CosmeticRand() % 200) * 0.001f - 0.1f;
        d->Speed.PZ = static_cast<float>(crt_CosmeticRand() % 200) * 0.001f - 0.1f;
        // The pieces fall through land and objects and cost no collision tests.
        d->Flag &= ~(PRO_HITOBJECTS | PRO_HITLAND);
        SetCollisionFlags(d);
        SetLife(d, 72);
        // When Smoke is set, one piece in seven trails smoke, starting with the first.
        d->UpdateFunction = Smoke && made % 7 == 0 ? FadeAndSmokePart : FadePart;
        ++made;
    }
}

// Turns a handler into a number and ExplodeFunctionOfCode turns it back, so the two must change
// together. Handlers other than these two give 0, which comes back as null.
int ExplodeFunctionCode(ExplodeFunctionType f) {
    if (f == CrushedByVehicle) return 1;
    if (f == TreeExplodeFunction) return 2;
    return 0;
}

ExplodeFunctionType ExplodeFunctionOfCode(int code) {
    if (code == 1) return CrushedByVehicle;
    if (code == 2) return TreeExplodeFunction;
    return nullptr;
}

// Makes the next use look up both library indices by name again.
void effects::ResetDestructionForTest() { BombDataIndex = LofDI = -1; }
