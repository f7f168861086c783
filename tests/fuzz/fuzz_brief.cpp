// A level's camera tour "LEVEL%d\brief.dat": entries of five lines, read into the
// briefing list. A list that loads holds tour stops only, each key and name
// terminated and cut where the game cuts them, finite camera values, and no two
// entries the game counts as one.
#include <cmath>
#include <cstring>

#include "game/Tessary/shell/Briefing.h"
#include "game/Tessary/shell/Tessary.h"
#include "fuzzrig.h"
#include "platform/names.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("brief", argc, argv);
    RunningLevel = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClearBriefings();
    fuzz::WriteInput("LEVEL1\\brief.dat", data, size);
    if (!fuzz::Survives([] { LoadDefaultBriefings(); })) return 0;
    size_t entries = 0;
    for (const _BriefPart* e = pFirstBrief; e; e = e->next, ++entries) {
        if (::strnlen(e->brfText, BRIEF_TEXT_SIZE) >= BRIEF_TEXT_SIZE) fuzz::Broken("a key without its end");
        if (::strnlen(e->objName, BRIEF_NAME_SIZE) >= BRIEF_NAME_SIZE) fuzz::Broken("a name without its end");
        for (const char* c = e->brfText; *c; ++c)
            if (static_cast<unsigned char>(*c) <= 13) fuzz::Broken("a key holds a line end");
        for (const char* c = e->objName; *c; ++c)
            if (static_cast<unsigned char>(*c) <= 32) fuzz::Broken("a name holds a blank");
        if (e->action != 0) fuzz::Broken("a tour stop with action %d", e->action);
        if (!std::isfinite(e->dist) || !std::isfinite(e->yaw) || !std::isfinite(e->tilt))
            fuzz::Broken("a camera value that is not finite");
        for (const _BriefPart* o = pFirstBrief; o != e; o = o->next)
            if (NameEquals(o->brfText, e->brfText, 20) && NameEquals(o->objName, e->objName, BRIEF_NAME_SIZE))
                fuzz::Broken("one entry twice");
    }
    if (entries > size / 5 + 1) fuzz::Broken("%zu entries from %zu bytes", entries, size);
    return 0;
}
