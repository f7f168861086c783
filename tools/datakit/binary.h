// Little-endian field writers shared by the data writers.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "datakit/objects.h"

namespace datakit {

inline void PutU8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }

inline void PutU16(std::string& out, uint16_t v) {
    PutU8(out, static_cast<uint8_t>(v));
    PutU8(out, static_cast<uint8_t>(v >> 8));
}

inline void PutI32(std::string& out, int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) PutU8(out, static_cast<uint8_t>(u >> (8 * i)));
}

inline void PutU32(std::string& out, uint32_t v) { PutI32(out, static_cast<int32_t>(v)); }

inline int32_t GetI32(const std::string& in, size_t at) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
    return static_cast<int32_t>(u);
}

inline void PutF32(std::string& out, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutI32(out, static_cast<int32_t>(u));
}

inline void PutVertex(std::string& out, const ObjVertex& v) {
    PutF32(out, v.x);
    PutF32(out, v.y);
    PutF32(out, v.z);
}

// A fixed field: the text cut to the field, the rest zero.
inline void PutField(std::string& out, const std::string& text, size_t size) {
    std::string field(size, '\0');
    field.replace(0, text.size() < size ? text.size() : size, text.substr(0, size));
    out += field;
}

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace datakit
