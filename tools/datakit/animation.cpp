/*
 * Makes frames of a mesh sliding along a straight line and serialises frames to bytes. MoveFrames
 * fills in vertices alone, leaving the systems empty and the anchor at its default.
 * BuildAnimationFile then writes what the frames hold behind three counts, and WriteAnimationFile
 * stores the result.
 */
#include "datakit/animation.h"

#include "datakit/binary.h"

namespace datakit {

AnimationFile MoveFrames(const std::vector<ObjVertex>& vertices, int nFrames, ObjVertex offset) {
    AnimationFile file;
    for (int k = 0; k < nFrames; ++k) {
        AnimFrame frame;
        // Each frame starts from the source vertices, so rounding does not build up: an offset of
        // x = 2 puts frame 3 at +6, and frame 0 stays unmoved.
        for (const ObjVertex& v : vertices)
            frame.vertices.push_back({v.x + k * offset.x, v.y + k * offset.y, v.z + k * offset.z});
        file.frames.push_back(frame);
    }
    return file;
}

std::string BuildAnimationFile(const AnimationFile& file) {
    std::string out;
    // Null without frames, which makes the system and vertex counts 0 unless an override is set.
    const AnimFrame* first = file.frames.empty() ? nullptr : &file.frames[0];
    PutI32(out, file.nFrames ? *file.nFrames : static_cast<int32_t>(file.frames.size()));
    PutI32(out, file.nSystems ? *file.nSystems : first ? static_cast<int32_t>(first->systems.size()) : 0);
    PutI32(out, file.nVertices ? *file.nVertices : first ? static_cast<int32_t>(first->vertices.size()) : 0);
    // Writes each frame's own contents whatever the header says; a frame whose counts differ from
    // the first one's shifts all that follows.
    for (const AnimFrame& frame : file.frames) {
        for (const ObjVertex& v : frame.vertices) PutVertex(out, v);
        for (const AnimSystem& s : frame.systems) {
            PutVertex(out, s.anchor);
            PutVertex(out, s.forward);
            PutVertex(out, s.up);
            out.append(12, '\0');
        }
        PutVertex(out, frame.anchor);
    }
    if (file.truncateTo && *file.truncateTo < out.size()) out.resize(*file.truncateTo);
    return out;
}

bool WriteAnimationFile(const std::string& path, const AnimationFile& file) {
    return WriteBytes(path, BuildAnimationFile(file));
}

}  // namespace datakit
