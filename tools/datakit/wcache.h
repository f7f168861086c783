// The water cache "level%d\wcache.dat": version, face count of the landscape
// mesh, then the water links (water face, land face), the waving vertices and the
// calm edges, all little-endian int32.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace datakit {

struct WaterCacheImage {
    int32_t version = 3;
    int32_t nFaces = 0;
    std::vector<std::pair<int32_t, int32_t>> links;  // water face, land face
    std::vector<int32_t> waves;                      // vertex indices
    std::vector<int32_t> calm;                       // edge indices
    std::optional<int32_t> nLinks, nWaves, nCalm;    // written in place of the counts
    std::optional<size_t> truncateTo;                // cut the file to this many bytes
};

std::string BuildWaterCache(const WaterCacheImage& image);
bool WriteWaterCache(const std::string& path, const WaterCacheImage& image);
// The file's records; nothing when it is shorter than its counts.
std::optional<WaterCacheImage> ParseWaterCache(const std::string& bytes);

}  // namespace datakit
