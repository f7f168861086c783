// The Glide back end: the Glide library "glide2x.dll" loaded at run time, a
// 640 x 480 full-screen window with 16-bit colour, double buffering and a
// W-buffer; the frame drawn pass by pass with the faces grouped by texture;
// screen quads, screen capture, the loading screen, freeze and resume; and the
// card's texture memory, divided once into fixed slots by texture width.
//
// The module's names live in namespace glide: the Direct3D back end has its own
// of several of them (the vertex list, the deferred faces, the detail switch,
// the quad depth switch). The game shell starts and ends the back end with
// Init3DFX and End3DFX; everything else reaches it through the renderer table.
#pragma once

#include <cstdint>

#include "engine/3dcode/3Dext.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Direct3d/Tga.h"
#include "platform/glide/glide.h"
#include "platform/win32.h"

// Starts the back end (nothing when it runs): binds the library, opens the
// window with the fixed state, fills the renderer table, sets the video
// parameters to 640 x 480 x 16 and divides the texture memory. Failures are fatal.
void Init3DFX();
// Ends the back end: empties the table but GrabScreen and shuts the library down.
void End3DFX();

namespace glide {

constexpr int BUCKETS = 1024;
constexpr int MAX_FACE_VERTICES = 256;  // a face has at most 255
constexpr int DETAIL_SLOTS = 8;
constexpr int MAX_TEXTURE_WIDTH = 256;
constexpr int TEXTURE_KEY_SIZE = 13;  // 12 characters and the terminator

struct OrgAllocatedStruct;

// The Glide texture record (the handle CreateTextureFunc gives under Glide).
struct GlideLoadedTex {
    OrgAllocatedStruct* pMem;      // the card slot holding it, or none
    uint16_t MaterialID;           // number in order of creation: the bucket of its faces
    char filename[TEXTURE_KEY_SIZE];  // the name without its extension
    int Colorkeyed;                // recorded, not read
    float Ratio;                   // 255 * Height / Width: the scale of t
    int32_t LOD;                   // Glide level of the largest level
    TextureInfoStruct TexInfo;     // the chain (owned), none when loading failed
    GlideLoadedTex* next;
    uint32_t AccessedAt;           // tick of the last use
    int DownsampledToTime;         // sent at half size until this tick; 0 when not
};

// One slot of texture unit 0's memory (made at start-up, never freed).
struct OrgAllocatedStruct {
    uint32_t textureStartAddress;
    GrTexInfo TexInfo;             // the slot's levels; format and data of the texture last sent
    int32_t LOD;
    GlideLoadedTex* pTex;          // the texture in the slot, or none
    OrgAllocatedStruct* next;      // next slot of the same width
};

// One node of a bucket list (from the arena, recycled through FreeGlideFaces).
struct GlideFaceStruct {
    OrgFaceStruct* pFace;
    GlideFaceStruct* Next;
};

// ---- The library ----

extern HMODULE GlidehInst;
extern uint8_t GlideRunning;  // 1 from Init3DFX to End3DFX
extern GrHwConfiguration hwconfig;

extern grHints_fn grHints;
extern grTexFilterMode_fn grTexFilterMode;
extern grTexClampMode_fn grTexClampMode;
extern grTexMipMapMode_fn grTexMipMapMode;
extern grTexTextureMemRequired_fn grTexTextureMemRequired;
extern grTexMinAddress_fn grTexMinAddress;
extern grTexMaxAddress_fn grTexMaxAddress;
extern grTexSource_fn grTexSource;
extern grTexDownloadMipMapLevel_fn grTexDownloadMipMapLevel;
extern grTexDownloadMipMap_fn grTexDownloadMipMap;
extern guTexGetMipMapInfo_fn guTexGetMipMapInfo;
extern grAlphaBlendFunction_fn grAlphaBlendFunction;
extern grChromakeyValue_fn grChromakeyValue;
extern grDepthMask_fn grDepthMask;
extern grColorMask_fn grColorMask;
extern grDepthBufferFunction_fn grDepthBufferFunction;
extern grFogMode_fn grFogMode;
extern grChromakeyMode_fn grChromakeyMode;
extern grFogColorValue_fn grFogColorValue;
extern grTexCombineFunction_fn grTexCombineFunction;
extern grTexCombine_fn grTexCombine;
extern grBufferClear_fn grBufferClear;
extern grBufferSwap_fn grBufferSwap;
extern grFogTable_fn grFogTable;
extern grGlideShutdown_fn grGlideShutdown;
extern grSstWinClose_fn grSstWinClose;
extern grSstControl_fn grSstControl;
extern grGlideInit_fn grGlideInit;
extern grSstIsBusy_fn grSstIsBusy;
extern grSstQueryHardware_fn grSstQueryHardware;
extern grSstSelect_fn grSstSelect;
extern grSstWinOpen_fn grSstWinOpen;
extern grCullMode_fn grCullMode;
extern grDepthBufferMode_fn grDepthBufferMode;
extern grAlphaTestFunction_fn grAlphaTestFunction;
extern grDrawPolygonVertexList_fn grDrawPolygonVertexList;
extern grLfbReadRegion_fn grLfbReadRegion;
extern guAlphaSource_fn guAlphaSource;
extern guColorCombineFunction_fn guColorCombineFunction;
extern gu3dfGetInfo_fn gu3dfGetInfo;
extern gu3dfLoad_fn gu3dfLoad;
extern guDrawTriangleWithClip_fn guDrawTriangleWithClip;
extern guTexSource_fn guTexSource;
extern guTexDownloadMipMap_fn guTexDownloadMipMap;
extern guTexDownloadMipMapLevel_fn guTexDownloadMipMapLevel;
extern guTexChangeAttributes_fn guTexChangeAttributes;
extern guTexAllocateMemory_fn guTexAllocateMemory;
extern guTexMemQueryAvail_fn guTexMemQueryAvail;

// Loads "glide2x.dll" and binds its 48 entries by their exported names, once
// per run; a missing library or name is fatal ("glide not found").
void BindGlideDLL();
// The window with the fixed state; 0 when the window cannot be opened.
int Open3DFXWin();

// ---- The frame ----

extern GlideFaceStruct* GlideBucket[BUCKETS];
extern GlideFaceStruct* FreeGlideFaces;
extern OrgFaceStruct** Transp;  // faces deferred to the transparent pass, reused by every frame
extern int MaxTransp;
extern int nTransp;             // in use this frame
extern int GlideFrame;          // flips every normal frame: the walk direction of the buckets
extern GrVertex vtxlist[MAX_FACE_VERTICES];
extern GlideLoadedTex* PrevTex;  // bound on unit 0
extern float CurrentRatio;
extern int AdditiveSet;
extern int ColorKeyOn;
extern float ZScale, InvZScale;
extern int DepthTransparency;
extern int ZSortOn;  // screen quads take their depth from z
extern int NoiceIsOn;
extern int Downloaded;  // the detail textures went to the card
extern uint32_t NoiceMemAdress[DETAIL_SLOTS];
extern int CurrentNoiceNr;
extern float NoiceTiling;
extern int GlideInPause;
extern const float vertex_snapper;

// The renderer table's entries.
void GlideDraw3D();
void GlideDraw2DTexture(GlideLoadedTex* tex, Draw2DStruct* quad);
void GlideGrabScreen(const char* name, int mode);
void GlideDrawLoadBar(float fraction);
void PauseGlide();
void ReinitGlide();

// Buckets: a face into the bucket of its texture, or into the sorted list of the
// transparent pass (bucket 0, far to near); all drawn and emptied.
void GlideDrawFace(OrgFaceStruct* face);
void SortGlideDrawFace(OrgFaceStruct* face);
void DrawAllBuckets();
void OrgGlideDrawFace(OrgFaceStruct* face);
// Screen positions of the drawn vertices to 1/16 pixel.
void SnapAllVers();
// Sends the detail textures to unit 1 (first frame of a run).
void DownloadNoices();
void Clear3DFX();            // depth only
void Clear3DFXBackground();  // black and the farthest depth
void Swap3DFX();

// ---- Texture memory ----

extern GlideLoadedTex* Loaded;  // newest first
extern int MaxIDs;
extern OrgAllocatedStruct* TextureMem[MAX_TEXTURE_WIDTH];  // slot lists by width - 1
extern int Widths[7];   // the width classes, ended by -1
extern int nWidths[7];  // slots of each class
extern uint32_t nextTexture, lastTexture;
extern int CacheAllocated;
extern int nLargeTextureSwaps;
extern int InhibitDownsampling;
// The detail level the slots and the chains are made for, taken at Init3DFX.
extern int InitDetailLevel;

GlideLoadedTex* Add3DFXTexture(const char* name, int ColorKeyOn);
void AllocateTexturecache();
void DownloadTexture(GlideLoadedTex* tex);
void SetTexture(OrgAllocatedStruct* slot);
void GlideEvictAllTextures();
int GetTexMem();
int32_t getStartAddress(uint32_t evenOdd, GrTexInfo* info);
int32_t GetLOD(int width);
void ShowTexturecache();

// Tests: the back end as a new run finds it, but for the library, which stays
// loaded (its own seam resets it). Every texture record and slot is freed.
void ResetGlideForTest();

}  // namespace glide
