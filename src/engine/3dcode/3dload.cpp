/*
 * Reads projects with their meshes out of objects.dat. The first use opens the file, reads the
 * directory and the texture names and builds a hash index over the project names; the file then
 * stays open. Loading a project seeks to its record and reads one vertex block shared by the three
 * detail meshes, then a second block for the collision mesh. The read position, the current entry,
 * the current vertex block and the buffers are shared by all the reading functions, so one record
 * has to be finished before the next is begun. Each read is checked against the bytes left in the
 * file.
 */
#include "engine/3dcode/3dload.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3Dmath.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/RenderTable.h"
#include "system/Fatal.h"
#include "system/System.h"
#include "platform/bytes.h"
#include "platform/names.h"

static_assert(std::endian::native == std::endian::little, "the library is read as little-endian");

// Both stay 0 until the directory and the texture names have been read completely.
int nFiles = 0;
int nTextures = 0;

namespace {

constexpr uint16_t NO_TEXTURE = 0xFFFF;
// The smallest face record: a count, three edge and three vertex numbers, the face info.
constexpr long MIN_FACE_BYTES = 1 + 3 * 2 + 3 * 2 + 8;

// Once this is set, OpenObjectFile returns at once and does not read the directory again.
FILE* objectFile = nullptr;
long objectFileSize = 0;
std::vector<ObjectFileEntry> directory;
std::vector<char> textureNames;  // nTextures names of OBJECT_NAME_SIZE + 1 bytes
// Maps a hash to a position in ObjIdxhashTableIndex, or to -1 when no name has it. At that
// position stands the number of entries with this hash, followed by the entry numbers.
std::vector<int32_t> ObjIdxhashTable;
std::vector<int32_t> ObjIdxhashTableIndex;

// The one-entry texture memory of the whole run.
int lastTextureIndex = -1;
// Faces in a row with the same texture share one call of CreateTextureFunc.
void* lastTexture = nullptr;

// The entry being read, for the error texts, and the vertex block its meshes use.
int readIndex = -1;
// Kept by hand alongside the file's own position. Remaining and the error texts go by it, so each
// read, skip and seek has to update it.
long readPos = 0;
int blockStart = 0;
int blockCount = 0;
// One mark for each vertex of the current block, set when a face of the mesh being read uses it.
std::vector<uint8_t> usedMarks;
std::vector<uint8_t> readBuffer;

const char* TextureName(int index) { return &textureNames[static_cast<size_t>(index) * (OBJECT_NAME_SIZE + 1)]; }

// A broken library is fatal, naming the entry and the file offset.
void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Reports readPos as the place of the error, so callers first set it back to the start of the
// broken record. While readIndex is -1 the text names no entry.
void Fail(const char* format, ...) {
    char what[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    if (readIndex >= 0)
        Error("objects.dat: entry %d (%s) at offset %ld: %s", readIndex, directory[readIndex].ProjectName, readPos,
              what);
    else
        Error("objects.dat: at offset %ld: %s", readPos, what);
}

long Remaining() { return objectFileSize - readPos; }

// The size is checked before the read, and readPos moves only when all the bytes have arrived.
// Zero bytes always succeed, also at the end of the file.
bool ReadBytes(void* to, size_t n) {
    if (n == 0) return true;
    if (static_cast<long>(n) > Remaining() || std::fread(to, 1, n, objectFile) != n) {
        Fail("file ends inside a record (%zu bytes wanted, %ld left)", n, Remaining() > 0 ? Remaining() : 0);
        return false;
    }
    readPos += static_cast<long>(n);
    return true;
}

bool ReadInt32(int32_t* value) {
    uint8_t b[4];
    if (!ReadBytes(b, 4)) return false;
    *value = static_cast<int32_t>(GetLE32(b));
    return true;
}

bool Skip(long n) {
    if (n > Remaining()) {
        Fail("file ends inside a record (%ld bytes to skip, %ld left)", n, Remaining());
        return false;
    }
    if (n > 0 && std::fseek(objectFile, n, SEEK_CUR) != 0) {
        Error("LoadObject() fseek error");
        return false;
    }
    readPos += n;
    return true;
}

// Sets the file's position and readPos together, which also brings them back in step after an
// error moved readPos alone.
bool SeekTo(long offset, const char* seekError) {
    if (std::fseek(objectFile, offset, SEEK_SET) != 0) {
        Error("%s", seekError);
        return false;
    }
    readPos = offset;
    return true;
}

// A count read from the file that must lie within 0..max and fit the bytes left.
bool ReadCount(int32_t* count, const char* what, int32_t max, long bytesEach) {
    // Checking the count against the bytes left, before anything is allocated, keeps a broken
    // count from asking for huge memory: 1000 vertices of 12 bytes need 12000 bytes still to come.
    // For records of varying size, bytesEach is the smallest possible one.
    long at = readPos;
    if (!ReadInt32(count)) return false;
    if (*count < 0 || *count > max || static_cast<long>(*count) * bytesEach > Remaining()) {
        readPos = at;
        // readPos stands before the count again, so its 4 bytes are taken off what is left.
        Fail("%s %d out of range (at most %d, %ld bytes left)", what, *count, max, Remaining() - 4);
        return false;
    }
    return true;
}

// A vertex block: count, then the positions into the R triples of new vertices.
bool ReadVertexBlock(const char* what, int32_t max) {
    int32_t count;
    if (!ReadCount(&count, what, max, 12)) return false;
    // Faces number their vertices within the block; blockStart turns such a number into an index
    // in Ver.
    blockStart = VMax;
    blockCount = count;
    MallocVertexList(count);
    // MallocVertexList reports a failure only by leaving VMax unchanged. An empty block passes, as
    // both sides are then equal.
    if (VMax != blockStart + count) return false;
    readBuffer.resize(static_cast<size_t>(count) * 12);
    if (!ReadBytes(readBuffer.data(), readBuffer.size())) return false;
    for (int i = 0; i < count; ++i) {
        VertexStruct* v = Ver[blockStart + i];
        const uint8_t* p = &readBuffer[static_cast<size_t>(i) * 12];
        v->RX = GetLEFloat(p);
        v->RY = GetLEFloat(p + 4);
        v->RZ = GetLEFloat(p + 8);
    }
    return true;
}

// Cuts off fractions and limits the result to 0..255: 200 at 1.5 gives 255, 101 at 0.5 gives 50.
// The negated test also turns a scale that is not a number into 0, which a plain comparison would
// let through to the cast.
uint8_t ScaledColor(uint8_t value, float scale) {
    float c = static_cast<float>(value) * scale;
    if (!(c > 0.0f)) return 0;
    if (c >= 255.0f) return 255;
    return static_cast<uint8_t>(c);
}

// Translates the flag bits of the file into the engine's. Either FACE_COLORED or FACE_VERTEXCOLOR
// is set, never both.
uint16_t FaceType(uint16_t flags) {
    uint16_t type = 0;
    if (flags & 0x1) type |= FACE_TWOSIDED;
    if (flags & 0x2) type |= FACE_COLORKEY;
    type |= (flags & 0x4) ? FACE_COLORED : FACE_VERTEXCOLOR;
    if (flags & 0x8) type |= FACE_ADDITIVE;
    if (flags & 0x10) type |= FACE_HIDDEN;
    // Moves bits 5 to 7 up to bits 13 to 15, so 0x20 becomes 0x2000.
    type |= static_cast<uint16_t>((flags & 0xE0) << 8);
    return type;
}

// Sorts the entries by hash and writes each group behind its count. If entries 0 and 2 have hash 5
// and entry 1 has hash 9, the index list begins 2, 0, 2, 1, 1, and the table holds 0 at 5 and 3 at
// 9.
void BuildHashIndex() {
    std::vector<int32_t> hashes(static_cast<size_t>(nFiles));
    for (int i = 0; i < nFiles; ++i) {
        hashes[i] = GetHashNrFromStr(directory[i].ProjectName);
        std::printf("Hashobject: %s hashnr=%d\n", directory[i].ProjectName, hashes[i]);
    }
    ObjIdxhashTable.assign(OBJECT_HASH_SIZE, -1);
    // An entry takes one place, and at most one more for a count of its own, so three per entry
    // are enough.
    ObjIdxhashTableIndex.assign(static_cast<size_t>(nFiles) * 3, 0);
    std::vector<int32_t> order(static_cast<size_t>(nFiles));
    std::iota(order.begin(), order.end(), 0);
    // The stable sort keeps entries of equal hash in file order, so of two equal names the first
    // in the directory is found.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return hashes[a] < hashes[b]; });
    int32_t pos = 0;
    for (int32_t entry : order) {
        int32_t h = hashes[entry];
        if (ObjIdxhashTable[h] < 0) {
            ObjIdxhashTable[h] = pos;
            ObjIdxhashTableIndex[pos++] = 0;
        }
        ObjIdxhashTableIndex[pos++] = entry;
        ++ObjIdxhashTableIndex[ObjIdxhashTable[h]];
    }
}

}  // namespace

// Gives a number from 0 to OBJECT_HASH_SIZE - 1, the same for small and capital letters a to z.
// The first character only decides whether the name is empty; mixing starts with the second, so
// names that differ in the first alone share a hash and are told apart by the comparison in
// FindDataIndex.
int GetHashNrFromStr(const char* text) {
    if (!text || !text[0]) return 0;
    uint32_t h = 0, a = 0x38462, b = 0x9BA2;
    for (uint32_t i = 1;; ++i) {
        int32_t c = static_cast<int8_t>(text[i]);
        if (c >= 'a' && c <= 'z') c -= 32;
        // The shifts change with a and b but stay within 9 to 23 and 12 to 18, below the 32 bits
        // of the values. In the first round they are 16 and 15.
        int s1 = static_cast<int>(a & 7) - static_cast<int>(b & 7) + 16;
        int s2 = static_cast<int>(b & 3) - static_cast<int>(a & 3) + 15;
        uint32_t sum = (static_cast<uint32_t>(c) << s1) + (h << s2);
        // The cast to a signed value makes this shift copy the sign bit; an unsigned shift would
        // give other hashes.
        uint32_t t = static_cast<uint32_t>(static_cast<int32_t>(sum) >> 14) | i;
        h += t;
        a -= 0x76DCBACCu;
        b += 0x57542289u;
        // Tested at the end of the round, so the closing zero is mixed in as well.
        if (c == 0) break;
    }
    uint32_t folded = h + static_cast<uint32_t>(static_cast<int32_t>(h) >> 16);
    return static_cast<int>(folded % OBJECT_HASH_SIZE);
}

// Returns the number of entries, or 0 when the file cannot be read.
int OpenObjectFile() {
    if (objectFile) return nFiles;
    ReadingFile reading("objects.dat");
    FILE* fp = gfopen("objects.dat", "rb");
    if (!fp) {
        Error("Could not open objects.dat");
        return 0;
    }
    // The size measured here is the limit for all later checks of counts and offsets.
    if (std::fseek(fp, 0, SEEK_END) != 0 || (objectFileSize = std::ftell(fp)) < 0 || std::fseek(fp, 0, SEEK_SET) != 0) {
        std::fclose(fp);
        Error("LoadObject() fseek error");
        return 0;
    }
    objectFile = fp;
    readIndex = -1;
    readPos = 0;

    int32_t count;
    // A directory entry takes 17 bytes, the name followed by a 4-byte offset. The maximum keeps
    // count times 17 within 32 bits.
    if (!ReadCount(&count, "directory of", INT32_MAX / 17, 17)) return 0;
    directory.resize(static_cast<size_t>(count));
    readBuffer.resize(static_cast<size_t>(count) * 17);
    if (!ReadBytes(readBuffer.data(), readBuffer.size())) return 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* p = &readBuffer[static_cast<size_t>(i) * 17];
        std::memcpy(directory[i].ProjectName, p, OBJECT_NAME_SIZE);
        // A name that fills its field has no closing zero in the file.
        directory[i].ProjectName[OBJECT_NAME_SIZE] = 0;
        directory[i].StartOffset = static_cast<int32_t>(GetLE32(p + OBJECT_NAME_SIZE));
    }
    int32_t textures;
    if (!ReadCount(&textures, "texture list of", INT32_MAX / 14, OBJECT_NAME_SIZE)) return 0;
    textureNames.assign(static_cast<size_t>(textures) * (OBJECT_NAME_SIZE + 1), 0);
    for (int i = 0; i < textures; ++i)
        if (!ReadBytes(&textureNames[static_cast<size_t>(i) * (OBJECT_NAME_SIZE + 1)], OBJECT_NAME_SIZE)) return 0;
    nFiles = count;
    nTextures = textures;

    for (int i = 0; i < nFiles; ++i) {
        std::printf("DataIndex=%d Name=%s\n", i, directory[i].ProjectName);
        // A record begins with a 4-byte vertex count, so an offset must leave room for at least
        // that.
        if (directory[i].StartOffset < 0 || directory[i].StartOffset > objectFileSize - 4) {
            readIndex = i;
            // Points the error text at the offset field itself: behind the count, i entries of 17
            // bytes and the name.
            readPos = 4 + 17L * i + OBJECT_NAME_SIZE;
            Fail("record offset %d outside the file of %ld bytes", directory[i].StartOffset, objectFileSize);
            return 0;
        }
    }
    BuildHashIndex();
    return nFiles;
}

void CloseObjectFileForTest() {
    if (objectFile) std::fclose(objectFile);
    objectFile = nullptr;
    objectFileSize = 0;
    directory.clear();
    textureNames.clear();
    ObjIdxhashTable.clear();
    ObjIdxhashTableIndex.clear();
    nFiles = nTextures = 0;
    // The remembered texture belongs to the name list just cleared; the same index may mean
    // another name in the next file.
    lastTextureIndex = -1;
    lastTexture = nullptr;
    readIndex = -1;
    readPos = 0;
    blockStart = blockCount = 0;
}

// Opens the library if need be and returns -1 quietly for an unknown name; GetDataIndex is the one
// that raises an error.
int FindDataIndex(const char* name) {
    OpenObjectFile();
    int h = GetHashNrFromStr(name);
    // The table is empty when the library could not be read.
    int32_t bucket = ObjIdxhashTable.empty() ? -1 : ObjIdxhashTable[h];
    if (bucket >= 0) {
        int32_t n = ObjIdxhashTableIndex[bucket];
        for (int32_t k = 1; k <= n; ++k) {
            int32_t entry = ObjIdxhashTableIndex[bucket + k];
            // Different names may share a hash, so the name itself decides.
            if (NameEquals(directory[entry].ProjectName, name, OBJECT_NAME_SIZE + 1)) return entry;
        }
    }
    return -1;
}

int GetDataIndex(const char* name) {
    int entry = FindDataIndex(name);
    if (entry >= 0) return entry;
    Error("GetDataIndex() Projectname not found: %s hash=%d\n", name, GetHashNrFromStr(name));
    return -1;
}

// The pointer leads into the directory and is not the caller's to free. An index outside it, such
// as the -1 of an empty project, gives null.
const char* GetStringIndex(int dataIndex) {
    if (dataIndex < 0 || dataIndex >= static_cast<int>(directory.size())) return nullptr;
    return directory[dataIndex].ProjectName;
}

void AdjustTexturecoords(OrgFaceStruct* face) {
    if (!face->TexCoords) return;
    for (int axis = 0; axis < 2; ++axis) {
        float candidate = 10000.0f;
        for (int i = 0; i < face->nVertices; ++i) {
            float x = axis == 0 ? face->TexCoords[i].u : face->TexCoords[i].v;
            // Values on both sides of zero make the candidate 0, and nothing smaller can replace
            // it, so that axis is not moved. The starting value 10000 is left out, as it would
            // make a negative first coordinate look like a change of sign.
            if (candidate != 10000.0f && ((x < 0.0f && candidate > 0.0f) || (x > 0.0f && candidate < 0.0f)))
                candidate = 0.0f;
            if (std::fabs(candidate) > std::fabs(x)) candidate = x;
        }
        // Truncation goes towards zero, so -1.25 shifts by -1 and the value nearest zero becomes
        // -0.25.
        float shift = std::trunc(candidate);
        for (int i = 0; i < face->nVertices; ++i) {
            if (axis == 0)
                face->TexCoords[i].u -= shift;
            else
                face->TexCoords[i].v -= shift;
        }
    }
}

// Sums the unit normals of the faces around each vertex in its P triple, normalises the sums and
// copies them into an array in the order of pVertices. The copy is needed because the detail
// meshes share their vertices, and the next mesh clears the P triples again. A mesh that already
// has normals is left alone.
void AddVerticeNormals(OrgObjectStruct* mesh) {
    if (mesh->nVertices <= 0 || mesh->NormalVertices) return;
    auto* normals = static_cast<ShortVertexStruct*>(
        GetChunkMemory(static_cast<size_t>(mesh->nVertices) * sizeof(ShortVertexStruct)));
    if (!normals) {
        Error("out of mem");
        return;
    }
    for (int i = 0; i < mesh->nVertices; ++i) {
        VertexStruct* v = mesh->pVertices[i];
        v->PX = v->PY = v->PZ = 0.0f;
    }
    for (int f = 0; f < mesh->nFaces; ++f) {
        OrgFaceStruct* face = mesh->pFaces[f];
        if (face->nVertices < 3) continue;
        const VertexStruct* v0 = face->pVertices[0];
        const VertexStruct* v1 = face->pVertices[1];
        const VertexStruct* v2 = face->pVertices[2];
        float ax = v1->RX - v0->RX, ay = v1->RY - v0->RY, az = v1->RZ - v0->RZ;
        float bx = v2->RX - v0->RX, by = v2->RY - v0->RY, bz = v2->RZ - v0->RZ;
        VertexStruct n{};
        // The cross product of the two edges leaving the first corner: (1, 0, 0) and (0, 1, 0)
        // give (0, 0, 1). Only the first three corners count, also for a face with more.
        n.RX = ay * bz - az * by;
        n.RY = az * bx - ax * bz;
        n.RZ = ax * by - ay * bx;
        // A face without area adds nothing; MakeUnitVectorR would treat its zero normal as an
        // error. Scaling to length 1 makes large and small faces count alike.
        if (LengthR(&n) > 0.0f) MakeUnitVectorR(&n, 30);
        for (int k = 0; k < face->nVertices; ++k) {
            VertexStruct* v = face->pVertices[k];
            v->PX += n.RX;
            v->PY += n.RY;
            v->PZ += n.RZ;
        }
    }
    for (int i = 0; i < mesh->nVertices; ++i) {
        VertexStruct* v = mesh->pVertices[i];
        // Reached by vertices that no face uses, which a collision mesh may list, and by those
        // whose face normals cancel out.
        if (LengthP(v) == 0.0f) {
            normals[i] = {0.0f, -1.0f, 0.0f};
        } else {
            MakeUnitVectorP(v, 31);
            normals[i] = {v->PX, v->PY, v->PZ};
        }
    }
    mesh->NormalVertices = normals;
}

// Reads one mesh from the current file position and hangs it on the project; returns 1, or 0 on an
// error. ReadVertexBlock must have run before, and usedMarks must have room for blockCount marks.
// The last parameter is not used.
int LoadInstance(int mesh, OrgProjectStruct* project, int) {
    std::fill(usedMarks.begin(), usedMarks.begin() + blockCount, 0);
    int32_t nEdges, nFaces;
    if (!ReadCount(&nEdges, "edge count", INT32_MAX / 5, 5)) return 0;
    // The edges are not kept here, but their number is needed to check the faces.
    if (!Skip(static_cast<long>(nEdges) * 5)) return 0;
    if (!ReadCount(&nFaces, "face count", INT32_MAX / MIN_FACE_BYTES, MIN_FACE_BYTES)) return 0;

    int objInx = MallocNewObject();
    if (objInx < 0) return 0;
    OrgObjectStruct* o = Obj[objInx];
    o->FirstFacInx = FMax;
    MallocFaceList(nFaces);
    if (FMax != o->FirstFacInx + nFaces) return 0;

    // The corner count is one byte, so 255 corners with two 2-byte numbers each are the most a
    // face can have.
    uint8_t numbers[255 * 4];
    uint8_t info[8];
    for (int f = 0; f < nFaces; ++f) {
        if (f % 32 == 0) EatWinMessages();
        OrgFaceStruct* face = Fac[o->FirstFacInx + f];
        long faceAt = readPos;
        uint8_t n;
        if (!ReadBytes(&n, 1)) return 0;
        if (n < 3) {
            readPos = faceAt;
            Fail("face %d of mesh %d has %d vertices", f, mesh, n);
            return 0;
        }
        face->nVertices = n;
        face->pVertices = static_cast<VertexStruct**>(GetChunkMemory(n * sizeof(VertexStruct*)));
        if (!face->pVertices) {
            Error("LoadInstance() error");
            return 0;
        }
        // All n edge numbers come first, then all n vertex numbers: for a triangle, bytes 0 to 5
        // and 6 to 11.
        if (!ReadBytes(numbers, static_cast<size_t>(n) * 4)) return 0;
        for (int k = 0; k < n; ++k) {
            int edge = GetLE16(&numbers[k * 2]);
            int vertex = GetLE16(&numbers[(n + k) * 2]);
            if (edge >= nEdges) {
                readPos = faceAt;
                Fail("face %d of mesh %d uses edge %d of %d", f, mesh, edge, nEdges);
                return 0;
            }
            if (vertex >= blockCount) {
                readPos = faceAt;
                Fail("face %d of mesh %d uses vertex %d of %d", f, mesh, vertex, blockCount);
                return 0;
            }
            // The record's address is stored, not its place in Ver, so the face stays valid when
            // Ver moves.
            face->pVertices[k] = Ver[blockStart + vertex];
            usedMarks[vertex] = 1;
        }
        if (!ReadBytes(info, 8)) return 0;
        uint16_t flags = GetLE16(&info[4]);
        uint16_t texture = GetLE16(&info[6]);
        face->Type = FaceType(flags);
        // A coloured face keeps the colour of the file. The others are multiplied by LightColor as
        // it is at the time of loading, so a later change of it does not reach them.
        if (flags & 0x4) {
            face->r = info[0], face->g = info[1], face->b = info[2];
        } else {
            face->r = ScaledColor(info[0], LightColor.X);
            face->g = ScaledColor(info[1], LightColor.Y);
            face->b = ScaledColor(info[2], LightColor.Z);
        }
        // The file counts the other way round: 0 there gives full alpha, 255.
        face->alpha = static_cast<uint8_t>(255 - info[3]);
        face->TexCoords = static_cast<TexCoord*>(GetChunkMemory(n * sizeof(TexCoord)));
        if (!face->TexCoords) {
            Error("LoadInstance error 1");
            return 0;
        }
        // Texture coordinates are in the file only for a face with a texture; the others get zeros
        // and nothing is read for them.
        if (texture != NO_TEXTURE) {
            if (texture >= nTextures) {
                readPos = faceAt;
                Fail("face %d of mesh %d uses texture %d of %d", f, mesh, texture, nTextures);
                return 0;
            }
            if (texture != lastTextureIndex) {
                // Without a renderer (a tool that builds the level) the face keeps no texture.
                lastTexture = CreateTextureFunc ? CreateTextureFunc(TextureName(texture), (flags & 0x2) ? 1 : 0)
                                                : nullptr;
                lastTextureIndex = texture;
            }
            face->texturePtr = lastTexture;
            readBuffer.resize(static_cast<size_t>(n) * 8);
            if (!ReadBytes(readBuffer.data(), readBuffer.size())) return 0;
            for (int k = 0; k < n; ++k) {
                face->TexCoords[k].u = GetLEFloat(&readBuffer[k * 8]);
                face->TexCoords[k].v = GetLEFloat(&readBuffer[k * 8 + 4]);
            }
        } else {
            for (int k = 0; k < n; ++k) face->TexCoords[k] = {0.0f, 0.0f};
        }
        AdjustTexturecoords(face);
    }

    o->nFaces = nFaces;
    if (nFaces > 0) {
        o->pFaces = static_cast<OrgFaceStruct**>(GetChunkMemory(static_cast<size_t>(nFaces) * sizeof(OrgFaceStruct*)));
        if (!o->pFaces) {
            Error("LoadInstance error 4");
            return 0;
        }
        for (int f = 0; f < nFaces; ++f) o->pFaces[f] = Fac[o->FirstFacInx + f];
    }
    o->OrgpFaces = o->pFaces;

    int nUsed = 0;
    // The detail meshes list only the vertices their faces use, while the collision mesh keeps its
    // whole block. The loop that fills the list has to use the same condition as this count.
    for (int i = 0; i < blockCount; ++i)
        if (mesh == OBJECT_DETECT || usedMarks[i]) ++nUsed;
    if (nUsed > 0) {
        o->pVertices = static_cast<VertexStruct**>(GetChunkMemory(static_cast<size_t>(nUsed) * sizeof(VertexStruct*)));
        if (!o->pVertices) {
            Error("LoadInstance error 5");
            return 0;
        }
        int k = 0;
        for (int i = 0; i < blockCount; ++i)
            if (mesh == OBJECT_DETECT || usedMarks[i]) o->pVertices[k++] = Ver[blockStart + i];
    }
    o->nVertices = nUsed;

    o->Project = project;
    o->ObjectType = static_cast<uint8_t>(mesh);
    o->DataIndex = project->DataIndex;
    o->FirstVerInx = blockStart;
    switch (mesh) {
        case OBJECT_LARGE: project->Large = o; break;
        case OBJECT_MEDIUM: project->Medium = o; break;
        case OBJECT_SMALL: project->Small = o; break;
        default: project->Detect = o; break;
    }
    // Comes last, as it needs both the face list and the vertex list.
    AddVerticeNormals(o);
    return 1;
}

// Returns the project's index in Pro, or -1. The reads follow the order of the record in the file,
// so none can be moved or left out.
int LoadProjectAtOffset(int dataIndex, int flags) {
    if (dataIndex < 0 || dataIndex >= nFiles) {
        Error("LoadObject() projectname not found in objects.dat");
        return -1;
    }
    std::printf("Project not in memory must load (%s) from disk!\n", directory[dataIndex].ProjectName);
    ReadingFile reading("objects.dat");
    int k = MallocNewProject(dataIndex);
    if (k < 0) return -1;
    OrgProjectStruct* p = Pro[k];
    p->PlainScriptNotFound = 0;
    readIndex = dataIndex;
    if (!SeekTo(directory[dataIndex].StartOffset, "LoadObject() fseek error")) return -1;

    // From here to VMax lie the vertices of this project alone, which the radius below relies on.
    int firstVertex = VMax;
    if (!ReadVertexBlock("detail vertex count", MAX_DETAIL_VERTICES)) return -1;
    if (blockCount > 0) {
        p->PreLitIntensities =
            static_cast<ColorStruct*>(GetChunkMemory(static_cast<size_t>(blockCount) * sizeof(ColorStruct)));
        if (!p->PreLitIntensities) {
            Error("LoadObject() error");
            return -1;
        }
        std::memset(p->PreLitIntensities, 0, static_cast<size_t>(blockCount) * sizeof(ColorStruct));
    }
    p->nTotalVertices = static_cast<uint16_t>(blockCount);
    // Only ever grows; LoadInstance clears the part it uses before each mesh.
    usedMarks.resize(std::max<size_t>(usedMarks.size(), static_cast<size_t>(blockCount)));
    for (int mesh = OBJECT_LARGE; mesh <= OBJECT_SMALL; ++mesh)
        if (!LoadInstance(mesh, p, flags)) return -1;
    // Replaces blockStart and blockCount, so it has to wait until the three detail meshes are
    // read.
    if (!ReadVertexBlock("collision vertex count", MAX_DETECT_VERTICES)) return -1;
    usedMarks.resize(std::max<size_t>(usedMarks.size(), static_cast<size_t>(blockCount)));
    if (!LoadInstance(OBJECT_DETECT, p, flags)) return -1;

    float radius = 0.0f;
    // The farthest vertex from the origin, detail or collision, sets the radius, with one percent
    // added: 10 gives 10.1.
    for (int i = firstVertex; i < VMax; ++i) radius = std::max(radius, LengthR(Ver[i]));
    p->OrgRadiusR = p->RadiusR = radius * 1.01f;
    RememberFaceLooks(dataIndex, p->Large, p->Medium, p->Small);
    readIndex = -1;
    return k;
}

// Makes a project whose only mesh is a collision mesh without faces or vertices, so Detect is not
// null.
int BuildEmptyProject(int dataIndex) {
    int k = MallocNewProject(dataIndex);
    if (k < 0) return -1;
    int m = MallocNewObject();
    if (m < 0) return -1;
    OrgObjectStruct* o = Obj[m];
    o->ObjectType = OBJECT_DETECT;
    o->DataIndex = dataIndex;
    o->Project = Pro[k];
    Pro[k]->Detect = o;
    return k;
}

// The index -1 is answered before the library is opened, so an empty project needs no file.
int LoadProject(int dataIndex, int flags) {
    if (dataIndex == -1) return BuildEmptyProject(-1);
    OpenObjectFile();
    if (dataIndex < 0 || dataIndex >= nFiles) {
        Error("LoadObject() projectname not found in objects.dat");
        return -1;
    }
    return LoadProjectAtOffset(dataIndex, flags);
}

// Reads the edges of the first mesh again, without making any records. On success the caller owns
// both arrays and releases them with free; on failure both pointers are null and the result is 0.
// A mesh without edges also returns 0 but still hands over its arrays, so the pointers tell the
// two apart.
int LoadProjectLargeEdgeInfo(int dataIndex, PackedEdge** edges, uint32_t** faceEdges) {
    double start = GetExactTime();
    *edges = nullptr;
    *faceEdges = nullptr;
    OpenObjectFile();
    if (dataIndex < 0 || dataIndex >= nFiles) {
        Error("LoadObject() projectname not found in objects.dat");
        return 0;
    }
    readIndex = dataIndex;
    ReadingFile reading("objects.dat");
    if (!SeekTo(directory[dataIndex].StartOffset, "LoadProjectLargeEdgeInfo(1) fseek error")) return 0;
    int32_t D, nEdges, nFaces;
    if (!ReadCount(&D, "detail vertex count", MAX_DETAIL_VERTICES, 12)) return 0;
    if (!Skip(static_cast<long>(D) * 12)) return 0;
    if (!ReadCount(&nEdges, "edge count", INT32_MAX / 5, 5)) return 0;
    // At least one element is asked for, because calloc may return null for none, which would look
    // like a lack of memory.
    auto* edgeArray = static_cast<PackedEdge*>(std::calloc(nEdges > 0 ? nEdges : 1, sizeof(PackedEdge)));
    if (!edgeArray) {
        Error("LoadProjectLargeEdgeInfo(2)");
        return 0;
    }
    readBuffer.resize(static_cast<size_t>(nEdges) * 5);
    if (!ReadBytes(readBuffer.data(), readBuffer.size())) {
        std::free(edgeArray);
        return 0;
    }
    for (int i = 0; i < nEdges; ++i) {
        const uint8_t* p = &readBuffer[static_cast<size_t>(i) * 5];
        edgeArray[i] = {GetLE16(p), GetLE16(p + 2), p[4]};
        if (edgeArray[i].StartVertex_Index >= D || edgeArray[i].EndVertex_Index >= D) {
            Fail("edge %d joins vertices %d and %d of %d", i, edgeArray[i].StartVertex_Index,
                 edgeArray[i].EndVertex_Index, D);
            std::free(edgeArray);
            return 0;
        }
    }
    if (!ReadCount(&nFaces, "face count", INT32_MAX / MIN_FACE_BYTES, MIN_FACE_BYTES)) {
        std::free(edgeArray);
        return 0;
    }
    // Room for six edges and a count per face on average: two faces get 14 places, of which a
    // triangle takes 4 and a quad 5. The limit on nFaces keeps the product within 32 bits.
    int32_t capacity = 7 * nFaces;
    auto* list = static_cast<uint32_t*>(std::calloc(capacity > 0 ? capacity : 1, sizeof(uint32_t)));
    if (!list) {
        std::free(edgeArray);
        Error("LoadProjectLargeEdgeInfo(3)");
        return 0;
    }
    auto fail = [&] {
        std::free(edgeArray);
        std::free(list);
        return 0;
    };
    int32_t pos = 0;
    uint8_t numbers[255 * 4];
    uint8_t info[8];
    for (int f = 0; f < nFaces; ++f) {
        if (f % 32 == 0) EatWinMessages();
        long faceAt = readPos;
        uint8_t n;
        if (!ReadBytes(&n, 1)) return fail();
        if (n < 3) {
            readPos = faceAt;
            Fail("face %d of mesh 0 has %d vertices", f, n);
            return fail();
        }
        if (!ReadBytes(numbers, static_cast<size_t>(n) * 4)) return fail();
        if (pos + 1 + n > capacity) {
            Error("LoadProjectEdgeInfo() %d >= %d", pos + 1 + n, capacity);
            return fail();
        }
        // The faces follow each other without a gap, each as its edge count and then its edge
        // numbers. A reader has to step from count to count, as the list's length is not returned.
        list[pos++] = n;
        for (int k = 0; k < n; ++k) {
            int edge = GetLE16(&numbers[k * 2]);
            if (edge >= nEdges) {
                readPos = faceAt;
                Fail("face %d of mesh 0 uses edge %d of %d", f, edge, nEdges);
                return fail();
            }
            list[pos++] = static_cast<uint32_t>(edge);
        }
        if (!ReadBytes(info, 8)) return fail();
        // The texture coordinates have to be passed over, or the next face would be read from the
        // middle of them.
        if (GetLE16(&info[6]) != NO_TEXTURE && !Skip(static_cast<long>(n) * 8)) return fail();
    }
    readIndex = -1;
    *edges = edgeArray;
    *faceEdges = list;
    std::printf("LoadFaceEdges() took %f seconds!\n", GetExactTime() - start);
    return nEdges;
}
