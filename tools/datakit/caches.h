// Writers of a level's preload caches: the animation load list ("acache.dat"),
// the object cache ("ocache.dat") and the face cache ("faccache.dat").
//
// Values are written as given; the optional overrides replace the counts and cut
// the file, so tests can build broken caches on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datakit {

// One animation load: the file name (20 bytes written: 20 or more characters
// leave no NUL), the frame range, the index it got, the magnifier, looping.
struct AniLoad {
    std::string name;
    int32_t start = 0;
    int32_t end = 0xFFFF;
    int32_t id = 0;
    float magnifier = 1.0f;
    int32_t looping = 0;
};

struct AniCache {
    std::vector<AniLoad> loads;
    std::optional<int32_t> count;        // written in place of the load count
    std::optional<size_t> truncateTo;
};

// One object-library entry of the object cache: its name, its project count and,
// when that is not 0, the projects' script marker.
struct ObjCacheEntry {
    std::string name;
    int32_t projects = 0;
    int32_t plainScriptNotFound = 1;
    std::optional<uint8_t> nameLength;   // written in place of the length byte (name + NUL)
};

struct ObjectCache {
    int32_t version = 11;
    std::vector<ObjCacheEntry> entries;  // in entry order
    std::vector<int32_t> triples;        // detail triples per entry; missing ones are written as 0
    int32_t pMax = 0;
    int32_t oMax = 0;
    std::optional<int32_t> count;        // written in place of the entry count
    std::optional<size_t> truncateTo;
};

// One grounded project of the face cache.
struct FaceCacheRecord {
    int32_t project = 0;
    int32_t face = 0;
    int32_t dataIndex = 0;
};

struct FaceCache {
    int32_t pMax = 0;
    std::vector<FaceCacheRecord> records;
    std::optional<size_t> truncateTo;
};

std::string BuildAniCache(const AniCache& cache);
bool WriteAniCache(const std::string& path, const AniCache& cache);
std::string BuildObjectCache(const ObjectCache& cache);
bool WriteObjectCache(const std::string& path, const ObjectCache& cache);
std::string BuildFaceCache(const FaceCache& cache);
bool WriteFaceCache(const std::string& path, const FaceCache& cache);

}  // namespace datakit
