// Little-endian fields of the game's files and of the stand-ins' own formats,
// read and written byte by byte (never by copying a struct).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

inline uint16_t GetLE16(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t GetLE32(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline float GetLEFloat(const void* at) {
    uint32_t bits = GetLE32(at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline void PutLE16(void* at, uint16_t v) {
    auto* p = static_cast<uint8_t*>(at);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutLE32(void* at, uint32_t v) {
    auto* p = static_cast<uint8_t*>(at);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline void PutLEFloat(void* at, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutLE32(at, bits);
}

// Appends a field to an image being built.
inline void AppendLE32(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 4);
    PutLE32(&out[out.size() - 4], v);
}

// Fields of an open file, as the save game's sections hold them: false when the
// file ends before the field (or the write fails).
inline bool ReadLE32(FILE* fp, uint32_t* value) {
    uint8_t b[4];
    if (std::fread(b, 1, 4, fp) != 4) return false;
    *value = GetLE32(b);
    return true;
}

inline bool ReadLE32(FILE* fp, int32_t* value) {
    uint32_t bits;
    if (!ReadLE32(fp, &bits)) return false;
    *value = static_cast<int32_t>(bits);
    return true;
}

inline bool ReadLEFloat(FILE* fp, float* value) {
    uint8_t b[4];
    if (std::fread(b, 1, 4, fp) != 4) return false;
    *value = GetLEFloat(b);
    return true;
}

inline bool WriteLE32(FILE* fp, uint32_t value) {
    uint8_t b[4];
    PutLE32(b, value);
    return std::fwrite(b, 1, 4, fp) == 4;
}

inline bool WriteLEFloat(FILE* fp, float value) {
    uint8_t b[4];
    PutLEFloat(b, value);
    return std::fwrite(b, 1, 4, fp) == 4;
}
