// Writer of the object library "objects.dat": a directory of named entries, a
// texture list, and per entry a detail vertex block with three meshes and a
// collision vertex block with one mesh.
//
// Every value is written as given: faces may name vertices, edges or textures
// that do not exist, and the optional overrides replace the counts and offsets
// the writer would put, so tests can build broken libraries on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datakit {

constexpr uint16_t kNoTexture = 0xFFFF;

// File face flags.
enum : uint16_t {
    kFaceTwoSided = 0x1,
    kFaceColorKey = 0x2,
    kFaceColored = 0x4,
    kFaceAdditive = 0x8,
    kFaceHidden = 0x10,
    kFaceDetail1 = 0x20,
    kFaceDetail2 = 0x40,
    kFaceDetail4 = 0x80,
};

struct ObjVertex {
    float x = 0, y = 0, z = 0;
};

struct ObjEdge {
    uint16_t start = 0, end = 0;
    uint8_t nFaces = 1;
};

struct ObjUV {
    float u = 0, v = 0;
};

struct ObjFace {
    std::vector<uint16_t> vertices;    // in drawing order
    std::vector<uint16_t> edges;       // one per vertex; empty: filled by AutoEdges
    uint8_t red = 128, green = 128, blue = 128;
    uint8_t alpha = 0;                 // transparency, 0 = opaque
    uint16_t flags = kFaceColored;
    uint16_t texture = kNoTexture;     // index into the texture list
    std::vector<ObjUV> uv;             // one pair per vertex when textured
    std::optional<uint8_t> count;      // written in place of the vertex count
};

struct ObjMesh {
    std::vector<ObjEdge> edges;
    std::vector<ObjFace> faces;
    std::optional<int32_t> nEdges;     // written in place of the edge count
    std::optional<int32_t> nFaces;     // written in place of the face count
};

struct ObjEntry {
    std::string name;                  // up to 13 bytes are written; 13 leave no NUL
    std::vector<ObjVertex> detail;     // shared by the three detail meshes
    ObjMesh large, medium, small;
    std::vector<ObjVertex> collision;
    ObjMesh detect;
    std::optional<int32_t> startOffset;     // written in place of the record offset
    std::optional<int32_t> detailCount;     // written in place of the detail vertex count
    std::optional<int32_t> collisionCount;  // written in place of the collision vertex count
};

struct ObjectLibrary {
    std::vector<ObjEntry> entries;
    std::vector<std::string> textures;   // file names, up to 13 bytes written
    std::optional<int32_t> nFiles;       // written in place of the entry count
    std::optional<int32_t> nTextures;    // written in place of the texture count
    std::optional<size_t> truncateTo;    // cut the file to this many bytes
};

// Fills the edge list and the faces' edge numbers from the faces' vertex rings.
void AutoEdges(ObjMesh& mesh);

// A box of the given half sizes around the origin on eight corners: twelve
// triangles in the large mesh, six quads in the medium and small ones, and the six
// quads as collision mesh. Face normals ((v1 - v0) x (v2 - v0)) point outwards.
// Faces are coloured; with a texture index every face is textured over the whole
// texture.
ObjEntry MakeBox(const std::string& name, float hx, float hy, float hz, uint8_t red = 160, uint8_t green = 160,
                 uint8_t blue = 160, uint16_t texture = kNoTexture);

// A flat square of cells x cells quads in the XZ plane at height y (Y points down),
// cellSize units each; the collision mesh is the same grid.
ObjEntry MakeGrid(const std::string& name, int cells, float cellSize, float y, uint8_t red, uint8_t green,
                  uint8_t blue);

// The file's bytes, and the file itself.
std::string BuildObjectLibrary(const ObjectLibrary& library);
bool WriteObjectLibrary(const std::string& path, const ObjectLibrary& library);

}  // namespace datakit
