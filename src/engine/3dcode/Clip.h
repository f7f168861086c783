// Visibility of projects and their level of detail; near-plane clipping,
// projection to the screen and back-face culling of the drawn meshes.
//
// What a back end gets, per project on FirstActive: its Current mesh, whose pFaces
// may point at clipped copies; per face the Type bits (FACE_DRAWN visible,
// FACE_BACKSIDE a two-sided face seen from behind, FACE_CLIPPED a clipped copy),
// alpha and texture coordinates; per vertex SX, SY (screen pixels), PZ (camera
// depth, at least FrontClipPlane on every visible face) and the colour bytes.
#pragma once

#include "engine/3dcode/3Dext.h"

// Frame-scoped scratch pools, allocated on first use and emptied every frame.
constexpr int CLIP_FACELIST_CAPACITY = 32768;
constexpr int CLIP_FACE_CAPACITY = 8192;
constexpr int CLIP_VERTLIST_CAPACITY = 8192;
constexpr int CLIP_TEXTCOORD_CAPACITY = 8192;
constexpr int CLIP_VERT_CAPACITY = 8192;

extern OrgFaceStruct** ClipFaceList_List;  // substitute face lists of clipped meshes
extern int temp_ClipFaceList_List, oldtemp_ClipFaceList_List, size_ClipFaceList_List;
extern OrgFaceStruct* ClipFace_List;       // clipped face copies
extern int temp_ClipFace_List, size_ClipFace_List;
extern VertexStruct** ClipVertList_List;   // their vertex lists
extern int temp_ClipVertList_List, size_ClipVertList_List;
extern TexCoord* ClipTextCoord_List;       // their texture coordinates
extern int temp_ClipTextCoord_List, size_ClipTextCoord_List;
extern VertexStruct* ClipVert_List;        // vertices made on the near plane
extern int temp_ClipVert_List, size_ClipVert_List;

// Builds FirstActive from the projects within their visibility sphere, choosing
// each one's mesh.
void ClipToCameraSphere();
// Whether the project may be drawn at that level (3 Large, 2 Medium, 1 Small).
int LodVisible(OrgProjectStruct* project, int level);
// Takes off FirstActive the projects whose screen disc misses the clip window.
void ClipToRotateVolume();

void ClipToDisplayVolume();
// 1 when it put a clipped copy of the face into the mesh's face list.
int ClipFace(OrgObjectStruct* mesh, int faceIndex);
VertexStruct* GetClip2Vertices();
void ProjectObject(OrgObjectStruct* mesh);
void ProjectClippedVertices(int n, VertexStruct* first);
void BackFaceCulling();
// Empties FirstActive and gives every mesh its own face list back.
void RestoreClipping();
void ResetAllClipMemory();
