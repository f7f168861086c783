// The settings file "menuinfo.dat": the three records read into the game's
// settings, written back, and read again unchanged.
#include <cstring>

#include "engine/Kavlon/Kavlon.h"
#include "game/Tessary/Kv_tsy.h"
#include "fuzzrig.h"

namespace {

struct Settings {
    KavlonStruct play, levels, options;
};

Settings Current() { return {InfPlayInfo, InfLevelsDone, InfOptionsMenu}; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("settings", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("menuinfo.dat", data, size);
    fuzz::Survives([] {
        KV_LoadInfoDat("menuinfo.dat");
        Settings loaded = Current();
        KV_SaveInfoDat("menuinfo.dat");
        KV_LoadInfoDat("menuinfo.dat");
        Settings again = Current();
        if (std::memcmp(&loaded, &again, sizeof loaded) != 0) fuzz::Broken("the settings read back differ");
    });
    discardAndCloseInfoStream();
    return 0;
}
