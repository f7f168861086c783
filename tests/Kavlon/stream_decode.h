// The tests' own reading of an info-stream file, written from the file layout:
// header (image size, stored size), first pass phrase, zlib, second pass phrase.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Kavlon/Kavlon.h"
#include "platform/bytes.h"

namespace streamtest {

struct Decoded {
    uint32_t imageSize = 0, storedSize = 0;
    std::string image;
    bool ok = false;
};

inline Decoded Decode(const std::string& file) {
    Decoded d;
    if (file.size() < 8) return d;
    d.imageSize = GetLE32(file.data());
    d.storedSize = GetLE32(file.data() + 4);
    std::string packed = file.substr(8);
    for (size_t i = 0; i < packed.size(); ++i)
        packed[i] = static_cast<char>(static_cast<uint8_t>(packed[i]) - static_cast<uint8_t>(cryptPassword1[i % 128]));
    d.image.assign(d.imageSize, '\0');
    uLongf length = d.imageSize;
    if (uncompress(reinterpret_cast<Bytef*>(d.image.data()), &length, reinterpret_cast<const Bytef*>(packed.data()),
                   packed.size()) != Z_OK)
        return d;
    for (size_t i = 0; i < d.image.size(); ++i)
        d.image[i] = static_cast<char>(static_cast<uint8_t>(d.image[i]) - static_cast<uint8_t>(cryptPassword2[i % 70]));
    d.ok = length == d.imageSize;
    return d;
}

// The names of the image's records, in order.
inline std::vector<std::string> Names(const std::string& image) {
    std::vector<std::string> names;
    for (size_t at = 0; at + 272 <= image.size(); at += 272) names.emplace_back(image.c_str() + at, strnlen(image.c_str() + at, 16));
    return names;
}

inline std::string Record(const std::string& image, size_t index) { return image.substr(index * 272, 272); }

}  // namespace streamtest
