// The level's world file "LEVEL%d\World.DAT" on the fixture library: objects
// placed by name, team start points and baked lights. A name the library lacks,
// a short Translation line, a long name, a 48th start point or a text without a
// single entry is fatal.
#include <cstring>

#include "game/Misc/World.h"
#include "fixtures.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("world", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FreshEngineWithLibrary(datakit::BuildObjectLibrary(fuzzfix::Library()));
    fuzz::WriteInput("LEVEL1\\World.DAT", data, size);
    if (!fuzz::Survives([] { LoadWorld("LEVEL1\\World.DAT"); })) return 0;
    if (nTeamAPositions >= MAX_TEAM_POSITIONS || nTeamBPositions >= MAX_TEAM_POSITIONS)
        fuzz::Broken("%d and %d start points kept", nTeamAPositions, nTeamBPositions);
    for (int k = 0; k < PMax; ++k) {
        const char* name = FindProjectNameAndExtension(k);
        if (name && (k == 0 || std::strlen(name) >= WORLD_NAME_SIZE)) fuzz::Broken("Pro[%d] named \"%s\"", k, name);
    }
    return 0;
}
