// The Direct3D back end's textures: one shared record per texture name, loaded
// once from the texture cache, and the level's list of the textures it used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ddraw.h"

constexpr int TEXTURE_PATH_SIZE = 16;  // a name without extension: 15 characters and the terminator
constexpr int TEXTURE_LIST_ENTRY = 13;  // bytes per name in a level texture list
constexpr uint8_t TEX_ALPHAMAP = 2;     // Flags: the picture has an alpha channel
constexpr uint8_t TEX_RELOAD = 4;       // Flags: released with the back end, loaded again when it starts

// The Direct3D texture record.
struct LoadedTex {
    char path[TEXTURE_PATH_SIZE];           // the name without extension; the record's key
    IDirectDrawSurface4* lpSrcTextureSurf;  // the surface with its mip levels
    IDirect3DTexture2* lpSrcTexture;        // what the frame binds
    uint32_t D3DTextureHandle;              // software path: the device's handle
    uint32_t hMatBack;                      // software path: the texture's material
    int NotUsed;                            // 1 while the record holds no usable texture
    uint8_t Flags;
    LoadedTex* next;
};

// All records, newest first.
extern LoadedTex* Textures;
// Mip levels asked of every new texture.
extern int nCreateTexturesWithMipmaps;

// The record for the name (letter case and extension ignored), loaded on the
// first request; empty when it cannot be loaded, and at once for a name that failed.
LoadedTex* D3DCreateTexture(const char* name, int ColorKeyOn);
// Unlinks, releases and frees the record; one not in the list is ignored.
void D3DFreeTexture(LoadedTex* tex);
void FreeTextures();
// The back end stops: every loaded record releases its surfaces but stays, so the
// handles that faces, detail slots and the sun hold stay valid; until the back end
// starts again they hold no usable texture.
void ReleaseTextures();
// The back end starts again: the records released with it load their pictures anew.
void ReloadTextures();
// The level texture list: every name used so far, 13 bytes each.
void SaveTextureCache(const char* path);
// Requests every texture named in a level texture list.
void LoadTextureCache(const char* path);
// Replaces the extension (everything from the first ".") or appends one.
void RenameToExt(char* path, size_t size, const char* ext);
