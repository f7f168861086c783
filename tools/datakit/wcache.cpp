/*
 * Turns a water cache image into bytes and back. Building writes five int32 header fields, then
 * links, waves and calm edges; parsing reads the same order with one running offset, so the two
 * must change together. A parsed image has no count overrides, so rebuilding it takes the counts
 * from its vectors.
 */
#include "datakit/wcache.h"
#include "datakit/binary.h"

#include <fstream>

namespace datakit {


std::string BuildWaterCache(const WaterCacheImage& image) {
    std::string out;
    PutI32(out, image.version);
    PutI32(out, image.nFaces);
    // An override changes the header number and not the records: nLinks = 5 with one link still
    // writes one pair.
    PutI32(out, image.nLinks ? *image.nLinks : static_cast<int32_t>(image.links.size()));
    PutI32(out, image.nWaves ? *image.nWaves : static_cast<int32_t>(image.waves.size()));
    PutI32(out, image.nCalm ? *image.nCalm : static_cast<int32_t>(image.calm.size()));
    for (const auto& [water, land] : image.links) {
        PutI32(out, water);
        PutI32(out, land);
    }
    for (int32_t v : image.waves) PutI32(out, v);
    for (int32_t e : image.calm) PutI32(out, e);
    if (image.truncateTo && *image.truncateTo < out.size()) out.resize(*image.truncateTo);
    return out;
}

bool WriteWaterCache(const std::string& path, const WaterCacheImage& image) {
    std::string bytes = BuildWaterCache(image);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

std::optional<WaterCacheImage> ParseWaterCache(const std::string& bytes) {
    if (bytes.size() < 20) return std::nullopt;
    WaterCacheImage image;
    image.version = GetI32(bytes, 0);
    image.nFaces = GetI32(bytes, 4);
    int32_t nLinks = GetI32(bytes, 8), nWaves = GetI32(bytes, 12), nCalm = GetI32(bytes, 16);
    // The sign test must stay: -1 cast to 64 bits makes 8 * count wrap to -8, which could pass the
    // size test. One link, two waves and one calm edge need 20 + 8 + 8 + 4 = 40 bytes; extra bytes
    // are ignored.
    if (nLinks < 0 || nWaves < 0 || nCalm < 0 ||
        20 + 8 * static_cast<uint64_t>(nLinks) + 4 * static_cast<uint64_t>(nWaves) + 4 * static_cast<uint64_t>(nCalm) >
            bytes.size())
        return std::nullopt;
    size_t at = 20;
    for (int32_t i = 0; i < nLinks; ++i, at += 8) image.links.push_back({GetI32(bytes, at), GetI32(bytes, at + 4)});
    for (int32_t i = 0; i < nWaves; ++i, at += 4) image.waves.push_back(GetI32(bytes, at));
    for (int32_t i = 0; i < nCalm; ++i, at += 4) image.calm.push_back(GetI32(bytes, at));
    return image;
}

}  // namespace datakit
