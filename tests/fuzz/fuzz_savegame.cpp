// A save game loaded in place into a small world: a human and two loose
// projects. Whatever the file holds, the load either brings back a world whose
// projects sit at their indices with the local player's body in use, or stops
// through the fatal path.
#include "savegamefixture.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("savegame", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz::Survives([] { fuzzsave::FreshWorld(); })) fuzz::Broken("the world cannot be made");
    fuzz::WriteInput("sg1.dat", data, size);
    int level = -1;
    if (!fuzz::Survives([&] { level = LoadGame("sg1.dat"); })) return 0;
    if (level < 1 || level > 255) fuzz::Broken("a load answered level %d", level);
    if (level != 1) return 0;
    for (int i = 0; i < PMax; ++i)
        if (!Pro[i] || Pro[i]->ProInx != i) fuzz::Broken("Pro[%d] is not at its index", i);
    if (nPlayers < 1 || pPlayers[0]->nProjects < 1 || !(Pro[pPlayers[0]->pProjects[0]]->Flag & PRO_INUSE))
        fuzz::Broken("no local player after a load");
    return 0;
}
