// A level's mission text "level%d\mission.dat" (and the end text, which has the
// same form): the whole file, each language's section found after its "//"
// line, queued as a text-only line and paged through the mission-text window.
#include <cstdlib>
#include <cstring>

#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/shell/Mission.h"
#include "dialoguefuzz.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("missiontext", argc, argv);
    fuzz::FreshEngine();
    KV_GetStd_OptionsMenu(&InfOptionsMenu);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("level1\\mission.dat", data, size);
    char* file = nullptr;
    if (!fuzz::Survives([&] { file = GetStrFromFile("level1\\mission.dat"); })) return 0;
    if (!file) fuzz::Broken("a written mission text cannot be read");
    for (int inx = 0; inx <= 5; ++inx) {
        OptionsMenu()->LangInx = inx;
        char* section = GetLocalisedStr(file);
        if (!section) continue;
        if (!*section) fuzz::Broken("an empty section for language %d", inx);
        for (const char* p = section; *p; ++p)
            if ((p == section || p[-1] == '\n') && p[0] == '/' && p[1] == '/') fuzz::Broken("a section holds a // line");
        _DialogueStruct* d = SetUpADlgFromBriefing(section, 0);
        if (!d || std::strcmp(d->Str, section) != 0) fuzz::Broken("the section was not queued whole");
        fuzz::PageThrough(d->Str, 252, 448);
        fuzz::PageThrough(d->Str, 384, 64);
        CleanUpAllQuedDialogues();
        std::free(section);
    }
    std::free(file);
    return 0;
}
