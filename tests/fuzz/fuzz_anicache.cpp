// The animation load list "LEVEL%d\acache.dat": every load it lists replayed
// from the animation files there are.
#include "engine/3dcode/Animate.h"
#include "fixtures.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("anicache", argc, argv);
    for (const auto& [name, bytes] : fuzzfix::Animations()) fuzz::WriteFixture(name, bytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FreshEngine();
    ResetAnimationsForTest();
    fuzz::WriteInput("LEVEL1\\acache.dat", data, size);
    fuzz::Survives([] {
        LoadAniList("LEVEL1\\acache.dat");
        SaveAniList("LEVEL1\\acache.dat");
    });
    return 0;
}
