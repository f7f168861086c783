// Vertex keyframe animation: frame ranges of the animation files in "ANM" loaded
// once and shared, attached to projects, and the pose of a project's mesh and its
// rigid child systems at a fraction of an animation. Every load of a run is kept
// in a list that the level's preload cache writes and replays.
#pragma once

#include <cstdint>

#include "engine/3dcode/3Dext.h"

constexpr uint8_t ANIM_LOOPING = 0x1;                 // AnimationStruct Flags
constexpr int ANIM_WHOLE_FILE = 0xFFFF;               // end frame: up to the file's last frame
constexpr int MAX_MORPH_VERS = 1024;                  // vertices Morph can pose
constexpr int MAX_PROJECT_ANIMATIONS = 255;           // nAnimations is 8-bit
constexpr int ANI_NAME_SIZE = 20;                     // file name field of a load record, with its NUL
constexpr int ANI_RECORD_SIZE = 40;                   // a load record in the cache file
constexpr float FIXED_VERTEX_SCALE = 54.0f;           // int16 storage: units of 1/54
constexpr float FIXED_VERTEX_RADIUS = 600.0f;         // below it the int16 storage is used

// One loaded animation. Records and system arrays come from the arena, the
// vertex frames from the heap.
struct AnimationStruct {
    uint8_t Flags;                       // ANIM_LOOPING
    float Radius;                        // greatest vertex distance over all frames, magnified
    int nFrames;
    int nVertices;                       // per frame
    int FixedVertices;                   // 1: three int16 per vertex (1/54 units); 0: three floats
    void* pAnimVertices;                 // nFrames x nVertices positions; NULL without vertices
    int nSystems;                        // rigid child systems per frame
    uint16_t* pSystemProjects;           // one per frame and system; not filled
    ShortVertexStruct* pSystemAnchors;   // [frame * nSystems + system], magnified
    ShortVertexStruct* pSystemDofs;      // unit forward axes
    ShortVertexStruct* pSystemUps;       // unit up axes
    ShortVertexStruct* pAnchors;         // one per frame, as stored (not magnified)
};

// One load of the run, the unit of the load list and of the cache file.
struct LoadAniInfo {
    char AniName[ANI_NAME_SIZE];         // always terminated
    int32_t start;
    int32_t end;                         // ANIM_WHOLE_FILE: up to the file's last frame
    int32_t id;                          // index in Ani of the animation made
    float magnifier;
    int32_t looping;
};

// The animation of frames start..end of the file, magnified; an identical earlier
// load is reused. A missing or broken file is fatal.
int LoadAnimation(int start, int end, const char* name, float magnifier, int looping);
// A new animation record with its system and anchor arrays; returns its index in Ani.
int MallocAnimation(int nFrames, int nSystems, int nVertices);
// Appends the animation to the project's list; its vertices must fit the Large mesh.
void AddAnimationToProject(int projectIndex, int animationIndex);
// Poses the project at fraction dT of the animation in slot a of its list, blended
// into the current pose with weight FractionOfNew.
void Morph(int projectIndex, int a, float dT, float FractionOfNew);

// The load list of the run, written to a cache file and replayed from one.
void SaveAniList(const char* path);
void LoadAniList(const char* path);

// Tests: forgets every load of the run, frees their vertex frames and closes the
// open file.
void ResetAnimationsForTest();
