// Landscapes for the object library: a height field of triangles, optionally
// jittered in X and Z, with water layers over its low parts, and the small
// entries that the landscape set-up needs ("Tetra", "sun_moon").
//
// Vertices are world coordinates, Y pointing down. Land triangles come first,
// wound so that (a - b) x (a - c) points up (negative Y); water triangles follow,
// one over each land triangle that reaches below a layer's level. A water corner
// over land that lies below the water is a vertex of its own at the water level;
// a corner at or above the water is the land vertex itself, so the edges of the
// shore line belong to three faces: two land faces and a water face.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "datakit/objects.h"

namespace datakit {

// Water at level y over the land triangles whose centre lies in the rectangle.
struct WaterLayer {
    float y = 0;
    float minX = -1e30f, minZ = -1e30f, maxX = 1e30f, maxZ = 1e30f;
    uint8_t red = 40, green = 70, blue = 140;
    uint8_t transparency = 155;  // written as the face's alpha byte (0 = opaque)
    uint16_t texture = kNoTexture;  // textured water: world X, Z over the land's textureSize (they wrap)
};

struct LandscapeLayout {
    std::string name = "land";
    int cellsX = 8, cellsZ = 8;
    float cellSize = 100;
    float originX = 0, originZ = 0;  // position of the corner vertex (0, 0)
    float jitter = 0;                // inner vertices move up to this share of a cell in X and Z
    uint32_t seed = 4711;
    std::function<float(float x, float z)> height;  // land Y at a point; empty: 0
    std::vector<WaterLayer> water;
    uint8_t red = 90, green = 120, blue = 60;
    // Textured land: the texture covers a tile of whole cells about textureSize
    // wide (at least one cell), and each land face's coordinates lie within 0..1.
    uint16_t texture = kNoTexture;
    float textureSize = 400;
};

// The landscape entry; its medium, small and collision meshes are empty. Faces
// name vertices and edges with 16-bit numbers: a landscape that needs more than
// 65535 vertices or 65536 edges (about 147 x 147 cells) throws std::length_error.
ObjEntry MakeLandscape(const LandscapeLayout& layout);

// The land's own surface at a point, as the game's land faces have it: the
// height of the land triangle under (x, z) and its unit normal pointing up
// (negative Y). False off the land.
bool LandSurfaceAt(const ObjEntry& land, float x, float z, float* y, ObjVertex* up);

// Counts of what MakeLandscape made, for tests.
struct LandscapeCounts {
    int landFaces = 0, waterFaces = 0, shoreEdges = 0;
};
LandscapeCounts CountLandscape(const ObjEntry& entry);

// The physics body of the people: a small tetrahedron, also its collision mesh.
ObjEntry MakeTetra(const std::string& name = "Tetra", float size = 8.0f);
// The demo's body of every person and animal: the tetrahedron, whose base stands
// on the land, with six more collision points on no face round its middle, its
// size out from the middle and 3/8 of its size above its centre (7 above the
// land for the size 8). A collision point's path starts at the body's centre, 4 above the
// land, so the base's paths run down to the feet: what stands above the land on
// wheels or legs (a vehicle's body) is met only by the ring's, at the waist.
// Shots and what else comes at the body still meet the tetrahedron's faces.
ObjEntry MakePersonBody(const std::string& name = "Tetra", float size = 8.0f);
// The sun or moon sprite: one textured square face in the model's XY plane.
ObjEntry MakeSunMoon(uint16_t texture, const std::string& name = "sun_moon");

}  // namespace datakit
