// Mother and child links between projects, the projects of a player and the
// attachment of one player to another, and the spring-joint records.
#pragma once

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/Vec3.h"

constexpr int MAX_CHILDS = 252;       // capacity grows by 4 in a uint8 count
constexpr int MAX_MOTHER_DEPTH = 32;

// One spring joint between two projects (wheels, wagons). Only the R triples of
// the four vectors are used.
struct BumperStruct {
    OrgProjectStruct* Mother;
    OrgProjectStruct* Child;
    VertexStruct MotherPosition;  // attachment point on the mother
    VertexStruct ChildPosition;   // attachment point on the child
    VertexStruct AxisPosition;    // a point of the spring axis
    VertexStruct AxisDirection;   // unit direction of the spring axis
    float Strength;
    float Damping;
    uint8_t Fixation;
};

// The joints; removing one moves every later joint one index down.
extern BumperStruct** Bum;
extern int BMax;

// Adds the Position R triples of all the project's mothers to v's R triple.
void AddMotherPosition(const OrgProjectStruct* project, VertexStruct* v);
// The project's position in the world: its Position R triple with its mothers'
// added, in the R triple of a vertex otherwise zero; and the same as a vector.
// A project without a mother is answered here, without a call: most are read
// many times a tick.
VertexStruct WorldPositionWithMothers(const OrgProjectStruct* project);
inline VertexStruct WorldPosition(const OrgProjectStruct* project) {
    if (project->Mother) return WorldPositionWithMothers(project);
    VertexStruct v{};
    SetR(v, GetR(project->Position));
    return v;
}
inline Vec3 WorldOf(const OrgProjectStruct* project) {
    return project->Mother ? GetR(WorldPositionWithMothers(project)) : GetR(project->Position);
}
// Links without touching the child's position.
void BindChildToProject(OrgProjectStruct* mother, OrgProjectStruct* child);
// Links and makes the child's position relative to the new mother chain.
void AddChildToProject(OrgProjectStruct* mother, OrgProjectStruct* child);
// Unlinks and makes the child's position absolute again.
void RemoveChildFromProject(OrgProjectStruct* mother, OrgProjectStruct* child);

// Appends the project to the player's list; the first one added is the body.
void AddProjectToPlayer(OrgPlayerStruct* player, int projectIndex);
// Hangs the child player's body on the mother player's body, and takes it off again.
void AttachPlayers(OrgPlayerStruct* mother, OrgPlayerStruct* child);
void DettachPlayers(OrgPlayerStruct* mother, OrgPlayerStruct* child);

// Appends a joint; axisPosition and axisDirection may be NULL. Min and Max are not kept.
void MallocBumper(OrgProjectStruct* mother, const VertexStruct* motherPosition, OrgProjectStruct* child,
                  const VertexStruct* childPosition, const VertexStruct* axisPosition,
                  const VertexStruct* axisDirection, float Min, float Max, float Strength, float Damping,
                  uint8_t Fixation);
void FreeBumper(int index);
