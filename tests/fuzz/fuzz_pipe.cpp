// The messages of the lobby process, read from the game's incoming pipe by
// ProcessPipeMessages between ticks: input frames and ticks, players created and
// deleted, restarts, counters and score lines, and every other kind, of any size.
// The first input byte switches the multiplayer rules on (bit 0); the rest goes
// into the pipe, cut after its last whole message (the reader waits for the rest
// of a message it has begun, as the game waits for the lobby). A wrong size, a
// kind of a running match or a broken score line is fatal.
#include <sys/stat.h>

#include <cstring>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Network/Respawn.h"
#include "game/Network/TickLoop.h"
#include "game/Tessary/actors/Vehicles.h"
#include "fixtures.h"
#include "fuzzrig.h"
#include "platform/crt.h"
#include "platform/win32.h"
#include "system/System.h"

namespace {

// The player character as a body and a hand.
void Person(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    p->Type = Type;
    int body = GetProject("Tetra", 1);
    AddProjectToPlayer(p, body);
    PlaceProject(Pro[body], x, y, z);
    int hand = GetProject("crate", 1);
    AddProjectToPlayer(p, hand);
    PlaceProject(Pro[hand], x, y - 3, z);
    p->Hand = hand;
}

void Drain(int fd) {
    char buffer[4096];
    while (crt_pending(fd) > 0)
        if (crt_read(fd, buffer, sizeof buffer) <= 0) break;
}

// The length of the whole messages at the start of the bytes.
size_t WholeMessages(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (size - at >= 5) {
        size_t next = at + 5 + (data[at + 3] | static_cast<size_t>(data[at + 4]) << 8);
        if (next > size) break;
        at = next;
    }
    return at;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("pipe", argc, argv);
    // A lobby that only lives, as long as the harness does.
    fuzz::WriteFixture("lobby", "#!/bin/sh\nwhile kill -0 $PPID 2>/dev/null; do sleep 1; done\n");
    ::chmod("lobby", 0755);
    SetCompanionFolderForTest("./");
    if (crt_pipe(Server_hpipe, 65536) != 0 || crt_pipe(Client_hpipe, 65536) != 0) fuzz::Broken("no pipes");
    const char* args[] = {"lobby.exe", nullptr};
    hLobbyProcess = SpawnProcess("lobby.exe", args);
    if (!CheckLobbyAlive()) fuzz::Broken("the stand-in lobby does not run");
    ShipBuilders[TYPE_RED] = Person;
    // The clock moves 50 ms at every reading, so that the link's waits end.
    SetTestClockStep(50000000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ResetPlayersForTest();
    fuzz::FreshEngineWithLibrary(datakit::BuildObjectLibrary(fuzzfix::Library()));
    ResetLobbyLinkForTest();
    ResetTickLoopForTest();
    ResetRulesForTest();
    RespawnPlayersOn = data[0] & 1;
    Drain(Server_hpipe[0]);
    Drain(Client_hpipe[0]);

    // What fits the pipe without waiting for a reader.
    size_t length = WholeMessages(data + 1, size - 1 < 60000 ? size - 1 : 60000);
    if (length > 0 && crt_write(Server_hpipe[1], data + 1, static_cast<unsigned>(length)) != static_cast<int>(length))
        fuzz::Broken("the pipe took less than %zu bytes", length);
    fuzz::Survives([] {
        while (crt_pending(Server_hpipe[0]) >= PIPE_HEADER_SIZE) {
            ProcessPipeMessages();
            Drain(Client_hpipe[0]);
        }
    });
    Drain(Client_hpipe[0]);
    if (PermHeadUI < 0 || PermHeadUI >= FRAME_RING_SIZE || PermTailUI < 0 || PermTailUI >= FRAME_RING_SIZE)
        fuzz::Broken("the frame ring at %d..%d", PermTailUI, PermHeadUI);
    if (localPlayer >= MAX_FRAME_PLAYERS) fuzz::Broken("local player %d", localPlayer);
    if (nPlayers < 0 || nPlayers > MAX_FRAME_PLAYERS) fuzz::Broken("%d players", nPlayers);
    return 0;
}
