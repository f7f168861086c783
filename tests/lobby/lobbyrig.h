// The game's side of the pipe link, played by a test against the real lobby
// program: the lobby started as the game starts it (its standard error into
// "lobby.err" of the test's folder), messages sent as the game sends them, and
// what comes back read with its arrival time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "game/Network/MultiPlayer.h"
#include "game/Tessary/shell/Program.h"
#include "datakit/framefile.h"
#include "lobby/LobbyLink.h"
#include "platform/crt.h"
#include "system/System.h"
#include "testutil.h"

struct Received {
    uint8_t local = 0, player = 0, kind = 0;
    std::string payload;
    double at = 0.0;  // seconds since the lobby was started
};

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void SleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// How long a step waits for the lobby's answer at most: the lobby started on a
// busy machine, or seconds of frames.
constexpr double kLobbyLimit = 60.0;

class LobbyGame {
public:
    explicit LobbyGame(const TempDir& dir) : dir_(dir) {
        std::error_code ec;
        if (!std::filesystem::exists(dir / "lobby", ec))
            std::filesystem::create_symlink(std::string(TEST_BINARY_DIR) + "/lobby", dir / "lobby");
    }
    ~LobbyGame() { Stop(); }
    LobbyGame(const LobbyGame&) = delete;
    LobbyGame& operator=(const LobbyGame&) = delete;

    // StartLobby as the game calls it; it sends the process handle.
    void Start(int mode = -1) {
        const int addr[6] = {0, 0, 0, 0, 0, 0};
        WithLobbyErrors([&] {
            QuietLog quiet;
            StartLobby(mode, addr, 1, 0, 1, "Unnamed");
        });
    }
    // The lobby started with a command line of the test's own.
    void Spawn(const char* commandLine) {
        const char* argv[] = {"lobby.exe", commandLine, nullptr};
        WithLobbyErrors([&] { hLobbyProcess = SpawnProcess("lobby.exe", argv); });
    }

    void Send(uint8_t kind, const std::string& payload = {}) {
        DP_SendMessage(0, kind, reinterpret_cast<const uint8_t*>(payload.data()), static_cast<int>(payload.size()));
    }
    void SendRaw(const std::string& bytes) {
        ASSERT_EQ(crt_write(Client_hpipe[1], bytes.data(), static_cast<unsigned>(bytes.size())),
                  static_cast<int>(bytes.size()));
    }

    // The next message within the time; false when none came.
    bool Next(Received* out, double seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            lobby::PipeMessage m;
            if (lobby::PipeReaderTake(&reader_, &m)) {
                *out = Received{m.local, m.player, m.kind, std::string(m.payload.begin(), m.payload.end()),
                                SecondsSince(start_)};
                return true;
            }
            auto left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
            pollfd pfd{Server_hpipe[0], POLLIN, 0};
            if (::poll(&pfd, 1, left > 0 ? static_cast<int>(left * 1000.0) + 1 : 0) <= 0) return false;
            uint8_t buffer[4096];
            ssize_t n = ::read(Server_hpipe[0], buffer, sizeof buffer);
            if (n <= 0) return false;
            lobby::PipeReaderAppend(&reader_, buffer, static_cast<size_t>(n));
        }
    }
    // Everything that comes within the time.
    std::vector<Received> Collect(double seconds) {
        std::vector<Received> all;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        Received m;
        for (;;) {
            double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !Next(&m, left)) break;
            all.push_back(m);
        }
        return all;
    }
    // Messages until one of the kind (included), or all that came in the time.
    std::vector<Received> Until(uint8_t kind, double seconds) {
        std::vector<Received> all;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        Received m;
        for (;;) {
            double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !Next(&m, left)) break;
            all.push_back(m);
            if (m.kind == kind) break;
        }
        return all;
    }
    // Drops what has arrived.
    void Drain() {
        Received m;
        while (Next(&m, 0.0)) {
        }
    }
    // The next `count` frames (with the ticks between), or all that came in the time.
    std::vector<Received> NextFrames(size_t count, double seconds = kLobbyLimit) {
        std::vector<Received> all;
        size_t frames = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        Received m;
        while (frames < count) {
            double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !Next(&m, left)) break;
            all.push_back(m);
            frames += m.kind == lobby::DP_INTERACTION;
        }
        return all;
    }
    // The first frame sure to be coded after the input was set (the lobby codes
    // a frame as it sends it, one a tick): what has arrived is dropped, and so
    // is the next frame, which may have been coded before.
    bool FrameAfterInput(Received* frame) {
        Drain();
        int frames = 0;
        for (const Received& m : NextFrames(2))
            if (m.kind == lobby::DP_INTERACTION && ++frames == 2) {
                *frame = m;
                return true;
            }
        return false;
    }
    // Once the lobby has taken every message sent so far: a message of a kind
    // single play ignores goes after them, and its line in the lobby's log
    // shows it read (each such message is told by its length). Drops what
    // arrived meanwhile.
    bool TakenSoFar(double seconds = kLobbyLimit) {
        const size_t bytes = 100 + marks_++;
        Send(99, std::string(bytes, 'm'));
        if (!Logged("kind 99 (" + std::to_string(bytes) + " bytes) ignored", seconds)) return false;
        Drain();
        return true;
    }

    // Once the lobby's log shows the text, within the time.
    bool Logged(const std::string& text, double seconds = kLobbyLimit) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (Log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until) return false;
            SleepSeconds(0.01);
        }
        return true;
    }

    // The start-up order of single play up to the local player: the handle was sent
    // by Start; then start of packets and a freeze, answered by the vehicles and the player.
    void StartUp() {
        Start();
        Send(lobby::DP_STARTPACKETS);
        Send(lobby::DP_FREEZE);
        Received m;
        ASSERT_TRUE(Next(&m, kLobbyLimit));
        ASSERT_EQ(m.kind, lobby::DP_ADDNOTUSEDPLAYERS);
        ASSERT_TRUE(Next(&m, kLobbyLimit));
        ASSERT_EQ(m.kind, lobby::DP_NEWREDPLAYER);
    }

    // The lobby's exit code once it has ended within the time; -1 while it runs.
    int ExitCode(double seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            uint32_t code = STILL_ACTIVE;
            if (!GetExitCodeProcess(hLobbyProcess, &code)) return -2;
            if (code != STILL_ACTIVE) return static_cast<int>(code);
            if (std::chrono::steady_clock::now() > until) return -1;
            SleepSeconds(0.01);
        }
    }

    std::string Log() const { return ReadFile(dir_ / "lobby.err"); }

    void Stop() {
        if (hLobbyProcess != INVALID_HANDLE) {
            uint32_t code = 0;
            if (GetExitCodeProcess(hLobbyProcess, &code) && code == STILL_ACTIVE) {
                ::kill(static_cast<pid_t>(hLobbyProcess), SIGKILL);
                ExitCode(kLobbyLimit);
            }
            hLobbyProcess = INVALID_HANDLE;
        }
        for (int* fd : {&Server_hpipe[0], &Server_hpipe[1], &Client_hpipe[0], &Client_hpipe[1]}) {
            if (*fd != -1) crt_close(*fd);
            *fd = -1;
        }
    }

private:
    // Runs start with the standard error going to "lobby.err", which the lobby inherits.
    template <class F>
    void WithLobbyErrors(F start) {
        std::fflush(stderr);
        int saved = ::dup(2);
        int err = ::open((dir_ / "lobby.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        ::close(err);
        start();
        ::dup2(saved, 2);
        ::close(saved);
        start_ = std::chrono::steady_clock::now();
    }

    const TempDir& dir_;
    size_t marks_ = 0;
    lobby::PipeReader reader_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// An environment variable set (or, given NULL, unset) while the object lives;
// its earlier value comes back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) earlier_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (earlier_)
            ::setenv(name_, earlier_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> earlier_;
};

// Faults of a frame file, in order.
inline datakit::FrameFileFaults Faults(std::optional<std::string> magic, std::optional<uint16_t> version = {},
                                std::optional<uint16_t> frameSize = {}, std::optional<size_t> truncateTo = {}) {
    datakit::FrameFileFaults f;
    f.magic = magic;
    f.version = version;
    f.frameSize = frameSize;
    f.truncateTo = truncateTo;
    return f;
}

// What the game reads from a frame's look bytes (the horizontal and the upward travel).
inline int GameLookX(uint8_t roll) { return static_cast<int>(static_cast<int8_t>(roll) * 0.007874016f * -100.0f); }
inline int GameLookY(uint8_t pitch) { return static_cast<int>(static_cast<int8_t>(pitch) * 0.007874016f * -100.0f); }
