/*
 * Builds object meshes and serialises them into one byte string. MakeBox and MakeGrid fill an
 * entry's vertices and faces, then call AutoEdges so that the faces refer to shared edges.
 * BuildObjectLibrary turns each entry into a record in memory first, because the directory ahead
 * of the records needs their sizes, and WriteObjectLibrary puts the result on disk. A mesh
 * assembled by hand needs AutoEdges before building if its edge list is to be derived from its
 * faces.
 */
#include "datakit/objects.h"
#include "datakit/binary.h"

#include <cstring>
#include <fstream>
#include <map>
#include <utility>

namespace datakit {

namespace {

// The zeroed buffer pads a short name to the fixed width; a longer one loses its tail.
void PutName13(std::string& out, const std::string& name) {
    char field[13] = {};
    std::memcpy(field, name.data(), name.size() < 13 ? name.size() : 13);
    out.append(field, 13);
}

// A forced count changes the number alone: the vertices that follow are still the ones in the
// list, so count and data can disagree.
void PutVertices(std::string& out, const std::vector<ObjVertex>& vertices, std::optional<int32_t> count) {
    PutI32(out, count ? *count : static_cast<int32_t>(vertices.size()));
    for (const ObjVertex& v : vertices) {
        PutF32(out, v.x);
        PutF32(out, v.y);
        PutF32(out, v.z);
    }
}

void PutMesh(std::string& out, const ObjMesh& mesh) {
    PutI32(out, mesh.nEdges ? *mesh.nEdges : static_cast<int32_t>(mesh.edges.size()));
    for (const ObjEdge& e : mesh.edges) {
        PutU16(out, e.start);
        PutU16(out, e.end);
        PutU8(out, e.nFaces);
    }
    PutI32(out, mesh.nFaces ? *mesh.nFaces : static_cast<int32_t>(mesh.faces.size()));
    for (const ObjFace& f : mesh.faces) {
        size_t n = f.vertices.size();
        // The arrays below keep the real ring length n even when this byte is forced.
        PutU8(out, f.count ? *f.count : static_cast<uint8_t>(n));
        // A missing edge number becomes 0, which keeps this array as long as the vertex array
        // after it.
        for (size_t k = 0; k < n; ++k) PutU16(out, k < f.edges.size() ? f.edges[k] : 0);
        for (uint16_t v : f.vertices) PutU16(out, v);
        PutU8(out, f.red);
        PutU8(out, f.green);
        PutU8(out, f.blue);
        PutU8(out, f.alpha);
        PutU16(out, f.flags);
        PutU16(out, f.texture);
        // Texture coordinates are present for textured faces alone, so the face size depends on
        // the texture field: a quad takes 25 bytes without a texture and 57 with one.
        if (f.texture != kNoTexture) {
            for (size_t k = 0; k < n; ++k) {
                ObjUV uv = k < f.uv.size() ? f.uv[k] : ObjUV{};
                PutF32(out, uv.u);
                PutF32(out, uv.v);
            }
        }
    }
}

ObjFace Face(std::vector<uint16_t> ring, uint8_t r, uint8_t g, uint8_t b, uint16_t texture) {
    ObjFace f;
    f.vertices = std::move(ring);
    f.red = r, f.green = g, f.blue = b;
    f.texture = texture;
    if (texture != kNoTexture) {
        static const ObjUV corners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        // Corners go round the texture in ring order, so a quad covers it whole and a triangle
        // gets the first three.
        for (size_t k = 0; k < f.vertices.size(); ++k) f.uv.push_back(corners[k % 4]);
    }
    return f;
}

}  // namespace

// Discards existing edges and renumbers them in order of first use. Each ring side is looked up by
// its two vertex numbers, so neighbouring faces share one edge and raise its face count.
void AutoEdges(ObjMesh& mesh) {
    std::map<std::pair<uint16_t, uint16_t>, uint16_t> known;
    mesh.edges.clear();
    for (ObjFace& f : mesh.faces) {
        f.edges.clear();
        size_t n = f.vertices.size();
        for (size_t k = 0; k < n; ++k) {
            // The modulo closes the ring: in a quad, the side from vertex 3 leads back to vertex
            // 0.
            uint16_t a = f.vertices[k], b = f.vertices[(k + 1) % n];
            // The smaller number goes first, so 2-3 in one face and 3-2 in the next find the same
            // edge.
            auto key = a < b ? std::make_pair(a, b) : std::make_pair(b, a);
            auto it = known.find(key);
            if (it == known.end()) {
                it = known.emplace(key, static_cast<uint16_t>(mesh.edges.size())).first;
                // The edge keeps the direction of the face that met it first. Its count starts at
                // 0, not the struct's default of 1, because the increment below counts this face
                // too.
                mesh.edges.push_back({a, b, 0});
            }
            ++mesh.edges[it->second].nFaces;
            f.edges.push_back(it->second);
        }
    }
}

ObjEntry MakeBox(const std::string& name, float hx, float hy, float hz, uint8_t red, uint8_t green, uint8_t blue,
                 uint16_t texture) {
    ObjEntry e;
    e.name = name;
    // Bits 0, 1 and 2 of the corner number choose the sign of x, y and z: corner 5 is (hx, -hy,
    // hz). The side rings below rely on this numbering.
    for (int i = 0; i < 8; ++i)
        e.detail.push_back({(i & 1) ? hx : -hx, (i & 2) ? hy : -hy, (i & 4) ? hz : -hz});
    e.collision = e.detail;
    // The six sides as rings whose (v1 - v0) x (v2 - v0) points outwards.
    const std::vector<std::vector<uint16_t>> sides = {
        {0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& s : sides) {
        // Both triangles start at s[0] and follow the ring, so splitting the side keeps its
        // outward direction.
        e.large.faces.push_back(Face({s[0], s[1], s[2]}, red, green, blue, texture));
        e.large.faces.push_back(Face({s[0], s[2], s[3]}, red, green, blue, texture));
        // The second triangle's corners are the side's first, third and fourth.
        if (texture != kNoTexture) e.large.faces.back().uv = {{0, 0}, {1, 1}, {1, 0}};
        e.medium.faces.push_back(Face(s, red, green, blue, texture));
        e.small.faces.push_back(Face(s, red, green, blue, texture));
        e.detect.faces.push_back(Face(s, red, green, blue, kNoTexture));
    }
    // Edges come last because they are derived from the finished face lists: 18 for the twelve
    // triangles, 12 for six quads.
    for (ObjMesh* m : {&e.large, &e.medium, &e.small, &e.detect}) AutoEdges(*m);
    return e;
}

ObjEntry MakeGrid(const std::string& name, int cells, float cellSize, float y, uint8_t red, uint8_t green,
                  uint8_t blue) {
    ObjEntry e;
    e.name = name;
    // Centres the grid on the origin: 2 cells of 10 units give coordinates -10, 0 and 10.
    float half = cells * cellSize / 2;
    for (int z = 0; z <= cells; ++z)
        for (int x = 0; x <= cells; ++x) e.detail.push_back({x * cellSize - half, y, z * cellSize - half});
    e.collision = e.detail;
    // Vertices lie row by row, cells + 1 to a row, so with 2 cells at(0, 1) is 3. Vertex and edge
    // numbers are 16 bits wide; 180 cells a side already make 65160 edges, the largest grid whose
    // edge numbers fit.
    auto at = [&](int x, int z) { return static_cast<uint16_t>(z * (cells + 1) + x); };
    for (int z = 0; z < cells; ++z) {
        for (int x = 0; x < cells; ++x) {
            std::vector<uint16_t> ring = {at(x, z), at(x + 1, z), at(x + 1, z + 1), at(x, z + 1)};  // facing up (-Y)
            for (ObjMesh* m : {&e.large, &e.medium, &e.small, &e.detect})
                m->faces.push_back(Face(ring, red, green, blue, kNoTexture));
        }
    }
    for (ObjMesh* m : {&e.large, &e.medium, &e.small, &e.detect}) AutoEdges(*m);
    return e;
}

std::string BuildObjectLibrary(const ObjectLibrary& library) {
    std::vector<std::string> records;
    for (const ObjEntry& e : library.entries) {
        std::string r;
        PutVertices(r, e.detail, e.detailCount);
        PutMesh(r, e.large);
        PutMesh(r, e.medium);
        PutMesh(r, e.small);
        PutVertices(r, e.collision, e.collisionCount);
        PutMesh(r, e.detect);
        records.push_back(std::move(r));
    }
    std::string out;
    PutI32(out, library.nFiles ? *library.nFiles : static_cast<int32_t>(library.entries.size()));
    // Records begin after both counts, 17 bytes per directory entry (name and offset) and 13 per
    // texture: two entries and one texture put the first record at 55.
    size_t offset = 4 + 17 * library.entries.size() + 4 + 13 * library.textures.size();
    for (size_t i = 0; i < library.entries.size(); ++i) {
        PutName13(out, library.entries[i].name);
        const auto& forced = library.entries[i].startOffset;
        PutI32(out, forced ? *forced : static_cast<int32_t>(offset));
        // Advances by the real record size even after a forced offset, so later entries still
        // point at their own records.
        offset += records[i].size();
    }
    PutI32(out, library.nTextures ? *library.nTextures : static_cast<int32_t>(library.textures.size()));
    for (const std::string& t : library.textures) PutName13(out, t);
    for (const std::string& r : records) out += r;
    // Cutting comes after all offsets are written, so they may point past the new end. A limit
    // beyond the size adds nothing.
    if (library.truncateTo && *library.truncateTo < out.size()) out.resize(*library.truncateTo);
    return out;
}

bool WriteObjectLibrary(const std::string& path, const ObjectLibrary& library) {
    std::string bytes = BuildObjectLibrary(library);
    // Binary mode keeps newline bytes in the data from being translated. If opening fails, the
    // write does nothing and the function returns false.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace datakit
