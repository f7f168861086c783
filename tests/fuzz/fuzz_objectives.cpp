// The objectives' section of a save game: ten little-endian 32-bit values. A
// section cut short is fatal; one that loads gives each objective its value.
#include <cstdio>
#include <memory>

#include "game/Tessary/shell/LevelMap.h"
#include "fuzzrig.h"
#include "platform/bytes.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("objectives", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetLevelMapForTest();
    fuzz::WriteInput("save.dat", data, size);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen("save.dat", "rb"), std::fclose);
    if (!file) fuzz::Broken("cannot open the input");
    bool loaded = fuzz::Survives([&] { LoadObjectives(file.get(), "save.dat"); });
    if (loaded != (size >= 4 * MAX_OBJECTIVES)) fuzz::Broken("%zu bytes %s", size, loaded ? "loaded" : "refused");
    for (int i = 0; i < MAX_OBJECTIVES; ++i) {
        int want = loaded ? static_cast<int>(GetLE32(data + 4 * i)) : 0;
        if (CheckObjective(i) != want) fuzz::Broken("objective %d is %d", i, CheckObjective(i));
    }
    if (loaded && std::ftell(file.get()) != 4 * MAX_OBJECTIVES) fuzz::Broken("the section read past its end");
    return 0;
}
