// A level's end text "level%d\endbrf.dat": the selected language's section with
// its markers filled in (the level, the boxes, the mission's numbers and the
// bests), for a won mission on level 1 and a failed one on level 12.
#include <cstdlib>
#include <cstring>

#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/shell/Mission.h"
#include "game/Tessary/shell/Tessary.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("endbrf", argc, argv);
    fuzz::FreshEngine();
    KV_GetStd_OptionsMenu(&InfOptionsMenu);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int level : {1, 12}) {
        char path[64];
        std::snprintf(path, sizeof path, "level%d\\endbrf.dat", level);
        fuzz::WriteInput(path, data, size);
        std::snprintf(path, sizeof path, "level%d\\HiScores.dat", level);
        fuzz::RemoveFile(path);
        RunningLevel = level;
        ShowEndBrief = level == 1 ? 1 : 2;
        for (int inx = 0; inx <= 5; ++inx) {
            OptionsMenu()->LangInx = inx;
            char* text = nullptr;
            if (!fuzz::Survives([&] { text = GetEndBrf(); })) return 0;
            if (!text) continue;
            if (std::strchr(text, '#')) fuzz::Broken("a pad \"#\" is left in the text");
            std::free(text);
        }
    }
    ShowEndBrief = 0;
    return 0;
}
