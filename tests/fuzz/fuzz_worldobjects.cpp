// The world-object section of a save game: a count, then per object a project
// index and 13 name bytes. A count beyond the projects, an index outside them or
// a section cut short is fatal; every name read back ends within its 13 bytes.
#include <cstdio>
#include <cstring>

#include "engine/3dcode/3Dduplicate.h"
#include "game/Misc/World.h"
#include "fixtures.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("worldobjects", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FreshEngineWithLibrary(datakit::BuildObjectLibrary(fuzzfix::Library()));
    for (int i = 0; i < 4; ++i) GetProject("Box", 1);
    fuzz::WriteInput("sg0.dat", data, size);
    FILE* fp = std::fopen("sg0.dat", "rb");
    if (!fp) fuzz::Broken("the input file is missing");
    bool read = fuzz::Survives([fp] { LoadProjectIndices(fp); });
    std::fclose(fp);
    if (!read) return 0;
    for (int k = 0; k < PMax; ++k) {
        const char* name = FindProjectNameAndExtension(k);
        if (name && std::strlen(name) > WORLD_SAVED_NAME_SIZE) fuzz::Broken("Pro[%d] named past 13 bytes", k);
    }
    return 0;
}
