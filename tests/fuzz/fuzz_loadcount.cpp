// A level's load-step count "level%d\loading.dat": read when loading starts,
// rewritten with this load's count when it ends.
#include <string>
#include <vector>

#include "game/Tessary/shell/Mission.h"
#include "game/Tessary/shell/Tessary.h"
#include "fuzzrig.h"
#include "platform/bytes.h"
#include "platform/fs.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("loadcount", argc, argv);
    // The engine is set up once for the whole run, so the count must start again from zero at each
    // ShowLoading(1), or a second input would end at 6 instead of 3.
    fuzz::FreshEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("level1\\loading.dat", data, size);
    RunningLevel = 1;
    if (!fuzz::Survives([] { ShowLoading(1); })) return 0;
    if (LoadMaxCounter < 0) fuzz::Broken("a previous count of %d", LoadMaxCounter);
    // Three steps, the number the file must hold after ShowLoading(0).
    for (int k = 0; k < 3; ++k) IntShowLoading();
    if (!fuzz::Survives([] { ShowLoading(0); })) return 0;
    std::vector<uint8_t> bytes;
    // Exactly 03 00 00 00 is accepted; a longer input whose tail survived the rewrite fails on
    // size.
    if (!fs_ReadWholeFile("level1\\loading.dat", bytes) || bytes.size() != 4 ||
        static_cast<int32_t>(GetLE32(bytes.data())) != 3)
        fuzz::Broken("this load's count was not written");
    return 0;
}
