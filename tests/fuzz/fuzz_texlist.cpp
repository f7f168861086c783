// The level texture list "LEVEL%d\texcache.dat": every texture it names
// requested from the Direct3D back end, then the list written anew.
#include "engine/Direct3d/D3dtex.h"
#include "fixtures.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("texlist", argc, argv);
    fuzz::StartBackEnd();
    for (const auto& [name, bytes] : fuzzfix::Pictures()) fuzz::WriteFixture(name, bytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("LEVEL1\\texcache.dat", data, size);
    fuzz::Survives([] {
        LoadTextureCache("LEVEL1\\texcache.dat");
        SaveTextureCache("LEVEL1\\texcache.dat");
    });
    FreeTextures();
    return 0;
}
