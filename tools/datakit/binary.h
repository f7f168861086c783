// Little-endian field writers shared by the data writers.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "datakit/objects.h"
#include "platform/bytes.h"

namespace datakit {

// The cast keeps the bit pattern, so values above 127 survive where char is signed.
inline void PutU8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }

inline void PutU16(std::string& out, uint16_t v) {
    // Appending with an explicit length keeps zero bytes, at which a plain C string append would
    // stop.
    char field[2];
    PutLE16(field, v);
    out.append(field, 2);
}

inline void PutU32(std::string& out, uint32_t v) {
    char field[4];
    PutLE32(field, v);
    out.append(field, 4);
}

// The conversion to unsigned is modulo 2^32, so -1 goes out as four FF bytes.
inline void PutI32(std::string& out, int32_t v) { PutU32(out, static_cast<uint32_t>(v)); }

inline void PutF32(std::string& out, float f) {
    char field[4];
    PutLEFloat(field, f);
    out.append(field, 4);
}

// Neither getter checks the range: the caller must make sure that 2 or 4 bytes exist from at
// onwards.
inline uint16_t GetU16(const std::string& in, size_t at) { return GetLE16(in.data() + at); }
inline int32_t GetI32(const std::string& in, size_t at) { return static_cast<int32_t>(GetLE32(in.data() + at)); }

inline void PutVertex(std::string& out, const ObjVertex& v) {
    PutF32(out, v.x);
    PutF32(out, v.y);
    PutF32(out, v.z);
}

// A fixed field: the text cut to the field, the rest zero.
inline void PutField(std::string& out, const std::string& text, size_t size) {
    // Always adds exactly size bytes. With size 4, "ab" becomes a, b and two zeros, while "abcdef"
    // becomes "abcd" with no terminating zero.
    std::string field(size, '\0');
    field.replace(0, text.size() < size ? text.size() : size, text.substr(0, size));
    out += field;
}

// The whole file; false when it cannot be opened or read.
inline bool ReadBytes(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Stream buffer iterators take the bytes raw, whitespace included. If the file did not open,
    // *bytes keeps its former contents.
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A failed open leaves the stream in a failed state in which write does nothing, so the test at
// the end reports that case too.
inline bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace datakit
