// The level's sound preload list "LEVEL%d\scache.dat": every sound it names
// loaded, then the list written anew.
#include "engine/Sound/Sound.h"
#include "fixtures.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("soundlist", argc, argv);
    for (const auto& [name, bytes] : fuzzfix::Sounds()) fuzz::WriteFixture(name, bytes);
    fuzz::StartSound();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("LEVEL1\\scache.dat", data, size);
    fuzz::Survives([] {
        LoadFXList("LEVEL1\\scache.dat");
        SaveFXList("LEVEL1\\scache.dat");
    });
    fuzz::StopSound();
    fuzz::StartSound();
    return 0;
}
