// The lobby's reading of the pipe from the game: the input is what the game
// wrote, cut into reads at the places its first bytes choose. Whatever comes,
// the lobby answers only with whole messages of its own kinds, and the start of
// play (vehicles, then the player) at most once.
#include <algorithm>
#include <vector>

#include "fuzzrig.h"
#include "lobby/LobbyLink.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("lobbypipe", argc, argv);
    lobby::LobbyLogEnable(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t step = 1 + data[0] % 64;  // the size of each read
    lobby::PipeReader reader;
    lobby::Session session;
    std::vector<uint8_t> out;
    lobby::PipeMessage m;
    for (size_t at = 1; at < size && !session.quit; at += step) {
        lobby::PipeReaderAppend(&reader, data + at, std::min(step, size - at));
        while (!session.quit && lobby::PipeReaderTake(&reader, &m)) lobby::SessionHandle(&session, m, &out);
    }
    // The answers: whole messages, vehicles then player 0, once.
    lobby::PipeReader answers;
    lobby::PipeReaderAppend(&answers, out.data(), out.size());
    int n = 0;
    while (lobby::PipeReaderTake(&answers, &m)) {
        uint8_t kind = n == 0 ? lobby::DP_ADDNOTUSEDPLAYERS : lobby::DP_NEWREDPLAYER;
        if (n > 1 || m.kind != kind || m.local != 0) fuzz::Broken("answer %d is of kind %u", n, m.kind);
        ++n;
    }
    if (!answers.pending.empty()) fuzz::Broken("%zu bytes of a cut answer", answers.pending.size());
    if (n != (session.playersSent ? 2 : 0)) fuzz::Broken("%d answers", n);
    if (lobby::SessionTicking(session) && !session.playersSent) fuzz::Broken("ticks before the players");
    return 0;
}
