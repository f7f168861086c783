// The face cache "LEVEL%d\faccache.dat" on the fixture landscape: the listed
// projects given their land face. A broken or stale cache is one not used,
// never fatal.
#include "engine/3dcode/Preload.h"
#include "fixtures.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("facecache", argc, argv);
    fuzz::StartLandscape(datakit::BuildObjectLibrary(fuzzfix::LandLibrary()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("LEVEL1\\faccache.dat", data, size);
    std::string text;
    if (!fuzz::Survives([] { LoadFace_Cache("LEVEL1\\faccache.dat"); }, &text))
        fuzz::Broken("the face cache is fatal: \"%s\"", text.c_str());
    return 0;
}
