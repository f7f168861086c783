// Writer of the vertex animation files in "ANM": a header of frame, system and
// vertex counts, then per frame the vertex positions, the rigid child systems
// (anchor, forward and up axis, 12 unused bytes) and the frame anchor.
//
// Values are written as given; the optional overrides replace the header counts
// and cut the file, so tests can build broken files on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datakit/objects.h"

namespace datakit {

struct AnimSystem {
    ObjVertex anchor;
    ObjVertex forward{0, 0, 1};
    ObjVertex up{0, 1, 0};
};

struct AnimFrame {
    std::vector<ObjVertex> vertices;
    std::vector<AnimSystem> systems;
    ObjVertex anchor;
};

struct AnimationFile {
    std::vector<AnimFrame> frames;        // every frame with the same counts
    std::optional<int32_t> nFrames;       // written in place of the frame count
    std::optional<int32_t> nSystems;      // in place of the first frame's system count
    std::optional<int32_t> nVertices;     // in place of the first frame's vertex count
    std::optional<size_t> truncateTo;     // cut the file to this many bytes
};

// Frames of a mesh's vertices, each frame moving every vertex by offset x frame
// number: frame k holds vertices[i] + k x offset.
AnimationFile MoveFrames(const std::vector<ObjVertex>& vertices, int nFrames, ObjVertex offset);

std::string BuildAnimationFile(const AnimationFile& file);
bool WriteAnimationFile(const std::string& path, const AnimationFile& file);

}  // namespace datakit
