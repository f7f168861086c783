// The link and tick-loop tests play the lobby's side of the pipes: they write the
// lobby's messages into the game's incoming pipe and read what the game sends.
// A small helper process stands in for the running lobby, the clock is the
// settable test clock, and the roster, the link, the tick loop and the rules
// start as the game starts them.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "game/Network/Join.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Respawn.h"
#include "game/Network/TickLoop.h"
#include "Tessary/actor_fixture.h"
#include "datakit/pipemessages.h"
#include "platform/crt.h"
#include "platform/win32.h"
#include "system/System.h"

namespace linktest {

struct Sent {
    int to = 0, kind = 0;
    std::string payload;
};

// A lobby that lives until the test's process ends (or for the milliseconds given).
inline void StartIdleLobby(int lifeMs = -1) {
    std::string parent = std::to_string(GetCurrentProcessId());
    std::string life = std::to_string(lifeMs < 0 ? 120000 : lifeMs);
    const char* argv[] = {"lobby.exe", "idle", parent.c_str(), life.c_str(), nullptr};
    hLobbyProcess = SpawnProcess("lobby.exe", argv);
    // The helper closes what it inherited of the test's pipes as it starts; until
    // it has, a pipe end the test closes is still open there. Wait for that (a
    // busy machine can keep it from running for a while).
    const std::string fds = "/proc/" + std::to_string(static_cast<long>(hLobbyProcess)) + "/fd";
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < until;) {
        std::error_code ec;
        int open = 0;
        for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
            const std::string name = e.path().filename().string();
            if (name != "0" && name != "1" && name != "2") ++open;
        }
        if (ec || open == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A fatal end of the link: the stand-in lobby is started again in the dying
// process, whose own child it must be.
#define EXPECT_LINK_FATAL(statement, pattern) \
    EXPECT_FATAL(                             \
        {                                     \
            linktest::StartIdleLobby();       \
            statement;                        \
        },                                    \
        pattern)

class LinkTest : public actortest::ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        std::filesystem::create_symlink(HelperPath("idle_lobby"), dir / "lobby");
        ASSERT_EQ(crt_pipe(Server_hpipe, 65536), 0);
        ASSERT_EQ(crt_pipe(Client_hpipe, 65536), 0);
        StartIdleLobby();
        SetTestClock(true, 0);
        InitTimer();
        ResetLobbyLinkForTest();
        ResetTickLoopForTest();
        ResetRulesForTest();
        localPlayer = -1;
    }
    void TearDown() override {
        for (int* fd : {&Server_hpipe[0], &Server_hpipe[1], &Client_hpipe[0], &Client_hpipe[1]}) {
            crt_close(*fd);
            *fd = -1;
        }
        SetTestClock(false, 0);
        InitTimer();
        ResetLobbyLinkForTest();
        ResetTickLoopForTest();
        ResetRulesForTest();
        RespawnPlayersOn = 0;
        ActorTest::TearDown();
    }

    // Bytes into the game's incoming pipe, as the lobby writes them.
    static void Write(const std::string& bytes) {
        ASSERT_EQ(crt_write(Server_hpipe[1], bytes.data(), static_cast<unsigned>(bytes.size())),
                  static_cast<int>(bytes.size()));
    }
    static void Send(uint8_t kind, const std::string& payload = {}, uint8_t local = 0, uint8_t sender = 0) {
        Write(datakit::PipeMessage(kind, payload, local, sender));
    }
    // One frame and one tick message for the players given.
    static void Tick(const datakit::InputFrame& frame) {
        Send(DP_INTERACTION, datakit::InteractionPayload(frame));
        Send(DP_PACKET);
    }
    static datakit::InputFrame FrameFor(int players) {
        datakit::InputFrame f;
        f.nPlayers = static_cast<uint8_t>(players);
        return f;
    }
    // A frame of no input for that many players, straight into the ring.
    static void QueueStill(int players) {
        PermUI[PermHeadUI] = InteractionStruct{};
        PermUI[PermHeadUI].nPlayers = static_cast<uint8_t>(players);
        PermHeadUI = (PermHeadUI + 1) % FRAME_RING_SIZE;
    }
    static long Waiting() { return crt_pending(Server_hpipe[0]); }

    // Everything the game has sent since the last call.
    static std::vector<Sent> Outgoing() {
        std::string bytes;
        while (crt_pending(Client_hpipe[0]) > 0) {
            char buffer[4096];
            int n = crt_read(Client_hpipe[0], buffer, sizeof buffer);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        std::vector<Sent> out;
        size_t at = 0;
        while (bytes.size() - at >= 5) {
            size_t size = static_cast<uint8_t>(bytes[at + 3]) | static_cast<size_t>(static_cast<uint8_t>(bytes[at + 4])) << 8;
            out.push_back(Sent{static_cast<uint8_t>(bytes[at + 1]), static_cast<uint8_t>(bytes[at + 2]),
                               bytes.substr(at + 5, size)});
            at += 5 + size;
        }
        return out;
    }
    static std::vector<int> OutgoingKinds() {
        std::vector<int> kinds;
        for (const Sent& s : Outgoing()) kinds.push_back(s.kind);
        return kinds;
    }

    static void Advance(double seconds) { AdvanceTestClock(static_cast<int64_t>(seconds * 1e9)); }
};

}  // namespace linktest
