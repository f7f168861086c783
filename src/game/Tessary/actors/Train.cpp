/*
 * Builds two kinds of train, each as one actor made of many projects, and supplies their control
 * and hit functions. CreateTrain makes the locomotive first, because the other functions look it
 * up as part 0 of the actor. The running train gets its wagons later from a queued event, while
 * the standing train gets them at once, before its locomotive is moved into place. On the standing
 * train the wagons' hit handler fills a shared table of touching bodies; the coal wagon's update
 * function reads it to shift the route points of riding AIs and empties it when a countdown ends.
 */
#include "game/Tessary/actors/Train.h"

#include <utility>
#include <vector>

#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmath.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/3dcode/Vec3.h"
#include "engine/Misc/Event.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "game/Script/Screxec.h"
#include "game/Script/Scrinst.h"
#include "game/Tessary/actors/Car.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/combat/VehicleSound.h"
#include "platform/crt.h"

// One table serves the whole game, not one per train. TouchedWagon fills free slots,
// CopyMotherSpeed reads them, and entries are wiped all together, not one by one.
TouchedStruct TouchedProjects[TOUCHED_SLOTS];
int TimeOut = TOUCHED_PERIOD;

namespace {

constexpr float PI_2 = 1.5707964f;

int Now() { return gPacketCounter; }

// Needs an actor with at least one part. The callers test nProjects first or run right after the
// locomotive was made.
OrgProjectStruct* Loco(const OrgPlayerStruct* p) { return Pro[p->pProjects[0]]; }

VertexStruct R(float x, float y, float z) {
    VertexStruct v{};
    v.RX = x, v.RY = y, v.RZ = z;
    return v;
}

// A wheel held at its offset on the mother (wagon or locomotive), placed at
// (x, y, z) in the world.
int AddTrainWheel(OrgPlayerStruct* me, OrgProjectStruct* mother, float ox, float oy, float oz, float x, float y,
                  float z, float drag) {
    int k = VehiclePart(me, "Car2Whe", 1);
    // A negative index means the part could not be made. It is passed on as -1, and the callers
    // stop building there.
    if (k < 0) return -1;
    OrgProjectStruct* w = Pro[k];
    ClearPartFlag(w, PRO_HITOBJECTS);
    MatchDetail(w, mother);
    w->DragInDof = w->DragNotDof = drag;
    PlaceProject(w, x, y, z);
    VertexStruct at = R(ox, oy, oz), zero{}, axis = R(0, 1, 0);
    // The joint ties the point (ox, oy, oz) of the mother to the wheel's own origin, wherever the
    // wheel was placed just before. AddWagons depends on this, since it places its wheels at the
    // locomotive and not at their wagons.
    MallocBumper(mother, &at, w, &zero, &at, &axis, 0.0f, 0.0f, 0.02f, 2.0f, 2);
    w->PermanentGrip = 6;
    return k;
}

// A rigid coupling: the wagon's point meets the point of the one in front.
void Couple(OrgProjectStruct* front, VertexStruct at, OrgProjectStruct* wagon, VertexStruct bar) {
    VertexStruct axis = R(0, 1, 0);
    MallocBumper(front, &at, wagon, &bar, nullptr, &axis, 0.0f, 0.0f, 0.0f, 0.0f, FIX_TOWBAR);
}

// Adapts StartEngine to the event queue, which hands its argument over as an untyped pointer.
void StartEngineEvent(void* player) { StartEngine(static_cast<OrgPlayerStruct*>(player)); }

}  // namespace

void CreateTrain(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    // Set before any part is requested, so if the locomotive cannot be made CreateShip reports a
    // missing body and not an unknown type.
    me->Type = Type;
    me->Flags |= PLAYER_VEHICLE;
    me->RadarTarget = -1;
    me->FireDelay = 0;
    me->Armor = 100;
    me->ArmorAbsorbs = 1.0f;
    me->ControlFunction = ControlTrain;
    me->ReactionSpeed = 0.05f;
    int k = VehiclePart(me, "train", 1);
    if (k < 0) return;
    OrgProjectStruct* loco = Pro[k];
    loco->Flag |= PRO_BODY;
    loco->DragInDof = 0.01f;
    loco->DragNotDof = 0.05f;
    loco->DragRotate = 0.05f;
    loco->MaximumTurning = 0.9f;
    loco->Mass = 100000.0f;
    loco->GearRatio[0] = 1.0f;
    loco->Elasticity = 0.0f;
    loco->MaximumPower = 2.0f * Gravity;
    loco->InstanceModifier = 2.0f;
    loco->ExplodeFunction = DamageTrain;
    // The locomotive first goes to the world origin, so that offsets on it can serve as world
    // positions while its parts are added. The last PlaceProject of each branch moves it to its
    // real place.
    PlaceProject(loco, 0, 0, 0);
    AddSmoke(loco, 0, -40, 45, 6.0f, 1.0f, 10, 3, 1, 0);

    if (Type == TYPE_STRAIN) {
        ClearPartFlag(loco, PRO_ROTATES | PRO_MOVES | PRO_HITLAND);
        // Must run before the locomotive is moved: the three zeros say that it still stands at the
        // origin, and the wagons' positions are worked out from them.
        AddSpecialWagons(me, 0, 0, 0);
        AddFuncPtrEvent(Now(), StartEngineEvent, me);
        // The locomotive stands 200 units along x from the requested point; y and z are used as
        // given.
        PlaceProject(loco, x + 200.0f, y, z);
        return;
    }
    loco->PermanentGrip = 1;
    const float wheels[6][3] = {{-8, 4, 50}, {8, 4, 50}, {-8, 4, -50}, {8, 4, -50}, {-8, 4, 0}, {8, 4, 0}};
    for (int i = 0; i < 6; ++i) {
        const float* o = wheels[i];
        // The offset is passed twice, as the joint's point and as the world position. The two
        // agree because the locomotive is at the origin.
        int w = AddTrainWheel(me, loco, o[0], o[1], o[2], o[0], o[1], o[2], 0.05f);
        if (w < 0) return;
        // Only wheel 2, at (-8, 4, -50), stays visible. The other five are hidden but keep their
        // joints.
        if (i != 2) ClearPartFlag(Pro[w], PRO_VISIBLE);
    }
    // AddWagons reads the locomotive's position and direction when the event runs. Both can still
    // change after this line, through the move below and through AlignProject in NewVehicle or
    // CreateAI.
    AddFuncPtrEvent(Now(), AddWagons, me);
    PlaceProject(loco, x, y, z);
}

void AddWagons(void* player) {
    auto* me = static_cast<OrgPlayerStruct*>(player);
    if (me->nProjects < 1) return;
    OrgProjectStruct* loco = Loco(me);
    // The wagons start behind the train and are pulled into place at the first
    // tick, their wheels beside the locomotive.
    Vec3 back = GetR(loco->Position) - GetR(loco->Dof) * 1000.0f;
    Vec3 beside = GetR(loco->Position);

    int c = VehiclePart(me, "cwagon", 1);
    if (c < 0) return;
    OrgProjectStruct* coal = Pro[c];
    coal->InstanceModifier = 3.0f;
    coal->DragInDof = 0.1f;
    coal->DragNotDof = 0.2f;
    ClearPartFlag(coal, PRO_HITOBJECTS);
    PlaceProject(coal, back.x, back.y, back.z);
    // The points are local to their own bodies: -63 on the locomotive meets 43 on the wagon, so
    // the coal wagon's centre settles 63 + 43 = 106 units behind the locomotive's.
    Couple(loco, R(0, 0, -63), coal, R(0, 0, 43));
    // Collects each wheel's wagon and local offset for the loop at the end: two for the coal wagon
    // and four for each goods wagon, 2 + 2 * 4 = 10 in all.
    std::vector<std::pair<OrgProjectStruct*, Vec3>> wheels = {{coal, {-8, 6, 0}}, {coal, {8, 6, 0}}};

    OrgProjectStruct* front = coal;
    // The rear coupling point of the wagon in front: -25 on the coal wagon, then -63 on a goods
    // wagon. The first goods wagon therefore settles 25 + 82 = 107 units behind the coal wagon,
    // the second 63 + 82 = 145 behind the first.
    float hitch = -25.0f;
    for (int i = 0; i < 2; ++i) {
        int g = VehiclePart(me, "gwagon", 1);
        if (g < 0) return;
        OrgProjectStruct* wagon = Pro[g];
        wagon->InstanceModifier = 3.0f;
        ClearPartFlag(wagon, PRO_HITOBJECTS);
        wagon->DragInDof = 0.1f;
        wagon->DragNotDof = 0.2f;
        wagon->Elasticity = 0.0001f;
        PlaceProject(wagon, back.x, back.y, back.z);
        Couple(front, R(0, 0, hitch), wagon, R(0, 0, 82));
        for (Vec3 o : {Vec3{-4, 4, 25}, Vec3{4, 4, 25}, Vec3{-4, 4, -25}, Vec3{4, 4, -25}})
            wheels.push_back({wagon, o});
        front = wagon;
        hitch = -63.0f;
    }
    for (auto& [wagon, o] : wheels) {
        int w = AddTrainWheel(me, wagon, o.x, o.y, o.z, beside.x, beside.y, beside.z, 0.2f);
        if (w < 0) return;
        ClearPartFlag(Pro[w], PRO_VISIBLE);
    }
}

void AddSpecialWagons(OrgPlayerStruct* me, float x, float y, float z) {
    for (TouchedStruct& t : TouchedProjects) t = TouchedStruct{};
    OrgProjectStruct* loco = Loco(me);
    int c = VehiclePartAt(me, "cwagon", 1, loco, x, y, z - 115.0f);
    if (c < 0) return;
    ClearPartFlag(Pro[c], PRO_HITLAND);
    // Only the coal wagon gets this function, so the countdown drops once for each update of the
    // train and not once for each wagon.
    Pro[c]->UpdateFunction = CopyMotherSpeed;
    for (int i = 0; i < 9; ++i) {
        // Wagon 0 lies at z - 248, wagon 1 at z - 443 and wagon 8 at z - 248 - 1560 = z - 1808.
        float wz = z - 248.0f - 195.0f * static_cast<float>(i);
        int k = VehiclePartAt(me, i < 8 ? "trainw" : "trainl", 1, loco, x, y + 9.0f, wz);
        if (k < 0) return;
        OrgProjectStruct* wagon = Pro[k];
        ClearPartFlag(wagon, PRO_HITLAND);
        wagon->ExplodeFunction = TouchedWagon;
        // The wagons' doors and cargo have scripts of their own.
        int disabled = ScriptDisabled;
        ScriptDisabled = 0;
        AddWagonItems(me, wagon, i);
        int d = VehiclePart(me, "edoor", 0);
        if (d < 0) return;
        OrgProjectStruct* door = Pro[d];
        // The door is placed and turned in world coordinates first and hung on the wagon
        // afterwards.
        PlaceProject(door, x - 6.5f, y + 9.0f - 24.5f, wz + 79.5f);
        VertexStruct up = door->Up;
        RotateProject(door, nullptr, &up, PI_2);
        ClearPartFlag(door, PRO_HITLAND | PRO_MOVES);
        AddChildToProject(wagon, door);
        // Wagon 0, which holds the artifact, has a door without a script; the doors of the other
        // wagons keep theirs.
        if (i == 0 && door->pScriptInstance) KillScriptInstance(door->pScriptInstance);
        ScriptDisabled = disabled;
        // The two side parts at wz - 100 lie about halfway along the 195 unit step to the next
        // wagon, so the last wagon gets none.
        if (i == 8) break;
        for (float side : {-19.0f, 19.0f}) {
            int f = VehiclePartAt(me, "trainfe", 1, wagon, x + side, y + 9.0f - 7.0f, wz - 100.0f);
            if (f < 0) return;
            Pro[f]->InstanceModifier = 4.0f;
            ClearPartFlag(Pro[f], PRO_HITLAND);
        }
    }
}

// Wagon 0 gets the artifact; the others get one or two pieces of cargo. An item that cannot be
// made is skipped and the wagon stays usable without it.
void AddWagonItems(OrgPlayerStruct* me, OrgProjectStruct* wagon, int number) {
    VertexStruct at = WorldPosition(wagon);
    auto item = [&](const char* name, float dx, float dy, float dz) -> OrgProjectStruct* {
        int k = VehiclePart(me, name, 1);
        if (k < 0) return nullptr;
        OrgProjectStruct* p = Pro[k];
        PlaceProject(p, at.RX + dx, at.RY + dy, at.RZ + dz);
        return p;
    };
    auto hang = [&](OrgProjectStruct* p) {
        ClearPartFlag(p, PRO_MOVES | PRO_HITLAND);
        AddChildToProject(wagon, p);
    };
    if (number == 0) {
        OrgProjectStruct* a = item("Artifact", 8, -14, 0);
        if (!a) return;
        VertexStruct up = a->Up;
        RotateProject(a, nullptr, &up, PI_2);
        a->Flag |= PRO_NOIMPULSE;
        hang(a);
        return;
    }
    // CreateShip seeds crt_rand with a fixed number before the builder runs, so the layout repeats
    // from build to build as long as the draws before this one stay the same. An extra crt_rand
    // call earlier in the build can change it.
    if (crt_rand() & 1) {
        if (OrgProjectStruct* p = item("cargo", 13, -12, 0)) hang(p);
    } else {
        if (OrgProjectStruct* p = item("cargo", 13, -12, -50)) hang(p);
        if (OrgProjectStruct* p = item("cargo", -13, -12, 0)) hang(p);
    }
}

void ControlTrain(OrgPlayerStruct* me) {
    if (me->nProjects < 1) return;
    OrgProjectStruct* loco = Loco(me);
    if (me->Type == TYPE_STRAIN) {
        // The standing train takes no steering. Any speed at all sets full power; at rest the
        // power is left as it was.
        if (SqrLengthR(&loco->Speed) > 0.0f) loco->PartOfPower = 1.0f;
    } else {
        loco->PartOfPower = me->Speed;
        SteerBody(loco, me->Yaw, 0.1f, 0.02f);
    }
    SndControlVehicle(loco);
}

// Damage depends on what was hit. Land does nothing up to a squared speed of 2 and 10000 above it,
// against the 100 armor set in CreateTrain: 1.5 is harmless, 2.5 is not. Another project does its
// own HitDamage, and a hit without a project does the squared speed itself. Negative values count
// as zero.
int DamageTrain(OrgProjectStruct* P, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct*, VertexStruct*) {
    float damage = 0.0f;
    if (Other && Other->ProInx == gLandScape)
        damage = SqrHitSpeed > 2.0f ? 10000.0f : 0.0f;
    else if (Other)
        damage = Other->HitDamage > 0 ? static_cast<float>(Other->HitDamage) : 0.0f;
    else
        damage = SqrHitSpeed > 0.0f ? SqrHitSpeed : 0.0f;
    if (damage > 0.0f) DamageVehicle(P, nullptr, damage, nullptr, nullptr);
    return 1;
}

int TouchedWagon(OrgProjectStruct*, OrgProjectStruct* Other, float, VertexStruct*, VertexStruct*) {
    if (!Other || !Other->Player || Other->Player->nProjects < 1 || Other->Player->pProjects[0] != Other->ProInx)
        return 0;
    // The whole table is searched before a slot is taken, so a body that keeps touching the wagons
    // holds one slot only. The result is 1 only for a newly stored body.
    for (const TouchedStruct& t : TouchedProjects)
        if (t.Project == Other) return 0;
    for (TouchedStruct& t : TouchedProjects) {
        if (t.Project) continue;
        t.Project = Other;
        t.Player = Other->Player;
        return 1;
    }
    return 0;
}

void CopyMotherSpeed(OrgProjectStruct* p) {
    if (p->Mother) {
        // The factor makes the posts lag slightly behind the train: a speed of 10 along z shifts
        // them by 9.9 per call.
        Vec3 s = GetR(p->Mother->Speed) * 0.99f;
        for (const TouchedStruct& t : TouchedProjects) {
            OrgProjectStruct* q = t.Project;
            // A body freed or handed to another actor since is no rider any more.
            if (!q || !(q->Flag & PRO_INUSE) || q->Player != t.Player || t.Player->nProjects < 1 ||
                t.Player->pProjects[0] != q->ProInx)
                continue;
            // Finds the AI by its body's index and does nothing if there is none, as for a human
            // player on the wagon.
            MoveAIPatrolPoints(q->ProInx, s.x, s.y, s.z);
        }
    }
    // The table is emptied on every 18th call. Bodies still on a wagon are stored again at their
    // next hit, and one that has left is carried along for no more than those 18 calls.
    if (--TimeOut <= 0) {
        TimeOut = TOUCHED_PERIOD;
        for (TouchedStruct& t : TouchedProjects) t = TouchedStruct{};
    }
}

void ResetTrainsForTest() {
    for (TouchedStruct& t : TouchedProjects) t = TouchedStruct{};
    TimeOut = TOUCHED_PERIOD;
}
