// A level's map objects "LEVEL%d\mobjs.dat": pairs of lines, an object and its
// marker keyword, added to the briefing list. What loads is a list of entries
// without text or camera values, each a marker type of the keyword table, its
// name terminated and without blanks, and no entry twice.
#include <cstring>

#include "game/Tessary/shell/Briefing.h"
#include "game/Tessary/shell/LevelMap.h"
#include "game/Tessary/shell/Tessary.h"
#include "fuzzrig.h"
#include "platform/names.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("mapobjs", argc, argv);
    RunningLevel = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClearBriefings();
    fuzz::WriteInput("LEVEL1\\mobjs.dat", data, size);
    if (!fuzz::Survives([] { AddDefaultMapObjects(); })) return 0;
    for (const _BriefPart* e = pFirstBrief; e; e = e->next) {
        if (e->brfText[0]) fuzz::Broken("a map object with a text");
        if (e->dist != 0.0f || e->yaw != 0.0f || e->tilt != 0.0f) fuzz::Broken("a map object with a camera");
        bool known = (e->action >= 0 && e->action <= 7) || (e->action >= 14 && e->action <= 18);
        if (!known) fuzz::Broken("a map object of type %d", e->action);
        if (::strnlen(e->objName, BRIEF_NAME_SIZE) >= BRIEF_NAME_SIZE) fuzz::Broken("a name without its end");
        for (const char* c = e->objName; *c; ++c)
            if (static_cast<unsigned char>(*c) <= 32) fuzz::Broken("a name holds a blank");
        for (const _BriefPart* o = pFirstBrief; o != e; o = o->next)
            if (o->action == e->action && NameEquals(o->objName, e->objName, BRIEF_NAME_SIZE))
                fuzz::Broken("one map object twice");
    }
    return 0;
}
