// The object library "objects.dat": the directory, the texture list, every
// entry's meshes and the large mesh's edges, as the landscape set-up reads them.
#include <cstdlib>

#include "engine/3dcode/3dload.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("objects", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FreshEngine();
    fuzz::WriteInput("objects.dat", data, size);
    fuzz::Survives([] {
        int entries = OpenObjectFile();
        for (int i = 0; i < entries && i < 16; ++i) {
            LoadProject(i, 0);
            PackedEdge* edges = nullptr;
            uint32_t* faceEdges = nullptr;
            LoadProjectLargeEdgeInfo(i, &edges, &faceEdges);
            std::free(edges);
            std::free(faceEdges);
        }
    });
    return 0;
}
