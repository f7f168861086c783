// Detail ("noice") textures: eight slots, each a texture and the tiling from
// base to detail texture coordinates.
#pragma once

constexpr int NOICE_SLOTS = 8;

// Mip levels asked of the next texture made.
extern int nCreateTexturesWithMipmaps;

// Loads the detail texture of a slot through the renderer table; a bad slot or a
// missing texture is fatal.
void SetNoiceTexture(const char* filename, int inx, float Tiling, int numMipmaps);
// The texture of a slot (NULL when empty) and its tiling.
void* GetNoiceTexture(int NoiceNr, float* OutNoiceTiling);
