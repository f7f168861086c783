// A save game loaded in place into a small world: a human and two loose
// projects. Whatever the file holds, the load either brings back a world whose
// projects sit at their indices with the local player's body in use, and that
// then plays (a few ticks of it, the AI and the scripts among them), or stops
// through the fatal path.
#include "game/Network/TickLoop.h"
#include "game/Script/Scrinst.h"
#include "game/Tessary/ai/AI.h"
#include "savegamefixture.h"

namespace {

void LevelTick() {
    UpdateAIs();
    UpdateScripts();
}

// Ticks of play, each on an input frame with nothing pressed.
void PlayTicks(int n) {
    ResetTickLoopForTest();
    PermHeadUI = PermTailUI = 0;
    for (int i = 0; i < n; ++i) {
        PermUI[PermHeadUI] = InteractionStruct{};
        PermUI[PermHeadUI].nPlayers = static_cast<uint8_t>(nPlayers);
        PermHeadUI = (PermHeadUI + 1) % FRAME_RING_SIZE;
        UpdateWorldFunction = LevelTick;
        UpdateAll();
    }
}

}  // namespace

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
    const int tick = gPacketCounter;
    if (!fuzz::Survives([] { PlayTicks(4); })) return 0;
    if (gPacketCounter != tick + 4) fuzz::Broken("four ticks took the tick from %d to %d", tick, gPacketCounter);
    return 0;
}
