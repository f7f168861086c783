// The water cache "level%d\wcache.dat" on the fixture landscape: the water
// links and waving vertices set from it, or built anew when it is stale.
#include "engine/3dcode/3Dext.h"
#include "engine/Misc/Land.h"
#include "fixtures.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("watercache", argc, argv);
    fuzz::StartLandscape(datakit::BuildObjectLibrary(fuzzfix::LandLibrary()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("LEVEL1\\wcache.dat", data, size);
    fuzz::Survives([] { InitWater(Pro[gLandScape]->Large); });
    return 0;
}
