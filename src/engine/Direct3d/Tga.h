// TGA pictures and the texture cache "24bits\textures.dat": every texture is
// decoded from its TGA file once, appended to the cache, and read back as raw
// pixels from then on. Also the texture loaders of both back ends, the pixel
// routines they share, and the writer of screenshots.
#pragma once

#include <cstdint>
#include <cstdio>

class IDirectDrawSurface4;

constexpr int TEXTURE_CACHE_SLOTS = 2048;
constexpr int TEXTURE_NAME_SIZE = 13;  // 12 characters and the terminator
constexpr long TEXTURE_CACHE_DIRECTORY_BYTES = 4 + 17L * TEXTURE_CACHE_SLOTS;  // 34820

// The accepted side lengths: 1, 2, 4, ... 16384.
constexpr int VALID_SIZE_COUNT = 15;
extern const int ValidSize[VALID_SIZE_COUNT];

struct CMAPSpecStruct {
    uint16_t FirstEntryIndex;
    uint16_t ColormapLength;
    uint8_t ColormapEntrySize;
};

// As stored in the TGA header and at the head of every cache record (10 bytes).
struct ImageSpecStruct {
    uint16_t Xorigin, Yorigin;
    uint16_t Width, Height;
    uint8_t PixelDepth;       // bits per pixel: 24 or 32
    uint8_t ImageDescriptor;  // copied, never interpreted
};

// The 18-byte TGA header.
struct TGAHeaderStruct {
    uint8_t IDLength;
    uint8_t CMAPType;
    uint8_t ImageType;  // 2 uncompressed or 10 run-length true colour
    CMAPSpecStruct ColorMapSpec;
    ImageSpecStruct ImageSpec;
};

// One directory slot of the cache file (17 bytes on disk).
struct TextureCache {
    char name[TEXTURE_NAME_SIZE];
    int32_t offset;
};

// A Glide texture: the whole 16-bit mipmap chain, largest level first.
struct TextureInfoStruct {
    int HaveAlphaMap;   // 1: texels are ARGB 4444, else RGB 565
    uint16_t* data;     // malloc'd; owned by the texture record
    uint16_t Width, Height;
    uint16_t Format;    // set by the Glide texture store
};

// One pixel of a screen picture.
struct PixelStruct {
    uint8_t R, G, B;
};

// The open cache file and its count; the file stays open until the process ends.
extern FILE* TextureCacheFP;
extern int nFilesInCache;

void OpenCache(const char* cacheName);
// Takes the next directory slot for the name; the file position is left at the end.
void AddNameToCache(const char* name, const char* cacheName);
// Decodes "24bits\<tgaName>" into the cache: 1 done, 0 when the file cannot be
// read, is not a true-colour picture of 24 or 32 bits or is broken.
int AddTGAToCache(const char* cacheName, const char* tgaName);
// The record's file offset, or -1.
int FindInCache(const char* name, const char* cacheName);
// A texture surface with its mipmap chain in the device's texture format, or NULL.
IDirectDrawSurface4* LoadFromTGACache(int* HaveAlphaMap, const char* cacheName, const char* tgaName, int levels);
// The detail level the Glide chains are built for: the options' own (-1) until
// the Glide back end takes the level of its start.
extern int ChainDetailLevel;
// The 16-bit chain of a Glide texture from the largest level down to 8 x 8, or NULL.
TextureInfoStruct* LoadFromTGACacheTo3DFX(TextureInfoStruct* info, const char* cacheName, const char* tgaName,
                                          int levels);
// Fills each attached mip level from the level above.
void SampleMipMaps(IDirectDrawSurface4* surface, int levels, int redShift, int greenShift, int blueShift,
                   int alphaShift);
// Halves the picture in place (2 x 2 means of every byte).
void CreateNextMIP_TGA(uint8_t* buffer, int width, int height, int bytesPerPixel);
void SetShiftAndMax(uint32_t mask, int* shift, uint32_t* max);
// An uncompressed 24-bit TGA; the first row of pixels is the bottom of the picture.
void SaveTGA(const char* name, const PixelStruct* pixels, int width, int height);
// Halves the picture at least once, then until it fits the target.
void ScalePic(PixelStruct* pixels, int* width, int* height, int targetWidth, int targetHeight);
void HalfScalePic(PixelStruct* pixels, int* width, int* height);

// Closes the cache file; the next cache operation opens it again.
void CloseTextureCache();
