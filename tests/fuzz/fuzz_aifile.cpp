// The level's AI file "LEVEL1\AI.DAT" on the fixture library and builders:
// guards, target points, a battleship with its gun, a submarine, and spawn
// records, which are spawned afterwards; then every AI is deleted. Whatever the
// file holds, an AI that loads has at least two route points, a terminated name
// and a created actor that it drives, and deleting them leaves none behind.
#include <cstring>
#include <string>
#include <vector>

#include "aifixtures.h"

namespace {

void CheckRoster(const char* when) {
    for (const AIStruct* ai = AIList; ai; ai = ai->Next) {
        if (std::strlen(ai->ScriptName) >= AI_NAME_SIZE) fuzz::Broken("%s: a name of 20 characters", when);
        if (ai->nRoutes < 2 || !ai->pRoutes) fuzz::Broken("%s: %s has %d route points", when, ai->ScriptName, ai->nRoutes);
        const OrgPlayerStruct* p = ai->pPlayer;
        if (!p || p->nProjects < 1 || !(p->Flags & PLAYER_AI)) fuzz::Broken("%s: %s drives no actor", when, ai->ScriptName);
        bool listed = false;
        for (const OrgPlayerStruct* q = FirstCreatedPlayer; q && !listed; q = q->Next) listed = q == p;
        if (!listed) fuzz::Broken("%s: the actor of %s is not a created actor", when, ai->ScriptName);
    }
    for (int i = 0; i < nSpawns; ++i)
        if (std::strlen(pSpawns[i]->ScriptName) >= AI_NAME_SIZE) fuzz::Broken("%s: a spawn name of 20 characters", when);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("aifile", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzai::Fresh();
    fuzz::WriteInput("LEVEL1\\AI.DAT", data, size);
    if (!fuzz::Survives([] { AddAIFromFile("LEVEL1\\AI.DAT", 1); })) return 0;
    CheckRoster("loaded");
    std::vector<std::string> names;
    for (int i = 0; i < nSpawns && i < 8; ++i) names.push_back(pSpawns[i]->ScriptName);
    for (const std::string& name : names)
        if (!fuzz::Survives([&] { SpawnAI(name.c_str()); })) return 0;
    CheckRoster("spawned");
    if (!fuzz::Survives([] { DeleteAIs(); })) return 0;
    if (AIList) fuzz::Broken("AIs left after DeleteAIs");
    for (const OrgPlayerStruct* q = FirstCreatedPlayer; q; q = q->Next)
        if (q->Flags & PLAYER_AI) fuzz::Broken("an AI's actor left after DeleteAIs");
    return 0;
}
