/*
 * Links projects into mother and child trees, groups them under players, and keeps the table of
 * bumpers that join two projects. A child's Position is relative to its mother, so linking
 * subtracts the summed positions of the mothers above it and unlinking adds them back; the walk up
 * the Mother pointers is shared by both. Attaching one player to another links only their first
 * projects but changes the flags of all the child player's projects, and detaching restores those
 * flags before it undoes the link. Failures are reported through Error and the function then
 * returns without a result code.
 */
#include "engine/3dcode/3Dlinking.h"

#include <cstdio>
#include <cstdlib>

#include "engine/3dcode/3Dmath.h"
#include "engine/3dcode/Actor.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Vec3.h"
#include "system/Fatal.h"

BumperStruct** Bum = nullptr;
int BMax = 0;

namespace {
int motherDepth = 0;

void ZeroR(VertexStruct& v) { v.RX = v.RY = v.RZ = 0.0f; }
void ZeroP(VertexStruct& v) { v.PX = v.PY = v.PZ = 0.0f; }
void ZeroRP(VertexStruct& v) {
    ZeroR(v);
    ZeroP(v);
}
}  // namespace

// Adds the Position of each ancestor to v, but not the project's own. Only translations are
// summed; the mothers' rotations play no part. With a mother at RX 10 and a grandmother at RX 100,
// a v of 5 becomes 115. The depth limit ends the walk if the Mother pointers form a loop.
void AddMotherPosition(const OrgProjectStruct* project, VertexStruct* v) {
    motherDepth = 0;
    for (const OrgProjectStruct* m = project->Mother; m; m = m->Mother) {
        if (++motherDepth > MAX_MOTHER_DEPTH) {
            int depth = motherDepth;
            motherDepth = 0;
            Error("AddMotherPosition(%d)", depth);
            return;
        }
        v->RX += m->Position.RX;
        v->RY += m->Position.RY;
        v->RZ += m->Position.RZ;
    }
    motherDepth = 0;
}

// Sums into a copy, so the project's own relative Position stays as it is.
VertexStruct WorldPositionWithMothers(const OrgProjectStruct* project) {
    VertexStruct v{};
    SetR(v, GetR(project->Position));
    AddMotherPosition(project, &v);
    return v;
}

// Links without touching Position, so the caller must already hold it relative to the mother.
// AddChildToProject does the conversion for a world position.
void BindChildToProject(OrgProjectStruct* mother, OrgProjectStruct* child) {
    if (child->Mother) {
        Error("Mother already exists in AddChildToProject");
        return;
    }
    if (mother == child) {
        Error("BindChildToProject(Mother and Child is same)");
        return;
    }
    // Room grows four slots at a time: with 4 children in 4 slots, the next one makes it 8.
    if (mother->nChilds >= mother->nAllocatedChilds) {
        if (mother->nAllocatedChilds + 4 > MAX_CHILDS) {
            Error("BindChildToProject() Pro[%d] cannot hold more than %d children", mother->ProInx, MAX_CHILDS);
            return;
        }
        int capacity = mother->nAllocatedChilds + 4;
        // The result goes to a temporary first, so a failed realloc leaves the old child array in
        // place.
        void* grown = std::realloc(mother->pChilds, capacity * sizeof(OrgProjectStruct*));
        if (!grown) {
            Error("Could not add Child to Project");
            return;
        }
        mother->pChilds = static_cast<OrgProjectStruct**>(grown);
        mother->nAllocatedChilds = static_cast<uint8_t>(capacity);
    }
    mother->pChilds[mother->nChilds++] = child;
    child->Mother = mother;
    // A child takes over its mother's rotation bit at the moment of linking; the bit is not
    // cleared when the link is removed.
    if (mother->Flag & PRO_ROTATES) {
        child->Flag |= PRO_ROTATES;
        SetCollisionFlags(child);
    }
}

void AddChildToProject(OrgProjectStruct* mother, OrgProjectStruct* child) {
    BindChildToProject(mother, child);
    // Binding returns no status, so the Mother pointer shows whether the link was made; an
    // unlinked child keeps its world position.
    if (child->Mother != mother) return;
    VertexStruct chain{};
    AddMotherPosition(child, &chain);
    child->Position.RX -= chain.RX;
    child->Position.RY -= chain.RY;
    child->Position.RZ -= chain.RZ;
}

void RemoveChildFromProject(OrgProjectStruct* mother, OrgProjectStruct* child) {
    int at = -1;
    for (int i = 0; i < mother->nChilds; ++i) {
        if (mother->pChilds[i] == child) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        Error("RemoveChildFromProject()");
        return;
    }
    // Must come before Mother is cleared, because the walk starts from that pointer. Position
    // becomes a world position again.
    AddMotherPosition(child, &child->Position);
    child->Mother = nullptr;
    // Closes the gap and keeps the order of the remaining children.
    for (int i = at; i + 1 < mother->nChilds; ++i) mother->pChilds[i] = mother->pChilds[i + 1];
    --mother->nChilds;
    ZeroRP(child->Force);
    ZeroP(child->PosAdjust);
    ZeroRP(child->SpeedAdjust);
}

// The order of calls matters: the first project added becomes pProjects[0], the one AttachPlayers
// links.
void AddProjectToPlayer(OrgPlayerStruct* player, int projectIndex) {
    if (player->nProjects >= MAX_PLAYER_PROJECTS) {
        Error("AddProjectToPlayer() player %d cannot hold more than %d projects", player->Counter,
              MAX_PLAYER_PROJECTS);
        return;
    }
    player->pProjects[player->nProjects++] = projectIndex;
    Pro[projectIndex]->Player = player;
}

void AttachPlayers(OrgPlayerStruct* mother, OrgPlayerStruct* child) {
    for (int i = 0; i < child->nProjects; ++i) {
        OrgProjectStruct* p = Pro[child->pProjects[i]];
        // Saved before any bit changes, since DettachPlayers copies it back whole.
        p->OrgFlag = p->Flag;
        p->Flag &= ~PRO_HITOBJECTS;
        SetCollisionFlags(p);
        p->Flag &= ~PRO_HITLAND;
        SetCollisionFlags(p);
        p->Flag &= ~PRO_MOVES;
        SetCollisionFlags(p);
        p->Flag |= PRO_ROTATES;
        SetCollisionFlags(p);
    }
    AddChildToProject(Pro[mother->pProjects[0]], Pro[child->pProjects[0]]);
    std::printf("AttachPlayers(%d,%d)\n", mother->Counter, child->Counter);
}

void DettachPlayers(OrgPlayerStruct* mother, OrgPlayerStruct* child) {
    OrgProjectStruct* motherBody = Pro[mother->pProjects[0]];
    OrgProjectStruct* childBody = Pro[child->pProjects[0]];
    if (childBody->Mother != motherBody) {
        Error("DettachPlayers");
        return;
    }
    for (int i = 0; i < child->nProjects; ++i) {
        OrgProjectStruct* p = Pro[child->pProjects[i]];
        // Drops whatever was changed in Flag while attached, including a rotation bit gained from
        // the mother.
        p->Flag = p->OrgFlag;
        SetCollisionFlags(p);
        p->LandFace = motherBody->LandFace;
        p->DetectRotated = 0;
        p->PresentGrip = 0;
        p->nCollisions = 0.0f;
        ZeroRP(p->PosAdjust);
        ZeroRP(p->SpeedAdjust);
        ZeroRP(p->Force);
        ZeroRP(p->Acceleration);
        p->Flag |= PRO_PLACED;
        p->ActiveGear = 0;
    }
    RemoveChildFromProject(motherBody, childBody);
}

void MallocBumper(OrgProjectStruct* mother, const VertexStruct* motherPosition, OrgProjectStruct* child,
                  const VertexStruct* childPosition, const VertexStruct* axisPosition,
                  const VertexStruct* axisDirection, float, float, float Strength, float Damping,
                  uint8_t Fixation) {
    // BMax rises only once the record is complete, so after a later failure the spare slot is
    // simply reused by the next call.
    void* grown = std::realloc(Bum, (BMax + 1) * sizeof(BumperStruct*));
    if (!grown) {
        Error("Could not allocate bumperlist.");
        return;
    }
    Bum = static_cast<BumperStruct**>(grown);
    auto* b = static_cast<BumperStruct*>(std::calloc(1, sizeof(BumperStruct)));
    if (!b) {
        Error("Could not allocate bumper.");
        return;
    }
    b->Mother = mother;
    b->Child = child;
    b->MotherPosition.RX = motherPosition->RX;
    b->MotherPosition.RY = motherPosition->RY;
    b->MotherPosition.RZ = motherPosition->RZ;
    b->ChildPosition.RX = childPosition->RX;
    b->ChildPosition.RY = childPosition->RY;
    b->ChildPosition.RZ = childPosition->RZ;
    if (axisPosition) {
        b->AxisPosition.RX = axisPosition->RX;
        b->AxisPosition.RY = axisPosition->RY;
        b->AxisPosition.RZ = axisPosition->RZ;
    }
    if (axisDirection) {
        b->AxisDirection.RX = axisDirection->RX;
        b->AxisDirection.RY = axisDirection->RY;
        b->AxisDirection.RZ = axisDirection->RZ;
    }
    // The record starts zeroed, so a null axisDirection also ends here, whereas a null
    // axisPosition just leaves the axis at the origin.
    if (LengthR(&b->AxisDirection) == 0.0f) {
        std::free(b);
        Error("AxisDirection has length 0 in MallocBumper().");
        return;
    }
    MakeUnitVectorR(&b->AxisDirection, 1);
    b->Strength = Strength;
    b->Damping = Damping;
    b->Fixation = Fixation;
    Bum[BMax++] = b;
}

void FreeBumper(int index) {
    if (index < 0 || index >= BMax) {
        Error("FreeBumper(%d) out of range, BMax=%d", index, BMax);
        return;
    }
    // Contents move down, not pointers: with BMax 4 and index 1, records 2 and 3 are copied into 1
    // and 2 and the last allocation is freed. A BumperStruct pointer kept from before may then
    // describe another bumper.
    for (int i = index; i + 1 < BMax; ++i) *Bum[i] = *Bum[i + 1];
    --BMax;
    std::free(Bum[BMax]);
    Bum[BMax] = nullptr;
}
