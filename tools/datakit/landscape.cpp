/*
 * Builds a triangulated height field with optional water, answers questions about it, and makes
 * the few small entries that go with it. MakeLandscape lays the grid vertices first, then two land
 * triangles per cell, then the water, then the edge list. The water pass depends on that order: it
 * reuses land vertices and the count of faces per edge that the land pass gathered. LandSurfaceAt
 * and CountLandscape tell land from water by the alpha byte alone, so a water layer needs a
 * transparency other than 0 to be seen as water.
 */
#include "datakit/landscape.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

namespace datakit {

namespace {

// A linear congruential generator with a 32-bit state. Unsigned arithmetic wraps in a defined way,
// so one seed gives one sequence.
struct Generator {
    uint32_t state;
    float Next() {  // -1 .. 1
        state = state * 214013u + 2531011u;
        // Fifteen bits, 0..32767, are scaled to -1..1: 0 gives -1 and 32767 gives 1.
        return static_cast<float>((state >> 16) & 0x7fff) / 16383.5f - 1.0f;
    }
};

using EdgeKey = std::pair<uint16_t, uint16_t>;
// The smaller number goes first, so faces that run along an edge in opposite directions find the
// same entry: Key(7, 3) and Key(3, 7) are both {3, 7}.
EdgeKey Key(uint16_t a, uint16_t b) { return a < b ? EdgeKey{a, b} : EdgeKey{b, a}; }

}  // namespace

ObjEntry MakeLandscape(const LandscapeLayout& layout) {
    ObjEntry e;
    e.name = layout.name;
    Generator random{layout.seed};
    auto height = [&](float x, float z) { return layout.height ? layout.height(x, z) : 0.0f; };
    int nx = layout.cellsX + 1;
    // Vertices are numbered along X first: with 8 cells a row has 9 vertices, and (2, 1) is number
    // 11.
    auto at = [&](int x, int z) { return static_cast<uint16_t>(z * nx + x); };
    for (int z = 0; z <= layout.cellsZ; ++z) {
        for (int x = 0; x <= layout.cellsX; ++x) {
            float px = layout.originX + x * layout.cellSize, pz = layout.originZ + z * layout.cellSize;
            // Border vertices stay on the grid, so jitter leaves the land's outline a straight
            // rectangle.
            bool inner = x > 0 && z > 0 && x < layout.cellsX && z < layout.cellsZ;
            if (inner && layout.jitter > 0) {
                px += random.Next() * layout.jitter * layout.cellSize;
                pz += random.Next() * layout.jitter * layout.cellSize;
            }
            // The height is taken at the shifted point, so a jittered vertex still lies on the
            // height function.
            e.detail.push_back({px, height(px, pz), pz});
        }
    }
    // A face; textured without coordinates of its own, it takes world X and Z
    // over the texture size.
    auto face = [&](std::vector<uint16_t> ring, uint8_t r, uint8_t g, uint8_t b, uint8_t alpha, uint16_t texture,
                    std::vector<ObjUV> uv = {}) {
        ObjFace f;
        f.vertices = std::move(ring);
        f.red = r, f.green = g, f.blue = b, f.alpha = alpha;
        f.texture = texture;
        if (texture != kNoTexture) {
            f.uv = std::move(uv);
            if (f.uv.empty())
                for (uint16_t v : f.vertices)
                    f.uv.push_back({e.detail[v].x / layout.textureSize, e.detail[v].z / layout.textureSize});
        }
        return f;
    };
    // The land's texture repeats over tiles of whole cells, about textureSize
    // wide; each land face takes its coordinates from the unjittered grid within
    // its tile, so that they lie within 0..1 (the land is drawn with clamped
    // coordinates) and meet their neighbours' at the tile's seams.
    int tile = std::max(1, static_cast<int>(std::lround(layout.textureSize / layout.cellSize)));
    // The tile is chosen by the cell and not by the corner. With tile 4, the vertex at x = 4 gets
    // 4 / 4 = 1 as the right corner of cell 3, but (4 - 4) / 4 = 0 as the left corner of cell 4.
    auto gridUV = [&](int x, int z, int cellX, int cellZ) {
        return ObjUV{static_cast<float>(x - cellX / tile * tile) / static_cast<float>(tile),
                     static_cast<float>(z - cellZ / tile * tile) / static_cast<float>(tile)};
    };
    std::vector<std::vector<uint16_t>> land;
    std::map<EdgeKey, int> edgeFaces;
    for (int z = 0; z < layout.cellsZ; ++z) {
        for (int x = 0; x < layout.cellsX; ++x) {
            // Both triangles share the diagonal from (x, z) to (x + 1, z + 1) and run the same way
            // round.
            const int corners[2][3][2] = {{{x, z}, {x + 1, z}, {x + 1, z + 1}}, {{x, z}, {x + 1, z + 1}, {x, z + 1}}};
            for (const auto& triangle : corners) {
                std::vector<uint16_t> t;
                std::vector<ObjUV> uv;
                for (const auto& c : triangle) {
                    t.push_back(at(c[0], c[1]));
                    uv.push_back(gridUV(c[0], c[1], x, z));
                }
                e.large.faces.push_back(face(t, layout.red, layout.green, layout.blue, 0, layout.texture, uv));
                // After this pass an inner edge has the count 2 and an edge on the border 1; the
                // water pass relies on the difference.
                for (int k = 0; k < 3; ++k) ++edgeFaces[Key(t[k], t[(k + 1) % 3])];
                land.push_back(std::move(t));
            }
        }
    }

    // Water over the land triangles that reach below a layer.
    std::vector<bool> watered(land.size(), false);
    for (const WaterLayer& layer : layout.water) {
        // Made anew for each layer, as the level differs. Within a layer it lets neighbouring
        // water faces share their corners over submerged land.
        std::map<uint16_t, uint16_t> surface;  // land vertex under water -> its water vertex
        for (size_t i = 0; i < land.size(); ++i) {
            // A triangle carries one water face at most, from the first layer in the list that
            // fits it.
            if (watered[i]) continue;
            const auto& t = land[i];
            float cx = 0, cz = 0;
            bool below = false;
            // Y points down, so a greater y is lower; one corner beneath the level is enough. The
            // centre, not the corners, is tested against the rectangle.
            for (uint16_t v : t) {
                cx += e.detail[v].x / 3, cz += e.detail[v].z / 3;
                below = below || e.detail[v].y > layer.y;
            }
            if (!below || cx < layer.minX || cx > layer.maxX || cz < layer.minZ || cz > layer.maxZ) continue;
            watered[i] = true;
            std::vector<uint16_t> ring;
            std::vector<bool> shared;
            for (uint16_t v : t) {
                if (e.detail[v].y > layer.y) {
                    auto it = surface.find(v);
                    if (it == surface.end()) {
                        // The size before the push is the number the new vertex is about to get.
                        it = surface.emplace(v, static_cast<uint16_t>(e.detail.size())).first;
                        e.detail.push_back({e.detail[v].x, layer.y, e.detail[v].z});
                    }
                    ring.push_back(it->second);
                    shared.push_back(false);
                } else {
                    ring.push_back(v);
                    shared.push_back(true);
                }
            }
            // A shore edge is shared by two land faces and one water face; a water
            // face on the border of the land, or a second one on the same edge,
            // gets corners of its own there.
            for (int k = 0; k < 3; ++k) {
                int n = (k + 1) % 3;
                // An inner shore edge has the count 2 and keeps the land's vertices. A border edge
                // has 1, and an edge that already has its water face 3; both get copies. Clearing
                // shared for a copied corner keeps it from being copied again for the triangle's
                // next edge.
                if (shared[k] && shared[n] && edgeFaces[Key(ring[k], ring[n])] != 2) {
                    for (int c : {k, n}) {
                        if (!shared[c]) continue;
                        uint16_t copy = static_cast<uint16_t>(e.detail.size());
                        // The standard lets push_back take an element of the same vector, even
                        // when it has to reallocate.
                        e.detail.push_back(e.detail[ring[c]]);
                        ring[c] = copy;
                        shared[c] = false;
                    }
                }
            }
            // Counted after the copying, so an edge that got new corners no longer adds to the
            // land edge's count.
            for (int k = 0; k < 3; ++k) ++edgeFaces[Key(ring[k], ring[(k + 1) % 3])];
            e.large.faces.push_back(face(ring, layer.red, layer.green, layer.blue, layer.transparency, layer.texture));
        }
    }
    AutoEdges(e.large);
    // Faces name their vertices and edges with 16-bit numbers.
    if (e.detail.size() > 65535 || e.large.edges.size() > 65536)
        throw std::length_error("landscape " + layout.name + " needs more than 16-bit vertex or edge numbers");
    return e;
}

// Goes through the faces in order and stops at the first hit. On false, *y and *up are left as
// they were.
bool LandSurfaceAt(const ObjEntry& land, float x, float z, float* y, ObjVertex* up) {
    for (const ObjFace& f : land.large.faces) {
        if (f.alpha != 0 || f.vertices.size() != 3) continue;  // water, not land
        const ObjVertex& a = land.detail[f.vertices[0]];
        const ObjVertex& b = land.detail[f.vertices[1]];
        const ObjVertex& c = land.detail[f.vertices[2]];
        // The point in the triangle's XZ shadow, by its barycentric weights.
        float d = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
        // Seen from above the triangle has no area, and the weights would divide by zero.
        if (d == 0.0f) continue;
        float wa = ((b.z - c.z) * (x - c.x) + (c.x - b.x) * (z - c.z)) / d;
        float wb = ((c.z - a.z) * (x - c.x) + (a.x - c.x) * (z - c.z)) / d;
        float wc = 1.0f - wa - wb;
        // The slack keeps a point on the seam between two triangles from being missed by both
        // through rounding.
        if (wa < -1e-4f || wb < -1e-4f || wc < -1e-4f) continue;
        *y = wa * a.y + wb * b.y + wc * c.y;
        ObjVertex u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
        ObjVertex n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        // Turned to point up whichever way the face is wound. Before this, n.y is d but for sign
        // and rounding, so a triangle that passed the test on d has a length to divide by.
        if (n.y > 0) n = {-n.x, -n.y, -n.z};
        float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        *up = {n.x / len, n.y / len, n.z / len};
        return true;
    }
    return false;
}

LandscapeCounts CountLandscape(const ObjEntry& entry) {
    LandscapeCounts c;
    for (const ObjFace& f : entry.large.faces) (f.alpha == 0 ? c.landFaces : c.waterFaces)++;
    for (const ObjEdge& edge : entry.large.edges)
        if (edge.nFaces == 3) ++c.shoreEdges;
    return c;
}

// The tip is at y = -size and the base at size / 2: for size 8, at -8 and 4. Detail and collision
// hold the same points, so the same face numbers fit both lists.
ObjEntry MakeTetra(const std::string& name, float size) {
    ObjEntry e;
    e.name = name;
    float s = size;
    e.detail = {{0, -s, 0}, {-s, s / 2, -s}, {s, s / 2, -s}, {0, s / 2, s}};
    e.collision = e.detail;
    const std::vector<std::vector<uint16_t>> sides = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};
    for (const auto& s3 : sides) {
        ObjFace f;
        f.vertices = s3;
        e.large.faces.push_back(f);
        e.medium.faces.push_back(f);
        e.small.faces.push_back(f);
        e.detect.faces.push_back(f);
    }
    for (ObjMesh* m : {&e.large, &e.medium, &e.small, &e.detect}) AutoEdges(*m);
    return e;
}

ObjEntry MakePersonBody(const std::string& name, float size) {
    ObjEntry e = MakeTetra(name, size);
    // Six points round the middle, on no face, inside the tetrahedron's box.
    for (int k = 0; k < 6; ++k) {
        // The step is a sixth of a turn. The points go after the four corners, so the numbers in
        // the faces stay valid; for size 8 they lie at y = -3, 7 above the base.
        float a = 1.0471976f * static_cast<float>(k);
        e.collision.push_back({size * std::sin(a), -0.375f * size, size * std::cos(a)});
    }
    return e;
}

ObjEntry MakeSunMoon(uint16_t texture, const std::string& name) {
    ObjEntry e;
    e.name = name;
    e.detail = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    ObjFace f;
    f.vertices = {0, 1, 2, 3};
    f.red = f.green = f.blue = 255;
    f.flags = kFaceColored | kFaceTwoSided;
    f.texture = texture;
    // With Y pointing down, the first two corners are the upper ones, and they take v = 0.
    if (texture != kNoTexture) f.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (ObjMesh* m : {&e.large, &e.medium, &e.small}) {
        m->faces.push_back(f);
        AutoEdges(*m);
    }
    return e;
}

}  // namespace datakit
