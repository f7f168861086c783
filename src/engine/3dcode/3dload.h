// The object library "objects.dat": a directory of named entries, each with three
// levels of detail and a collision mesh, read one entry at a time on demand.
#pragma once

#include <cstdint>

#include "engine/3dcode/3Dext.h"

constexpr int OBJECT_HASH_SIZE = 4711;
constexpr int OBJECT_NAME_SIZE = 13;         // directory and texture names, with their NUL
constexpr int MAX_DETAIL_VERTICES = 65535;   // the block length is a 16-bit field
constexpr int MAX_DETECT_VERTICES = 65536;   // vertex numbers are 16-bit

// One directory record; the name is always terminated.
struct ObjectFileEntry {
    char ProjectName[OBJECT_NAME_SIZE + 1];
    int32_t StartOffset;
};

// One edge of a mesh block.
struct PackedEdge {
    uint16_t StartVertex_Index;
    uint16_t EndVertex_Index;
    uint8_t nFaces;  // faces sharing the edge
};

extern int nFiles;
extern int nTextures;

// Opens "objects.dat" once, reads the directory and the texture list and builds
// the name index; returns the number of entries.
int OpenObjectFile();
// Tests: closes the library and forgets its directory and the texture asked for last.
void CloseObjectFileForTest();
// The name hash (below 4711, letter case ignored, the first character not hashed).
int GetHashNrFromStr(const char* text);
// The entry's index by name (letter case ignored); a name not in the library is fatal.
int GetDataIndex(const char* name);
// The same lookup, -1 for a name not in the library.
int FindDataIndex(const char* name);
// The entry's name; NULL for an index outside the directory.
const char* GetStringIndex(int dataIndex);

// A new free project of the entry (-1: an empty project); flags have no effect.
int LoadProject(int dataIndex, int flags);
int LoadProjectAtOffset(int dataIndex, int flags);
// Reads mesh block 0-3 of the entry being read and hangs it on the project; 0 on failure.
int LoadInstance(int mesh, OrgProjectStruct* project, int flags);
// A new project with an empty collision mesh.
int BuildEmptyProject(int dataIndex);

// Shifts the face's texture coordinates toward zero by whole numbers.
void AdjustTexturecoords(OrgFaceStruct* face);
// Computes the mesh's per-vertex normals once.
void AddVerticeNormals(OrgObjectStruct* mesh);

// The Large mesh's edges and, per face, its edge count and edge numbers. The
// caller owns both arrays (free). Returns the edge count.
int LoadProjectLargeEdgeInfo(int dataIndex, PackedEdge** edges, uint32_t** faceEdges);
