// The lobby process the game starts for every game ("lobby.exe"). It creates the
// players, paces the game's ticks and sends the local player's controls, over the
// two pipes whose descriptors the game passes on the command line:
//   "<server read> <server write> <client read> <client write> <mode> 0
//    <address x 6> <players> <game type> <map> <game name>"
// The lobby writes to the server pipe and reads the client pipe. Only single play
// (mode -1) is offered; any other mode ends the lobby with a message.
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
// For tests: LOBBY_RECORD names a file that receives every frame sent; LOBBY_REPLAY
// names such a file whose frames are sent in place of live input; after its last
// frame, or after LOBBY_END_AFTER frames, the lobby sends "end of the game" and
// no more frames.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lobby/FrameFile.h"
#include "lobby/KeyBindings.h"
#include "lobby/LobbyLink.h"
#include "platform/fs.h"
#include "platform/inputshare.h"

using namespace lobby;

namespace {

constexpr double kTickSeconds = 1.0 / 36.4;
constexpr int kIdlePollMs = 100;
constexpr double kAliveCheckSeconds = 0.25;

struct Args {
    int fd[4] = {-1, -1, -1, -1};  // server read, server write, client read, client write
    int mode = 0;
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

// A file named by the person running the lobby (a path of this machine).
bool ReadHostFile(const char* path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

Bindings ReadBindings() {
    std::vector<uint8_t> bytes;
    if (!fs_ReadWholeFile("keyconf.dat", bytes)) return DefaultBindings();
    return ParseKeyConf(std::string(bytes.begin(), bytes.end()));
}

struct Lobby {
    int readFd = -1, writeFd = -1;
    Session session;
    PipeReader reader;
    Bindings bindings;
    InputShareReader input;
    MouseTrack mouse;
    bool replaying = false;
    std::vector<Frame> replay;
    size_t replayNext = 0;
    long endAfter = -1;  // frames before the end of the game; -1 none
    long framesSent = 0;
    bool ended = false;  // the end of the game has been sent
    FrameRecorder recorder;
    bool recording = false;
    std::string recordPath;
};

// One frame and one tick; the end of the game after the last.
bool SendTick(Lobby* l) {
    Frame frame;
    if (l->replaying) {
        frame = l->replay[l->replayNext++];
    } else {
        if (!l->input.map && l->session.gamePid) InputShareOpen(&l->input, l->session.gamePid);
        InputSnapshot snapshot;
        bool live = InputShareRead(l->input, &snapshot);
        frame = CodeFrame(l->bindings, live ? &snapshot : nullptr, &l->mouse);
    }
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

bool SetUpTestFiles(Lobby* l) {
    if (const char* path = std::getenv("LOBBY_REPLAY"); path && *path) {
        std::vector<uint8_t> bytes;
        std::string why;
        if (!ReadHostFile(path, &bytes)) {
            LobbyLog("replay %s cannot be read", path);
            return false;
        }
        if (!ParseFrameFile(bytes.data(), bytes.size(), &l->replay, &why)) {
            LobbyLog("replay %s: %s", path, why.c_str());
            return false;
        }
        l->replaying = true;
    }
    if (const char* count = std::getenv("LOBBY_END_AFTER"); count && *count) {
        char* end = nullptr;
        errno = 0;
        long n = std::strtol(count, &end, 10);
        if (*end != 0 || errno != 0 || n < 1) {
            LobbyLog("LOBBY_END_AFTER must be a count of frames above 0");
            return false;
        }
        l->endAfter = n;
    }
    if (const char* path = std::getenv("LOBBY_RECORD"); path && *path) {
        l->recordPath = path;
        if (!RecorderOpen(&l->recorder, l->recordPath)) {
            LobbyLog("record file %s cannot be written", path);
            return false;
        }
        l->recording = true;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);  // a gone game shows as a failed write
    Args args;
    if (!ParseArgs(argc, argv, &args)) {
        LobbyLog("the command line is not the game's (four pipe descriptors, the mode and the game's settings)");
        return 1;
    }
    if (args.mode != -1) {
        LobbyLog("mode %d is a multiplayer game; this lobby offers single play (mode -1) only", args.mode);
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
    if (!SetUpTestFiles(&l)) return 1;
    if (l.replaying) LobbyLog("replaying %zu frames", l.replay.size());
    l.bindings = ReadBindings();

    const char* endedBy = nullptr;
    double nextTick = 0.0, nextAliveCheck = 0.0;
    bool wasTicking = false;
    std::vector<uint8_t> buffer(4096);
    while (!endedBy) {
        double now = Now();
        bool ticking = SessionTicking(l.session) && !l.ended;
        if (ticking && !wasTicking) nextTick = now;
        wasTicking = ticking;
        int timeout = kIdlePollMs;
        if (ticking) timeout = nextTick > now ? static_cast<int>((nextTick - now) * 1000.0) + 1 : 0;
        pollfd pfd{l.readFd, POLLIN, 0};
        int ready = ::poll(&pfd, 1, timeout);
        if (ready < 0 && errno != EINTR) {
            endedBy = "the pipe from the game failed";
            break;
        }
        if (ready > 0) {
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
        if (SessionTicking(l.session) && !l.ended && wasTicking && now >= nextTick) {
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
    if (l.recording || l.recorder.fp) {
        if (!RecorderClose(&l.recorder)) LobbyLog("record file %s could not be finished", l.recordPath.c_str());
        else if (l.recording) LobbyLog("%ld frames recorded to %s", l.framesSent, l.recordPath.c_str());
    }
    LobbyLog("%s", endedBy);
    return 0;
}
