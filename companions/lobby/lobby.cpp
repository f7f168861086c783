// The lobby process the game starts for every game ("lobby.exe"). It creates the
// players, paces the game's ticks and sends the local player's controls, over the
// two pipes whose descriptors the game passes on the command line:
//   "<server read> <server write> <client read> <client write> <mode> 0
//    <address x 6> <players> <game type> <map> <game name>"
// The lobby writes to the server pipe and reads the client pipe. Mode -1 is
// single play; otherwise the mode's bits say: 0x1 host a match, 0x2 join one, 0x4
// the address is IPv4 (needed: a six-byte address, 0x8, is refused). The host
// listens on the address of the settings (LOBBY_PORT, else 28760); a joining
// lobby connects there and sends its game's name as the player's (Match.h).
// LOBBY_TICK_MS sets a shorter tick for tests; LOBBY_RAND "<tick>:<player>" has
// the host send that player's game one random draw (kind 44) after that tick
// (once the player is in and the players have not changed for 100 ticks),
// so that its world parts from the others'; in a match, the host's
// LOBBY_REPLAY or LOBBY_END_AFTER ends every game at the same frame.
//
// Single play: once the game has sent its process handle, the start of packets
// and a freeze, the lobby sends "add the vehicles" once and "new player" for
// player 0. While the game's clock runs (from an unfreeze to the next freeze) it
// sends, 36.4 times a second, one input frame for one player and one tick. It
// reads its key bindings again when the game asks, and ends on the game's quit
// message or when the game's process is gone.
//
// Frame coding of the local player (byte 0 of the frame is 1, the player count;
// player 0's four bytes follow, the other players' are zero):
//   Pitch  the mouse's vertical travel since the last frame: the game reads
//          -Pitch x 100 as the pixels moved up (at most 29 per frame).
//   Roll   the horizontal travel the same way: -Roll x 100 pixels moved right.
//          In single play the game looks with the mouse itself; a vehicle's
//          turret follows these.
//   Speed  forward +7, back -7 (the game's full run, 1.0); with Walk held +-4.
//   Yaw    side step left +7, right -7; with Walk held +-4.
//   Flags  1 fire, 2 use (enter or leave a vehicle, use an item), 4 jump,
//          bits 3-6 the weapon key: 1 next weapon, 2-11 weapons 1-10, 12 next
//          item (the first held in that order). Bit 7 is never set, so that
//          the weapon key reads right.
// A frame is all zero but the count while the game's window lacks the focus.
//
// Default bindings (scan codes of the keyboard; Mouse1-3 the buttons):
//   Forward W Up, Back S Down, StepLeft A Left, StepRight D Right,
//   Walk LShift RShift, Fire LCtrl Mouse1, Use E Return, Jump Space,
//   NextWeapon Q Mouse2, Weapon1 ... Weapon10 on 1 ... 9 0, NextItem I.
// "keyconf.dat" in the working folder may set any of them: a line
// "<action> <key> [<key> ...]" (names without regard to case, "Scan<n>" for a
// scan code by number, "None" for no key) gives the action the keys of all its
// lines in place of its defaults. "InvertMouseY" is the game's setting and is
// skipped; "#" or ";" starts a comment line.
//
// For tests: LOBBY_RECORD names a file that receives every frame sent (in a match,
// the host's, with every player's controls; a slave records nothing); LOBBY_REPLAY
// names such a file whose frames are sent in place of live input; after its last
// frame, or after LOBBY_END_AFTER frames, the lobby sends "end of the game" and
// no more frames. LOBBY_HOLD names a file: while it is there the lobby sends
// no frames, or, when the file holds a count, no frame past that count (it
// stops there, and goes on when the file goes or holds a higher count), so that
// a test's steps take no ticks, however long its games take to start, and a
// key it holds is in exactly the frames it means, however busy the machine. A
// held host is as a match whose game is frozen. Held in single play, the lobby
// is as one held up by a busy machine (what the keys did meanwhile comes in the
// next frame), and it logs what its next frame would be coded from each time
// that changes: "held after frame <n>: down <keys>; pressed <keys>" (the scan
// codes of the keys down, and of those pressed since the last frame, in
// rising order as 0x.., or "none"; "; no focus" when the game lacks it), so
// that a test can wait until the game has passed on a press or a release.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lobby/FrameFile.h"
#include "lobby/KeyBindings.h"
#include "lobby/LobbyLink.h"
#include "lobby/Match.h"
#include "platform/fs.h"
#include "platform/inputshare.h"

using namespace lobby;

namespace {

constexpr double kTickSeconds = 1.0 / 36.4;
constexpr int kIdlePollMs = 100;
constexpr double kAliveCheckSeconds = 0.25;
constexpr long kHeldPollNs = 10000000L;  // a held lobby looks at its hold and the keys every 10 ms

struct Args {
    int fd[4] = {-1, -1, -1, -1};  // server read, server write, client read, client write
    int mode = 0;
    int address[6] = {};
    int maxPlayers = 0, gameType = 0, level = 0;
    std::string name;  // the game's name, or the player's own when joining
};

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The command line's numbers (the game name after them is not used).
bool ParseArgs(int argc, char** argv, Args* a) {
    std::string text;
    for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + " ";
    const char* p = text.c_str();
    long values[15];
    for (long& v : values) {
        char* end = nullptr;
        errno = 0;
        v = std::strtol(p, &end, 10);
        if (end == p || errno != 0 || v < -2147483647L || v > 2147483647L || (*end != ' ' && *end != 0)) return false;
        p = end;
    }
    for (int i = 0; i < 4; ++i) a->fd[i] = static_cast<int>(values[i]);
    a->mode = static_cast<int>(values[4]);
    for (int i = 0; i < 6; ++i) a->address[i] = static_cast<int>(values[6 + i]);
    a->maxPlayers = static_cast<int>(values[12]);
    a->gameType = static_cast<int>(values[13]);
    a->level = static_cast<int>(values[14]);
    while (*p == ' ') ++p;
    a->name = p;
    while (!a->name.empty() && a->name.back() == ' ') a->name.pop_back();
    return true;
}

bool IsPipe(int fd) {
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The game's process still runs (a process that has ended but not been collected does not).
bool ProcessAlive(uint32_t pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(stat.c_str(), "r");
    if (!f) return true;  // no process file system: the signal test above stands
    char line[512];
    size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = 0;
    const char* close = std::strrchr(line, ')');
    return !(close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X'));
}

// A replay named by the person running the lobby (a path of this machine):
// hours of frames at most.
constexpr size_t kMaxReplayBytes = 64u << 20;

Bindings ReadBindings() {
    std::vector<uint8_t> bytes;
    struct stat st;
    if (::stat(fs_Resolve("keyconf.dat").c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        KeyConfTooLong(static_cast<unsigned long long>(st.st_size)))
        return DefaultBindings();
    fs_ReadResult read = fs_ReadFileUpTo("keyconf.dat", true, kMaxKeyConfBytes, bytes);
    if (read == fs_ReadResult::TooLarge) KeyConfTooLong(kMaxKeyConfBytes + 1ull);  // grown while read
    if (read != fs_ReadResult::Ok) {
        if (read != fs_ReadResult::Missing && read != fs_ReadResult::TooLarge)
            LobbyLog("keyconf.dat %s; the default keys stand", fs_ReadRefusal(read, kMaxKeyConfBytes).c_str());
        return DefaultBindings();
    }
    return ParseKeyConf(std::string(bytes.begin(), bytes.end()));
}

struct Lobby {
    int readFd = -1, writeFd = -1;
    Session session;
    PipeReader reader;
    Bindings bindings;
    InputShareReader input;
    MouseTrack mouse;
    TapTrack taps;
    // The frames stopped (a menu, an end screen, a join) since the last local
    // frame was coded. A lobby merely held up by a busy machine has not paused.
    bool framesPaused = true;
    bool replaying = false;
    std::vector<Frame> replay;
    size_t replayNext = 0;
    long endAfter = -1;  // frames before the end of the game; -1 none
    long framesSent = 0;
    bool ended = false;  // the end of the game has been sent
    FrameRecorder recorder;
    bool recording = false;
    std::string recordPath;
    std::string holdPath;  // LOBBY_HOLD
    std::string heldTold;  // the last line logged while held; empty while not held
    uint32_t gamePidForControls = 0;
};

// The local player's frame: the next replayed one, or coded from the input.
// After a pause in the frames (a menu, an end screen, a join) what the mouse and
// the keys did meanwhile is not the player's play: it is not sent. What they did
// while the lobby was only late is, in the frame it is late with.
Frame LocalFrame(Lobby* l, uint32_t gamePid) {
    if (l->replaying) return l->replay[l->replayNext < l->replay.size() ? l->replayNext++ : l->replay.size() - 1];
    if (l->framesPaused) l->mouse.known = l->taps.known = false;
    l->framesPaused = false;
    if (!l->input.map && gamePid) InputShareOpen(&l->input, gamePid);
    InputSnapshot snapshot;
    bool live = InputShareRead(l->input, &snapshot);
    return CodeFrame(l->bindings, live ? &snapshot : nullptr, &l->mouse, &l->taps);
}

// The frames the lobby may have sent while the file of LOBBY_HOLD is there:
// the count in it, or 0 when it holds none; -1 when there is no such file.
long HoldLimit(const std::string& path) {
    if (path.empty()) return -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? -1 : 0;
    char text[32];
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = 0;
    char* end = nullptr;
    errno = 0;
    long count = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || count < 0) return 0;
    while (*end == ' ' || *end == '\n' || *end == '\r' || *end == '\t') ++end;
    return *end == 0 ? count : 0;
}

// Held in single play: logs what the next frame would be coded from, when that
// has changed since the last line.
void TellHeld(Lobby* l) {
    if (!l->input.map && l->session.gamePid) InputShareOpen(&l->input, l->session.gamePid);
    InputSnapshot in;
    std::string down, pressed;
    bool live = InputShareRead(l->input, &in);
    if (live)
        for (int key = 1; key < 256; ++key) {
            char name[8];
            std::snprintf(name, sizeof name, " 0x%02x", key);
            if (in.keys[key] & 0x80) down += name;
            if (l->taps.known && in.keyPresses[key] != l->taps.keys[key]) pressed += name;
        }
    std::string line = "held after frame " + std::to_string(l->framesSent) + ": down" + (down.empty() ? " none" : down) +
                       "; pressed" + (pressed.empty() ? " none" : pressed) + (live && !in.focus ? "; no focus" : "");
    if (line == l->heldTold) return;
    l->heldTold = line;
    LobbyLog("%s", line.c_str());
}

// One frame and one tick; the end of the game after the last.
bool SendTick(Lobby* l) {
    Frame frame = LocalFrame(l, l->session.gamePid);
    std::vector<uint8_t> out;
    AppendMessage(&out, DP_INTERACTION, frame.data(), frame.size());
    AppendMessage(&out, DP_PACKET);
    ++l->framesSent;
    if (l->recording && !RecorderWrite(&l->recorder, frame)) {
        LobbyLog("recording to %s failed after %ld frames: recording stopped", l->recordPath.c_str(),
                 l->framesSent - 1);
        l->recording = false;
    }
    bool last = (l->replaying && l->replayNext == l->replay.size()) || l->framesSent == l->endAfter;
    if (last) {
        AppendMessage(&out, DP_ENDGAME);
        l->ended = true;
        LobbyLog("end of the game sent after %ld frames", l->framesSent);
    }
    return WriteAll(l->writeFd, out);
}

// 0 when the files of the environment can be used, else the exit code.
int SetUpTestFiles(Lobby* l) {
    if (const char* path = std::getenv("LOBBY_REPLAY"); path && *path) {
        std::vector<uint8_t> bytes;
        std::string why;
        if (fs_ReadResult read = fs_ReadFileUpTo(path, false, kMaxReplayBytes, bytes); read != fs_ReadResult::Ok) {
            LobbyLog("replay %s %s", path, fs_ReadRefusal(read, kMaxReplayBytes).c_str());
            return kExitBadReplay;
        }
        if (!ParseFrameFile(bytes.data(), bytes.size(), &l->replay, &why)) {
            LobbyLog("replay %s: %s", path, why.c_str());
            return kExitBadReplay;
        }
        l->replaying = true;
    }
    if (const char* count = std::getenv("LOBBY_END_AFTER"); count && *count) {
        char* end = nullptr;
        errno = 0;
        long n = std::strtol(count, &end, 10);
        if (*end != 0 || errno != 0 || n < 1) {
            LobbyLog("LOBBY_END_AFTER must be a count of frames above 0");
            return 1;
        }
        l->endAfter = n;
    }
    if (const char* path = std::getenv("LOBBY_HOLD"); path && *path) l->holdPath = path;
    if (const char* path = std::getenv("LOBBY_RECORD"); path && *path) {
        l->recordPath = path;
        if (!RecorderOpen(&l->recorder, l->recordPath)) {
            LobbyLog("record file %s cannot be written", path);
            return 1;
        }
        l->recording = true;
    }
    return 0;
}


void FinishRecording(Lobby* l, long frames) {
    if (!l->recording && !l->recorder.fp) return;
    if (!RecorderClose(&l->recorder)) LobbyLog("record file %s could not be finished", l->recordPath.c_str());
    else if (l->recording) LobbyLog("%ld frames recorded to %s", frames, l->recordPath.c_str());
}

// ---- A match over TCP ----

int SetNoDelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A peer that stops reading holds a write up two seconds at most.
    timeval tv{2, 0};
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

uint16_t MatchPort() {
    if (const char* port = std::getenv("LOBBY_PORT"); port && *port) {
        char* end = nullptr;
        long n = std::strtol(port, &end, 10);
        if (*end == 0 && n > 0 && n < 65536) return static_cast<uint16_t>(n);
        LobbyLog("LOBBY_PORT %s is not a port: %u taken", port, kDefaultMatchPort);
    }
    return kDefaultMatchPort;
}

// Single play's pace: real time (a tick every 1/36.4 s), or, for a replay that
// no one watches, each tick as soon as the game has read the one before.
// LOBBY_PACE "real" or "fast" chooses; by default a replay runs fast when there
// is no display (no DISPLAY or WAYLAND_DISPLAY, or SDL's dummy video driver).
bool FastPace(const Lobby& l) {
    if (const char* pace = std::getenv("LOBBY_PACE"); pace && *pace) {
        if (std::strcmp(pace, "fast") == 0) return true;
        if (std::strcmp(pace, "real") == 0) return false;
        LobbyLog("LOBBY_PACE %s is neither real nor fast: the default is taken", pace);
    }
    if (!l.replaying) return false;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    bool noVideo = driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
    return noVideo || (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"));
}

// Bytes the game has not read yet from the pipe to it; -1 when unknown.
long UnreadByGame(int fd) {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) return -1;
    return n;
}

double TickSeconds() {
    if (const char* ms = std::getenv("LOBBY_TICK_MS"); ms && *ms) {
        char* end = nullptr;
        long n = std::strtol(ms, &end, 10);
        if (*end == 0 && n >= 1 && n <= 1000) return static_cast<double>(n) / 1000.0;
    }
    return kTickSeconds;
}

// The address of the settings, only when every one of its four numbers is a byte.
bool MatchAddress(const Args& a, sockaddr_in* sa) {
    uint32_t ip = 0;
    for (int i = 0; i < 4; ++i) {
        if (a.address[i] < 0 || a.address[i] > 255) return false;
        ip = ip << 8 | static_cast<uint32_t>(a.address[i]);
    }
    std::memset(sa, 0, sizeof *sa);
    sa->sin_family = AF_INET;
    sa->sin_port = htons(MatchPort());
    sa->sin_addr.s_addr = htonl(ip);
    return true;
}

// A connection to the host within the connect wait; -1 when none came.
int ConnectWithin(const sockaddr_in& sa, double seconds) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (r < 0 && errno == EINPROGRESS) {
        pollfd pfd{fd, POLLOUT, 0};
        r = ::poll(&pfd, 1, static_cast<int>(seconds * 1000.0)) == 1 ? 0 : -1;
        int err = 0;
        socklen_t len = sizeof err;
        if (r == 0 && (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)) r = -1;
    }
    if (r != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, flags);
    SetNoDelay(fd);
    return fd;
}

int RunMatch(Lobby& l, const Args& args) {
    bool host = (args.mode & 0x1) != 0, join = (args.mode & 0x2) != 0;
    if (host == join) {
        LobbyLog("mode %d neither hosts nor joins a match", args.mode);
        return 1;
    }
    if (args.mode & 0x8) {
        LobbyLog("mode %d names a six-byte network address: only IPv4 (mode bit 4) is offered", args.mode);
        return 1;
    }
    sockaddr_in sa;
    if (!(args.mode & 0x4) || !MatchAddress(args, &sa)) {
        LobbyLog("mode %d: a match needs the IPv4 address of the settings", args.mode);
        return 1;
    }
    MatchSettings settings;
    settings.maxPlayers = std::clamp(args.maxPlayers, 1, kMaxMatchPlayers);
    settings.gameType = args.gameType;
    settings.level = args.level;
    settings.name = args.name;
    const double tick = TickSeconds();
    long randTick = -1, randPlayer = -1;
    int randPlayers = 0, randSettled = 0;
    constexpr int kRandSettleTicks = 100;
    if (const char* rand = std::getenv("LOBBY_RAND"); rand && *rand) {
        char* end = nullptr;
        randTick = std::strtol(rand, &end, 10);
        if (*end == ':') randPlayer = std::strtol(end + 1, &end, 10);
        if (*end != 0 || randTick < 1 || randPlayer < 0 || randPlayer >= kMaxMatchPlayers) {
            LobbyLog("LOBBY_RAND must be <tick>:<player>");
            return 1;
        }
    }

    Host h;
    Slave sl;
    h.settings = sl.settings = settings;
    int listenFd = -1, hostFd = -1;
    std::vector<std::pair<int, int>> conns;  // connection id, socket
    int nextId = 1;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    Outbox out;
    sl.host = std::string(text) + ":" + std::to_string(ntohs(sa.sin_port));
    if (host) {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::listen(listenFd, 16) != 0) {
            int err = errno;
            if (err == EADDRNOTAVAIL) {
                LobbyLog("cannot host the match at %s: that is no address of this machine", text);
                return kExitNotThisMachine;
            }
            if (err == EADDRINUSE) {
                LobbyLog("cannot host the match at %s: port %u is taken (is a match hosted here already?)", text,
                         ntohs(sa.sin_port));
                return kExitPortTaken;
            }
            LobbyLog("cannot host the match at %s port %u: %s", text, ntohs(sa.sin_port), std::strerror(err));
            return kExitCannotHost;
        }
        LobbyLog("hosting level %d for %d players at %s port %u: the others join at that address", settings.level,
                 settings.maxPlayers, text, ntohs(sa.sin_port));
    } else if (sa.sin_addr.s_addr == htonl(INADDR_ANY) || sa.sin_addr.s_addr == htonl(INADDR_BROADCAST)) {
        // Such an address names no host (the system would take the first for this machine).
        SlaveLost(&sl, "that names no host: join at the host's own address", &out, true);
    } else {
        hostFd = ConnectWithin(sa, kConnectSeconds);
        if (hostFd < 0) {
            SlaveLost(&sl, "no host answered (check the host's address, and that its game is hosting the match)", &out,
                      true);
        } else {
            LobbyLog("connected to the host at %s", sl.host.c_str());
            SlaveStart(&sl, Now(), &out);
        }
    }

    const char* endedBy = nullptr;
    int exitCode = 0;
    double nextTick = Now(), lostAt = -1.0, nextAliveCheck = 0.0;
    // The slave's controls are coded as each frame from the host is answered.
    sl.nextControls = [](void* ctx, uint8_t controls[4], bool paused) {
        auto* lobby = static_cast<Lobby*>(ctx);
        if (paused) lobby->framesPaused = true;
        Frame own = LocalFrame(lobby, lobby->gamePidForControls);
        std::memcpy(controls, &own[1], 4);
    };
    sl.controlsContext = &l;
    bool wasTicking = false, hostSendFailed = false;
    double lastSentToHost = Now();
    std::vector<uint8_t> buffer(4096);
    auto sockOf = [&](int id) {
        for (auto& c : conns)
            if (c.first == id) return c.second;
        return -1;
    };
    auto closeConn = [&](int id) {
        for (auto it = conns.begin(); it != conns.end(); ++it)
            if (it->first == id) {
                ::close(it->second);
                conns.erase(it);
                return;
            }
    };
    // Sends what a step collected; a failed send loses that connection.
    std::function<void()> flush = [&]() {
        while (!out.toGame.empty() || !out.toPeer.empty() || !out.close.empty()) {
            Outbox now = std::move(out);
            out = Outbox{};
            if (!now.toGame.empty() && !WriteAll(l.writeFd, now.toGame) && !endedBy) endedBy = "the game is gone (a write failed)";
            for (auto& [id, bytes] : now.toPeer) {
                if (host) {
                    int fd = sockOf(id);
                    if (fd >= 0 && !SendAll(fd, bytes)) {
                        closeConn(id);
                        HostPeerGone(&h, id, &out, "is gone: sending to them failed (the connection is lost)");
                    }
                } else if (hostFd >= 0 && !hostSendFailed) {
                    lastSentToHost = Now();
                    if (SendAll(hostFd, bytes)) continue;
                    // The host may have sent its last frames and the end before it
                    // went: they are still read, and its going ends the match then.
                    hostSendFailed = true;
                    if (!sl.lost && !sl.leaving) LobbyLog("sending to the host failed: the connection is lost");
                }
            }
            for (int id : now.close) {
                if (host) {
                    closeConn(id);
                } else if (hostFd >= 0) {
                    ::close(hostFd);
                    hostFd = -1;
                }
            }
        }
    };
    flush();

    while (!endedBy) {
        double now = Now();
        if (host && !l.holdPath.empty()) {
            long limit = HoldLimit(l.holdPath);
            h.held = limit >= 0 && h.ticks >= limit;
        }
        bool ticking = host && HostTicking(h);
        if (ticking && !wasTicking) nextTick = now;
        wasTicking = ticking;
        if (host ? !ticking : !SessionTicking(sl.session)) l.framesPaused = true;
        std::vector<pollfd> pfds;
        pfds.push_back({l.readFd, POLLIN, 0});
        if (listenFd >= 0) pfds.push_back({listenFd, POLLIN, 0});
        if (hostFd >= 0) pfds.push_back({hostFd, POLLIN, 0});
        for (auto& c : conns) pfds.push_back({c.second, POLLIN, 0});
        int timeout = kIdlePollMs;
        if (ticking) timeout = nextTick > now ? static_cast<int>((nextTick - now) * 1000.0) + 1 : 0;
        if (::poll(pfds.data(), pfds.size(), timeout) < 0 && errno != EINTR) {
            endedBy = "poll failed";
            break;
        }
        now = Now();
        for (const pollfd& p : pfds) {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (p.fd == l.readFd) {
                ssize_t n = ::read(l.readFd, buffer.data(), buffer.size());
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                    endedBy = "the game closed the link";
                    break;
                }
                if (n > 0) PipeReaderAppend(&l.reader, buffer.data(), static_cast<size_t>(n));
                PipeMessage m;
                Session& session = host ? h.session : sl.session;
                while (!session.quit && PipeReaderTake(&l.reader, &m)) {
                    if (host)
                        HostFromGame(&h, m, now, &out);
                    else
                        SlaveFromGame(&sl, m, &out);
                }
                if (session.readKeys) {
                    session.readKeys = false;
                    l.bindings = ReadBindings();
                }
                flush();
                if (session.quit) endedBy = "the game ended the link";
            } else if (p.fd == listenFd) {
                sockaddr_in from{};
                socklen_t fromSize = sizeof from;
                int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &fromSize, SOCK_CLOEXEC);
                if (fd >= 0) {
                    SetNoDelay(fd);
                    conns.push_back({nextId, fd});
                    char peer[INET_ADDRSTRLEN] = {};
                    if (from.sin_family == AF_INET) ::inet_ntop(AF_INET, &from.sin_addr, peer, sizeof peer);
                    HostPeerConnected(&h, nextId++, now, peer);
                }
            } else if (p.fd == hostFd) {
                ssize_t n = ::recv(hostFd, buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    ::close(hostFd);
                    hostFd = -1;
                    SlaveLost(&sl, "the connection to the host was lost (its game or its machine stopped)", &out);
                } else {
                    l.gamePidForControls = sl.session.gamePid;
                    SlaveFromHost(&sl, buffer.data(), static_cast<size_t>(n), now, &out);
                }
                flush();
            } else {
                int id = -1;
                for (auto& c : conns)
                    if (c.second == p.fd) id = c.first;
                if (id < 0) continue;
                ssize_t n = ::recv(p.fd, buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    closeConn(id);
                    HostPeerGone(&h, id, &out);
                } else {
                    HostFromPeer(&h, id, buffer.data(), static_cast<size_t>(n), now, &out);
                }
                flush();
            }
        }
        if (endedBy) break;
        now = Now();
        if (host) {
            HostIdle(&h, now, &out);
            if (HostTicking(h) && wasTicking && now >= nextTick) {
                Frame own = LocalFrame(&l, h.session.gamePid);
                std::memcpy(h.ownControls, &own[1], 4);
                HostTick(&h, &out);
                if (l.recording) {
                    Frame sent;
                    std::memcpy(sent.data(), h.lastFrame, kFrameSize);
                    if (!RecorderWrite(&l.recorder, sent)) {
                        LobbyLog("recording to %s failed after %ld frames: recording stopped", l.recordPath.c_str(),
                                 h.ticks - 1);
                        l.recording = false;
                    }
                }
                // The draw waits for its player, should it join after that tick, and
                // for the world's rebuild after the last change of the players: a
                // game draws on reading the message, maybe before the rebuild,
                // which seeds the generator again.
                if (h.nPlayers != randPlayers) randPlayers = h.nPlayers, randSettled = 0;
                ++randSettled;
                if (randTick > 0 && h.ticks >= randTick && randSettled > kRandSettleTicks &&
                    HostSendOne(&h, static_cast<int>(randPlayer), DP_RAND, &out)) {
                    LobbyLog("LOBBY_RAND: one draw for player %ld at tick %ld", randPlayer, h.ticks);
                    randTick = -1;
                }
                nextTick += tick;
                if (now - nextTick > 0.25) nextTick = now;
                if (h.ticks == l.endAfter || (l.replaying && l.replayNext == l.replay.size() && !l.ended)) {
                    // The match ends for every game at the same frame.
                    l.ended = true;
                    LobbyLog("end of the game sent after %ld frames", h.ticks);
                    HostEndMatch(&h, &out);
                }
            }
            flush();
            if (h.ended) endedBy = "the host's game ended";
        } else {
            if (!sl.lost && now - sl.lastHeard > kSilentPeerSeconds)
                SlaveLost(&sl, "the host has not been heard from for 10 s (the network or its machine failed)", &out);
            SlaveIdle(&sl, now, lastSentToHost, &out);
            flush();
            if (sl.failedJoin) {
                endedBy = "the join failed";
                exitCode = sl.failedJoin;
            }
            if ((sl.lost || sl.refused) && lostAt < 0) lostAt = now;
            // The game has heard the end; the lobby waits for it to go, a while.
            if (lostAt >= 0 && now - lostAt > kSilentPeerSeconds) endedBy = "the match is over";
        }
        if (now >= nextAliveCheck) {
            nextAliveCheck = now + kAliveCheckSeconds;
            uint32_t pid = host ? h.session.gamePid : sl.session.gamePid;
            if (pid && !ProcessAlive(pid)) endedBy = "the game's process is gone";
        }
    }
    for (auto& c : conns) ::close(c.second);
    if (hostFd >= 0) ::close(hostFd);
    if (listenFd >= 0) ::close(listenFd);
    FinishRecording(&l, h.ticks);
    LobbyLog("%s", endedBy);
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);  // a gone game shows as a failed write
    Args args;
    if (!ParseArgs(argc, argv, &args)) {
        LobbyLog("the command line is not the game's (four pipe descriptors, the mode and the game's settings)");
        return 1;
    }
    Lobby l;
    l.writeFd = args.fd[1];
    l.readFd = args.fd[2];
    if (!IsPipe(l.writeFd) || !IsPipe(l.readFd) || l.writeFd == l.readFd) {
        LobbyLog("descriptors %d and %d are not the game's pipes", l.writeFd, l.readFd);
        return 1;
    }
    // The game's own ends: closed here, so that its end shows on the pipes.
    for (int fd : {args.fd[0], args.fd[3]})
        if (fd > 2 && fd != l.writeFd && fd != l.readFd && IsPipe(fd)) ::close(fd);
    if (int failed = SetUpTestFiles(&l)) return failed;
    if (l.replaying) LobbyLog("replaying %zu frames", l.replay.size());
    l.bindings = ReadBindings();
    if (args.mode != -1) return RunMatch(l, args);

    const char* endedBy = nullptr;
    double nextTick = 0.0, nextAliveCheck = 0.0;
    bool wasTicking = false;
    const bool fast = FastPace(l);
    if (fast) LobbyLog("sending each tick as soon as the game has read the last");
    // Fast: the game has read everything sent (a failed query counts as read).
    auto gameCaughtUp = [&] { return UnreadByGame(l.writeFd) <= 0; };
    // Fast, the pipe to the game holds one page: it is writable again exactly when
    // the game has read all of it, so the lobby sleeps until then instead of
    // looking every 0.2 ms. Shrunk once the game has read everything (a pipe
    // holding more than a page cannot shrink); where that fails the lobby looks.
    bool pipeOnePage = false, pipeShrinkTried = false;
    std::vector<uint8_t> buffer(4096);
    while (!endedBy) {
        double now = Now();
        bool running = SessionTicking(l.session) && !l.ended;
        long holdLimit = running ? HoldLimit(l.holdPath) : -1;
        bool held = holdLimit >= 0 && l.framesSent >= holdLimit;
        bool ticking = running && !held;
        if (ticking && !wasTicking) nextTick = now;
        wasTicking = ticking;
        if (!running) l.framesPaused = true;
        if (held)
            TellHeld(&l);
        else
            l.heldTold.clear();
        if (ticking && fast && !pipeShrinkTried && gameCaughtUp()) {
            pipeShrinkTried = true;
            pipeOnePage = ::fcntl(l.writeFd, F_SETPIPE_SZ, 4096) >= 0;
        }
        // Real time waits for the next tick's time; fast waits until the game
        // has read the last.
        timespec wait = {0, kIdlePollMs * 1000000L};
        bool waitForRead = false;
        if (ticking && fast) {
            bool caughtUp = gameCaughtUp();
            waitForRead = !caughtUp && pipeOnePage;
            wait = {0, caughtUp ? 0L : pipeOnePage ? 5000000L : 200000L};
        } else if (ticking) {
            wait = {0, nextTick > now ? static_cast<long>((nextTick - now) * 1e9) + 1000000L : 0L};
        } else if (held) {
            wait = {0, kHeldPollNs};
        }
        if (wait.tv_nsec >= 1000000000L) wait = {wait.tv_nsec / 1000000000L, wait.tv_nsec % 1000000000L};
        pollfd pfds[2] = {{l.readFd, POLLIN, 0}, {l.writeFd, POLLOUT, 0}};
        int ready = ::ppoll(pfds, waitForRead ? 2 : 1, &wait, nullptr);
        if (ready < 0 && errno != EINTR) {
            endedBy = "the pipe from the game failed";
            break;
        }
        if (ready > 0 && pfds[0].revents != 0) {
            ssize_t n = ::read(l.readFd, buffer.data(), buffer.size());
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                endedBy = "the game closed the link";
                break;
            }
            if (n > 0) PipeReaderAppend(&l.reader, buffer.data(), static_cast<size_t>(n));
            PipeMessage message;
            std::vector<uint8_t> out;
            while (!l.session.quit && PipeReaderTake(&l.reader, &message)) SessionHandle(&l.session, message, &out);
            if (!out.empty() && !WriteAll(l.writeFd, out)) {
                endedBy = "the game is gone (a write failed)";
                break;
            }
            if (l.session.quit) {
                endedBy = "the game ended the link";
                break;
            }
            if (l.session.readKeys) {
                l.session.readKeys = false;
                l.bindings = ReadBindings();
            }
        }
        now = Now();
        bool due = fast ? gameCaughtUp() : now >= nextTick;
        // A hold written while the lobby waited counts from now.
        if (due && !l.holdPath.empty()) {
            long limit = HoldLimit(l.holdPath);
            due = limit < 0 || l.framesSent < limit;
        }
        if (SessionTicking(l.session) && !l.ended && wasTicking && due) {
            if (!SendTick(&l)) {
                endedBy = "the game is gone (a write failed)";
                break;
            }
            nextTick += kTickSeconds;
            if (now - nextTick > 0.25) nextTick = now;  // far behind (the lobby was held up): no burst
        }
        if (now >= nextAliveCheck) {
            nextAliveCheck = now + kAliveCheckSeconds;
            if (l.session.gamePid && !ProcessAlive(l.session.gamePid)) endedBy = "the game's process is gone";
        }
    }
    InputShareClose(&l.input);
    FinishRecording(&l, l.framesSent);
    LobbyLog("%s (%ld frames sent)", endedBy, l.framesSent);
    return 0;
}
