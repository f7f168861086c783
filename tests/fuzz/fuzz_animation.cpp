// Animation files in "ANM": loaded whole and in part at two magnifiers, given to
// a project of the eight-vertex box and posed. Whatever the file holds, a loaded
// animation holds numbers only.
#include <cmath>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/Animate.h"
#include "fixtures.h"
#include "fuzzrig.h"

namespace {

constexpr const char* kFile = "ANM\\fuzz.ani";

bool Finite(const ShortVertexStruct& v) { return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z); }

// Ani[id] is used without a null check, so id must come from a load that succeeded. The vertices
// are read as floats only when FixedVertices is zero and the block exists; otherwise just the
// anchors are checked.
void CheckNumbers(int id) {
    const AnimationStruct* a = Ani[id];
    if (!a->FixedVertices && a->pAnimVertices) {
        const float* v = static_cast<const float*>(a->pAnimVertices);
        // Three floats per vertex per frame, so 2 frames of 8 vertices give 48 values; 3L makes
        // the product a long.
        for (long i = 0; i < 3L * a->nFrames * a->nVertices; ++i)
            if (!std::isfinite(v[i])) fuzz::Broken("animation %d holds vertex coordinate %g", id, v[i]);
    }
    for (long i = 0; i < static_cast<long>(a->nFrames) * a->nSystems; ++i)
        if (!Finite(a->pSystemAnchors[i])) fuzz::Broken("animation %d holds a system anchor that is not a number", id);
}

void Pose(int project, int id) {
    AddAnimationToProject(project, id);
    // The newest animation sits in the last slot, so the second call on the same box morphs the
    // partial load, not the whole one.
    int slot = Pro[project]->nAnimations - 1;
    for (float t : {0.0f, 0.3f, 1.0f}) Morph(project, slot, t, 1.0f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("animation", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FreshEngineWithLibrary(datakit::BuildObjectLibrary(fuzzfix::Library()));
    ResetAnimationsForTest();
    fuzz::WriteInput(kFile, data, size);
    // The result is ignored because a rejected file is a valid outcome. A fatal error in the whole
    // load also skips the partial one.
    fuzz::Survives([] {
        int box = GetProject("Box", 0);
        int whole = LoadAnimation(0, ANIM_WHOLE_FILE, kFile, 1.0f, 1);
        CheckNumbers(whole);
        Pose(box, whole);
        int part = LoadAnimation(1, 2, kFile, 2.0f, 0);
        CheckNumbers(part);
        Pose(box, part);
    });
    return 0;
}
