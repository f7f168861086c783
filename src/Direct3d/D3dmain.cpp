/*
 * Keeps the detail textures and their tilings side by side, one pair for each slot.
 * SetNoiceTexture fills a slot through CreateTextureFunc, so that entry of the renderer table must
 * be set first; GetNoiceTexture then hands out the pair, or null and tiling 0 for a slot out of
 * range.
 */
#include "Direct3d/D3dmain.h"

#include "Direct3d/RenderTable.h"
#include "Tessary/shell/Tessary.h"

int nCreateTexturesWithMipmaps = 0;

namespace {
void* noiceTexture[NOICE_SLOTS] = {};
float NoiceTiling[NOICE_SLOTS] = {};
}  // namespace

void SetNoiceTexture(const char* filename, int inx, float Tiling, int numMipmaps) {
    if (!CreateTextureFunc) {
        Error("SetNoiceTexture() CreateTextureFunc == NULL");
        return;
    }
    if (inx < 0 || inx > NOICE_SLOTS - 1) {
        Error("Invalid noice texture inx (inx==%d, max inx is %d) in SetNoiceTexture()", inx, NOICE_SLOTS - 1);
        return;
    }
    // CreateTextureFunc has no mipmap parameter, so the count travels through this global and the
    // earlier value is put back after the load.
    int saved = nCreateTexturesWithMipmaps;
    nCreateTexturesWithMipmaps = numMipmaps;
    NoiceTiling[inx] = Tiling;
    noiceTexture[inx] = CreateTextureFunc(filename, 0);
    if (!noiceTexture[inx]) {
        Error("Invalid noice texture, file not found! (inx==%d, max inx is %d) in SetNoiceTexture()", inx,
              NOICE_SLOTS - 1);
        return;
    }
    nCreateTexturesWithMipmaps = saved;
}

void* GetNoiceTexture(int NoiceNr, float* OutNoiceTiling) {
    if (NoiceNr < 0 || NoiceNr >= NOICE_SLOTS) {
        *OutNoiceTiling = 0.0f;
        return nullptr;
    }
    *OutNoiceTiling = NoiceTiling[NoiceNr];
    return noiceTexture[NoiceNr];
}
