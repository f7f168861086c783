// The Direct3D back end: the device and its surfaces, the render states it
// tracks (D3dmain.cpp); the frame's passes, the face batch with its detail
// textures (D3dframe.cpp); screen quads, screen capture and the loading screen
// (D3dscreen.cpp).
#pragma once

#include <cstdint>

#include "engine/3dcode/3Dext.h"
#include "engine/Direct3d/RenderTable.h"
#include "platform/ddraw.h"

struct LoadedTex;

// ---- Device, surfaces and palettes ----

// Everything the back end holds of DirectDraw and Direct3D; a pointer is empty
// while its object does not exist.
struct DriverInfo {
    GUID* lpGUID;  // the chosen adapter (points at guid), empty for the primary display driver
    GUID guid;
    IDirectDraw* lpDD;
    IDirectDraw4* lpDD4;
    IDirect3D3* lpD3D3;  // hardware path
    IDirect3D2* lpD3D2;  // software path
    D3DDEVICEDESC D3DDevDesc;
    IDirect3DDevice3* lpD3DDevice3;
    IDirect3DDevice2* lpD3DDevice2;
    GUID* lpD3D_driver_guid;  // the chosen Direct3D driver (points at d3d_driver_guid)
    GUID d3d_driver_guid;
    IDirectDrawSurface4* lpFrontBuffer4;
    IDirectDrawSurface4* lpBackBuffer4;
    IDirectDrawSurface4* lpZBuffer4;
    IDirectDrawSurface* lpFrontBuffer2;
    IDirectDrawSurface* lpBackBuffer2;
    IDirectDrawSurface* lpZBuffer2;
    IDirect3DViewport3* lpViewport;
    IDirect3DViewport2* lpViewport_old;
    IDirectDrawPalette* lpDstPalette;  // software path
    // Software path: the palette of textures with alpha, the screen's colours
    // with the first entry (black) see-through.
    IDirectDrawPalette* lpAlphaPalette;
    int screen_bpp;
};

extern DriverInfo current;
// Pixel formats of textures without and with alpha.
extern DDSURFACEDESC normalDDSD;
extern DDSURFACEDESC alphaDDSD;

extern int D3DRunning;        // 1 from InitD3D until RestoreD3D
extern int D3DVideoMemory;    // the z-buffer lives in video memory
extern int D3DUsePalette;     // software path: palette, 8-bit textures
extern int DeviceSinglepass;  // the device applies two textures in one pass
extern int PrefZDepth;        // z-buffer depth chosen so far
extern int CountAdapters;     // adapters passed over by the adapter choice
extern float OldBackColor[3]; // software path: the background last given to the viewport

// Starts the back end and fills the renderer table: 1 started, 0 failed or
// already running. The mode is not used.
int InitD3D(int mode);
// Releases everything and empties the renderer table but GrabScreen.
void RestoreD3D();
// Whether the display offers a mode of this size and depth (a start asks for it);
// true when the display cannot be asked, which the start then finds out itself.
bool D3DModeOffered(int width, int height, int bpp);
void SwapD3DBuffers();
void ClearBackground();
void ClearZBufferOnly();
void FreezeD3D();
void UnFreezeD3D();
// Hands the screen back to the desktop and takes it again (the in-game menu).
void FreezeDirectDraw();
int UnfreezeDirectDraw();

// ---- Render states, materials and texture switching ----

extern int ColorKeyState;                  // value last given to COLORKEYENABLE
extern int BlendAdd;                       // 1 while DESTBLEND is ONE for additive faces
extern LoadedTex* prevTexture;             // bound on stage 0 by the face batcher
extern LoadedTex* CurrentActiveTexture;    // bound last on any stage
extern D3DMATERIAL Mat;                    // software path: the latest material
extern IDirect3DMaterial2* lpBmat_old;
extern uint32_t hMatBack;

void Set3DState();
void SetNewActiveTexture(int stage, LoadedTex* tex);
// Software path: a material for the texture; 0 on the hardware path.
uint32_t AddMaterial(uint32_t textureHandle);
// One textured quad in screen coordinates.
void D3DDraw2DTexture(LoadedTex* tex, Draw2DStruct* quad);

// ---- The frame ----

extern OrgFaceStruct** Transp;  // faces deferred by the world pass, reused by every frame
extern int MaxTransp;
extern int WaitFrameCnt;        // finished frames not presented (the first 9 of a run)
extern float PreConst1, PreConst2;  // distance fade of this frame
extern int NoDepthAlpha;        // 1 while faces are drawn without the distance fade
extern int NoiceIsOn;           // 1 while land and water faces get detail textures

// The frame function: draws the drawn list pass by pass and presents the picture.
void D3DDraw3D();

// ---- The face batch ----

// A transformed-and-lit vertex with two texture coordinate sets (format 0x244).
struct HW_D3DTLVERTEX {
    float sx, sy, sz, rhw;
    uint32_t color;  // A R G B from the top byte down
    float tu, tv;
    float tu2, tv2;
};
static_assert(sizeof(HW_D3DTLVERTEX) == 36);
constexpr uint32_t HW_D3DTLVERTEX_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;

constexpr int BATCH_VERTICES = 1024;
constexpr int BATCH_INDICES = 256;

extern HW_D3DTLVERTEX vtxlist[BATCH_VERTICES];
extern VertexStruct* vtxlistpVer[BATCH_VERTICES];
extern uint16_t vtxIndices[BATCH_INDICES];
extern uint32_t triangleFlags[BATCH_INDICES];
extern int nVers, nIndices, nTris, OldnIndices;

// Adds one face to the batch, switching colour keying, blending and the texture first.
void DrawFace(OrgFaceStruct* face);
// Draws and empties the batch (grouped by detail slot while NoiceIsOn).
void DrawTriangels();

// ---- Detail ("noice") textures: eight slots, each a texture and the tiling
// from base to detail texture coordinates ----

constexpr int NOICE_SLOTS = 8;

// What the back end's CreateTextureFunc gave for each slot (NULL: empty), and the
// multiplier from base to detail texture coordinates.
extern void* noiceTexture[NOICE_SLOTS];
extern float NoiceTiling[NOICE_SLOTS];

// Loads the detail texture of a slot through the renderer table; a bad slot or a
// missing texture is fatal.
void SetNoiceTexture(const char* filename, int inx, float Tiling, int numMipmaps);
// The texture of a slot (NULL when empty) and its tiling.
void* GetNoiceTexture(int NoiceNr, float* OutNoiceTiling);

// ---- Screen capture and loading screen ----

// Saves the screen as a TGA picture: mode 0 full size, 1 the save-game thumbnail.
void D3DGrabScreen(const char* name, int mode);
// One picture of the loading screen for the fraction of loading done.
void D3DDrawLoadBar(float fraction);
