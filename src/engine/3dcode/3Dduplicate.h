// The pools of projects and detail meshes. Projects are handed out by object name
// and handed back, never deleted; a freed project is reused for the same entry, and
// a new project of an entry in memory is copied from one in memory. The three detail
// meshes of an entry are pooled as a triple and lent to a project while it needs them.
#pragma once

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmalloc.h"

// A project of the named entry ("name" or "name.number"), in use and with its
// script bound; NULL asks for an empty project. The flags have no effect.
int GetProject(const char* name, int flags);
// The same for a project only this machine shows (an effect the effects level or
// the camera's distance decides): taken from the effects' range of the table.
int GetCosmeticProject(const char* name, int flags);
// Hands an in-use project back to the pool; nothing for NULL or a free project.
void FreeProject(OrgProjectStruct* project);
// Tests: the searches for a free project and a free mesh start again at entry 0.
void ResetPoolCursorsForTest();
// A new free project of the entry.
int MakeProject(int dataIndex, int flags);

// Lends the project a detail triple, and takes it back (unless Flag 0x4000). A
// lent triple has the faces' colours, alpha and kinds of the library entry, not
// those an earlier borrower gave it.
void GetObjects(int projectIndex);
// The loader keeps the look of an entry's faces as the file gives them.
void RememberFaceLooks(int dataIndex, const OrgObjectStruct* Large, const OrgObjectStruct* Medium,
                       const OrgObjectStruct* Small);
void FreeObjects(OrgProjectStruct* project);
// The Large mesh index of a new free triple of the entry.
int MakeObjects(int dataIndex);

// What a copy takes from the chunk arena: DuplicateProject of the source, and
// DuplicateObjects of the triple. With no source, the least any copy takes.
ArenaNeed ProjectCopyNeed(const OrgProjectStruct* source);
ArenaNeed ObjectsCopyNeed(const OrgObjectStruct* Large, const OrgObjectStruct* Medium, const OrgObjectStruct* Small);

int DuplicateProject(OrgProjectStruct* source);
void DuplicateObjects(OrgObjectStruct* Large, OrgObjectStruct* Medium, OrgObjectStruct* Small);
int DuplicateObject(int firstVertexIndex, OrgObjectStruct* mesh);
void DuplicateVertices(OrgObjectStruct* source, OrgObjectStruct* destination);
void DuplicateFaces(OrgObjectStruct* source, OrgObjectStruct* destination);
