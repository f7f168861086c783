// The texture cache "24bits\textures.dat" (a count, a directory of 2048 slots of
// a 13-byte name and an offset, then the decoded images) and the level texture
// list "LEVEL%d\texcache.dat" (13-byte names, no header). Every value is written
// as given, so tests can build broken files on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datakit/tga.h"

namespace datakit {

constexpr int kTextureCacheSlots = 2048;
constexpr size_t kTextureCacheDirectoryBytes = 4 + 17 * kTextureCacheSlots;  // 34820

struct CachedTexture {
    std::string name;                   // up to 13 bytes are written; 13 leave no NUL
    TgaImage image;                     // stored top row first, as the cache keeps it
    std::optional<int32_t> offset;      // written in place of the record's offset
    std::optional<uint16_t> width;      // written in place of the image's width
    std::optional<uint16_t> height;     // written in place of the image's height
    std::optional<uint8_t> pixelDepth;  // written in place of the image's bits
};

struct TextureCacheFile {
    std::vector<CachedTexture> textures;
    std::optional<int32_t> count;       // written in place of the number of textures
    std::optional<size_t> truncateTo;   // cut the file to this many bytes
};

std::string BuildTextureCache(const TextureCacheFile& file);
bool WriteTextureCache(const std::string& path, const TextureCacheFile& file);

// One entry of a cache file as it stands: the name up to its NUL (13 bytes at
// most), the offset, and the record there (empty when it lies outside the file).
struct CacheEntryView {
    std::string name;
    int32_t offset = 0;
    uint16_t width = 0, height = 0;
    uint8_t pixelDepth = 0, descriptor = 0;
    std::string pixels;
};
// The count and the entries of a cache file; false when the file is shorter than its directory.
bool ParseTextureCache(const std::string& bytes, int32_t* count, std::vector<CacheEntryView>* entries);

// The level texture list: 13 bytes a name, then any extra bytes as given.
std::string BuildTextureList(const std::vector<std::string>& names, const std::string& extra = {});
bool WriteTextureList(const std::string& path, const std::vector<std::string>& names, const std::string& extra = {});

}  // namespace datakit
