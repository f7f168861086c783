// The Glide back end's texture memory: the texture records by name, unit 0's
// memory divided once into fixed slots by texture width, and the sending of a
// texture into the least recently used slot of its width (at half size while
// wide textures keep pushing out textures of the same tick).
#include "engine/Direct3d/Glide.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/3dcode/3Dext.h"
#include "platform/names.h"
#include "system/Fatal.h"

namespace glide {

// Names whose picture failed to load stay in this list too, with null data, so a repeated request
// is answered without reading the cache file again.
GlideLoadedTex* Loaded = nullptr;
int MaxIDs = 0;
OrgAllocatedStruct* TextureMem[MAX_TEXTURE_WIDTH] = {};
int Widths[7] = {256, 128, 64, 32, 16, 8, -1};
int nWidths[7] = {};
// nextTexture is the first byte not yet given to a slot and lastTexture the upper limit;
// getStartAddress moves the former forward.
uint32_t nextTexture = 0, lastTexture = 0;
int CacheAllocated = 0;
// Counts full-size sends of textures wider than 64 made while the oldest use found was the current
// tick; above 4, DownloadTexture starts halving.
int nLargeTextureSwaps = 0;
int InhibitDownsampling = 0;
int InitDetailLevel = -1;

namespace {

constexpr const char* kTextureCacheFile = "24bits\\textures.dat";

// Takes the first empty slot at once, else the one with the smallest AccessedAt. With an empty
// slot, oldest covers only the slots walked before it. The result is null when the width has no
// slots.
OrgAllocatedStruct* ChooseSlot(int width, uint32_t* oldest, bool* empty) {
    *oldest = 0xFFFFFFFFu;
    *empty = false;
    if (width < 1 || width > MAX_TEXTURE_WIDTH) return nullptr;
    OrgAllocatedStruct* best = nullptr;
    for (OrgAllocatedStruct* s = TextureMem[width - 1]; s; s = s->next) {
        if (!s->pTex) {
            *empty = true;
            return s;
        }
        if (!best || s->pTex->AccessedAt < best->pTex->AccessedAt) best = s;
        if (s->pTex->AccessedAt < *oldest) *oldest = s->pTex->AccessedAt;
    }
    return best;
}

}  // namespace

// Looks the name up by its part before the first dot, so "flare0.tga" and "flare0" share one
// record. Only a new name reads the cache file.
GlideLoadedTex* Add3DFXTexture(const char* name, int ColorKeyOn) {
    if (!GlideRunning || !name) return nullptr;
    size_t length = std::strcspn(name, ".");
    if (length > TEXTURE_KEY_SIZE - 1) {
        std::printf("3DFX texture name %.200s is longer than %d characters\n", name, TEXTURE_KEY_SIZE - 1);
        std::fflush(stdout);
        return nullptr;
    }
    char key[TEXTURE_KEY_SIZE] = {};
    std::memcpy(key, name, length);
    for (GlideLoadedTex* t = Loaded; t; t = t->next)
        if (NameEquals(t->filename, key)) {
            // The flag of a known record is only raised here; a later request without colour key
            // leaves it set.
            if (ColorKeyOn == 1) t->Colorkeyed = 1;
            return t->TexInfo.data ? t : nullptr;
        }

    auto* t = static_cast<GlideLoadedTex*>(std::calloc(1, sizeof(GlideLoadedTex)));
    if (!t) {
        Error("TexStruct out of mem");
        return nullptr;
    }
    std::memcpy(t->filename, key, sizeof key);
    char picture[TEXTURE_KEY_SIZE + 4];
    std::snprintf(picture, sizeof picture, "%s.tga", key);
    if (!LoadFromTGACacheTo3DFX(&t->TexInfo, kTextureCacheFile, picture, 0)) {
        std::printf("3DFX texture \"%s\" not found!\n", picture);
        std::fflush(stdout);
        t->TexInfo.data = nullptr;
        t->next = Loaded;
        Loaded = t;
        return nullptr;
    }
    // Both formats take two bytes a texel, which the slot sizes and the half-size offset in
    // DownloadTexture rely on.
    t->TexInfo.Format = t->TexInfo.HaveAlphaMap ? GR_TEXFMT_ARGB_4444 : GR_TEXFMT_RGB_565;
    t->Colorkeyed = ColorKeyOn;
    // Failed loads return before this point and so use up no number.
    t->MaterialID = static_cast<uint16_t>(MaxIDs++);
    t->LOD = GetLOD(t->TexInfo.Width);
    // A picture 256 wide and 128 high gets 127.5, a square one 255.
    t->Ratio = static_cast<float>(t->TexInfo.Height) * 255.0f / static_cast<float>(t->TexInfo.Width);
    t->next = Loaded;
    Loaded = t;
    return t;
}

// Fills the width classes from wide to narrow, each until free memory drops below a threshold.
// With 3,000,000 bytes, the first class stops just under 1,000,000 and the second just under about
// 200,000, a fifth of the rest. InitDetailLevel must be set before the call, as a second call does
// nothing.
void AllocateTexturecache() {
    if (CacheAllocated) return;
    CacheAllocated = 1;
    nextTexture = grTexMinAddress(GR_TMU0);
    lastTexture = grTexMaxAddress(GR_TMU0);
    int total = GetTexMem();
    if (total <= 0) {
        Error("3dfx not mem");
        return;
    }
    std::printf("AllocateTextureCache() TotalMem from start: %d bytes\n", total);
    int threshold = total / 3;
    static const int kAll[7] = {256, 128, 64, 32, 16, 8, -1};
    // At detail level 0 the list moves up by one: 128 comes first, and the freed place at the end
    // gets another -1.
    int first = InitDetailLevel == 0 ? 1 : 0;
    for (int c = 0; c < 7; ++c) {
        Widths[c] = c + first < 7 ? kAll[c + first] : -1;
        nWidths[c] = 0;
    }
    for (OrgAllocatedStruct*& list : TextureMem) list = nullptr;

    for (int c = 0; Widths[c] != -1 && GetTexMem() > 0; ++c) {
        int width = Widths[c];
        // The narrowest class has no threshold and takes slots until getStartAddress finds no more
        // room.
        if (Widths[c + 1] == -1) threshold = 0;
        nWidths[c] = 0;
        // The second condition gives a class one attempt even when free memory is already below
        // its threshold.
        while (GetTexMem() >= threshold || nWidths[c] == 0) {
            auto* slot = new (std::nothrow) OrgAllocatedStruct{};
            if (!slot) {
                Error("out of mem");
                return;
            }
            slot->TexInfo = GrTexInfo{GR_LOD_8, GetLOD(width), GR_ASPECT_1x1, GR_TEXFMT_RGB_565, nullptr};
            int32_t address = getStartAddress(GR_MIPMAPLEVELMASK_BOTH, &slot->TexInfo);
            if (address == -1) {
                std::printf("Could not allocate 3dfx texturesize %d x %d totalMem=%d\n", width, width, GetTexMem());
                delete slot;
                break;
            }
            ++nWidths[c];
            slot->textureStartAddress = static_cast<uint32_t>(address);
            slot->pTex = nullptr;
            slot->LOD = GetLOD(width);
            slot->next = TextureMem[width - 1];
            TextureMem[width - 1] = slot;
        }
        threshold = GetTexMem() / 5;
    }
    for (int c = 0; Widths[c] != -1; ++c)
        std::printf("Texturecache[%d]->num of textures=%d\n", Widths[c], nWidths[c]);
    std::fflush(stdout);
}

// Hands out memory in rising order and never takes it back. With nextTexture at 0x1F0000 and a
// size of 0x20000, the chain would end at 0x210000, so it starts at 0x200000 instead. Returns -1
// for a size of zero or when the chain passes lastTexture.
int32_t getStartAddress(uint32_t evenOdd, GrTexInfo* info) {
    uint32_t size = grTexTextureMemRequired(evenOdd, info);
    if (size == 0) return -1;
    uint32_t start = nextTexture;
    // A chain never crosses the 2 MB line of texture memory.
    if (nextTexture < 0x200000u && nextTexture + size > 0x200000u) start = 0x200000u;
    nextTexture = start + size;
    if (nextTexture > lastTexture) {
        nextTexture = start;
        return -1;
    }
    return static_cast<int32_t>(start);
}

// Picks a slot, describes the texture in it, sends the levels and then links record and slot to
// each other. The previous texture of the slot loses its pMem and must be sent again before its
// next use.
void DownloadTexture(GlideLoadedTex* tex) {
    if (!tex || !tex->TexInfo.data) {
        Error("data NULL in downloadtexture");
        return;
    }
    const int full = tex->TexInfo.Width;
    const uint32_t now = static_cast<uint32_t>(gPacketCounter);
    int width = full;
    bool half = false;
    if (tex->DownsampledToTime > 0) {
        // The half-size period is over, so this send goes back to the full width.
        if (gPacketCounter > tex->DownsampledToTime) {
            tex->DownsampledToTime = 0;
        } else {
            width = full / 2;
            half = true;
        }
    }
    uint32_t oldest;
    bool empty;
    OrgAllocatedStruct* slot = ChooseSlot(width, &oldest, &empty);
    // Wide textures that keep pushing out textures of this very tick go at half size for two seconds.
    if (slot && !empty && oldest == now && !half && !InhibitDownsampling && full > 64 && nLargeTextureSwaps > 4) {
        half = true;
        // Started at tick 1000, the sum 1072.8 is cut to 1072, and sends are full size again from
        // tick 1073.
        tex->DownsampledToTime = static_cast<int>(gPacketCounter + 72.8);
        width = full / 2;
        slot = ChooseSlot(width, &oldest, &empty);
    }
    if (!slot) {
        Error("DownloadTexture error");
        return;
    }
    slot->TexInfo.format = static_cast<GrTextureFormat_t>(tex->TexInfo.Format);
    uint8_t* data = reinterpret_cast<uint8_t*>(tex->TexInfo.data);
    // For a width of 256 this skips 256 * 256 * 2 = 131072 bytes and lands on the 128 level, which
    // fits the narrower slot.
    if (half) data += static_cast<size_t>(full) * full * 2;  // from the chain's second level
    slot->TexInfo.data = data;
    if (!half && width > 64 && oldest == now) ++nLargeTextureSwaps;
    grTexDownloadMipMap(GR_TMU0, slot->textureStartAddress, GR_MIPMAPLEVELMASK_BOTH, &slot->TexInfo);
    // This comes before the new links: if the slot already held this same texture, clearing
    // afterwards would wipe the pMem just set.
    if (slot->pTex) slot->pTex->pMem = nullptr;
    tex->pMem = slot;
    tex->AccessedAt = now;
    slot->pTex = tex;
}

// Reads the format that DownloadTexture left in the slot, so the texture must have been sent
// first. The slot must not be null.
void SetTexture(OrgAllocatedStruct* slot) {
    grTexSource(GR_TMU0, slot->textureStartAddress, GR_MIPMAPLEVELMASK_BOTH, &slot->TexInfo);
}

// Cuts the links on both sides but keeps the slots and their addresses, so the memory need not be
// divided again.
void GlideEvictAllTextures() {
    for (OrgAllocatedStruct* list : TextureMem)
        for (OrgAllocatedStruct* s = list; s; s = s->next)
            if (s->pTex) {
                s->pTex->pMem = nullptr;
                s->pTex = nullptr;
            }
}

// The signed result turns negative if nextTexture lies beyond lastTexture, which the class loop
// takes as nothing left.
int GetTexMem() { return static_cast<int>(lastTexture - nextTexture); }

// Widths not listed, 8 among them, get the 8 level.
int32_t GetLOD(int width) {
    switch (width) {
    case 256: return GR_LOD_256;
    case 128: return GR_LOD_128;
    case 64: return GR_LOD_64;
    case 32: return GR_LOD_32;
    case 16: return GR_LOD_16;
    default: return GR_LOD_8;
    }
}

void ShowTexturecache() {
    std::printf("Show texture cache status!\n");
    for (int c = 0; Widths[c] != -1; ++c) {
        int used = 0;
        for (OrgAllocatedStruct* s = TextureMem[Widths[c] - 1]; s; s = s->next) used += s->pTex != nullptr;
        std::printf("TextureWidth=%d nTextures used=%d of %d\n", Widths[c], used, nWidths[c]);
    }
    std::fflush(stdout);
}

}  // namespace glide
