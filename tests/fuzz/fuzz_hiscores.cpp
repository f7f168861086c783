// A level's high scores "level%d\HiScores.dat": read as they are, then read again
// after a won mission has written its bests back over them.
#include <cstdlib>

#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/shell/Mission.h"
#include "game/Tessary/shell/Tessary.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("hiscores", argc, argv);
    fuzz::FreshEngine();
    KV_GetStd_OptionsMenu(&InfOptionsMenu);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("level1\\HiScores.dat", data, size);
    RunningLevel = 1;
    int t = 0, a = 0, s = 0;
    if (!fuzz::Survives([&] { GetHiScores(&t, &a, &s, 1); })) return 0;
    // A mission's end text writes the bests back: whatever was there, the file
    // then holds three numbers, none below 0.
    ShowEndBrief = 1;
    char* text = nullptr;
    if (!fuzz::Survives([&] { text = FixEndBrfString("*\n*\n*\n*\n*\n*\n*\n"); })) return 0;
    if (!text) fuzz::Broken("no end text");
    std::free(text);
    ShowEndBrief = 0;
    int t2 = -1, a2 = -1, s2 = -1;
    GetHiScores(&t2, &a2, &s2, 1);
    if (t2 < 0 || a2 < 0 || s2 < 0) fuzz::Broken("bests written back as %d %d %d", t2, a2, s2);
    if (t >= 0 && t2 > t) fuzz::Broken("the best time %d got worse: %d", t, t2);
    if (s >= 0 && s2 < s) fuzz::Broken("the best score %d got worse: %d", s, s2);
    return 0;
}
