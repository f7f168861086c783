// The tower's fight of the demo mission, played many times in the game's own
// code (level 1 of the data mkdemo writes, loaded as the game shell loads it,
// without the lobby, the briefing or a window) by a stand-in for a person at
// the keyboard and the mouse: the mouse moves at most 29 pixels a frame (the
// lobby's cap), every key press lasts 80 to 150 ms, the person reacts 200 to
// 300 ms after a guard comes into view, and the aim wanders around where it
// is meant to be. Reports:
//
// - how often a shot of the machine pistol hits a guard 15 m away when the
//   crosshair is held on the middle of his figure;
// - how long one guard of the tower, set on the player, needs to kill him
//   while he stands in the open 15 m away and does nothing;
// - the share of fights won (both guards of the tower dead, the player alive)
//   by a player who fights from behind the sandbags east of the crates' guard,
//   stepping out to shoot, and by one who stands in the open 10 m from that
//   guard and shoots it out.
//
//   bench/bench_towerfight [runs per figure, 40 unless given]
//
// and, with BENCH_TRACE=1, follows every run second by second.
//
//   bench/bench_towerfight replay <frame file>
//
// replays a recorded run on the level and tells what happens in it: where the
// player and the guards are, what the player carries, the script lines of
// note, and with BENCH_GRENADE=1 where a thrown grenade flies.
//
// Each run is a child process of the loaded level, with its own draws for the
// person's timing and aim (the game's own random numbers are not touched, so
// the guards' draws follow from what happens).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Actor.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Vec3.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Event.h"
#include "engine/Misc/Land.h"
#include "game/Misc/World.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Network/TickLoop.h"
#include "game/Script/Scrload.h"
#include "game/Tessary/actors/Red.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/ai/Aimap.h"
#include "game/Tessary/shell/Briefing.h"
#include "game/Tessary/shell/Dialogue.h"
#include "game/Tessary/shell/Interface.h"
#include "game/Tessary/shell/LevelMap.h"
#include "game/Tessary/shell/MenuApp.h"
#include "game/Tessary/shell/Tessary.h"
#include "bench_folder.h"
#include "datakit/demomission.h"
#include "platform/crt.h"
#include "platform/win32.h"
#include "rig/level.h"
#include "rig/log.h"
#include "rig/mission.h"
#include "system/System.h"

namespace {

// ---- the level, ticked as the game ticks it ----

constexpr double kTickSeconds = 1.0 / 36.4;
constexpr float kUnitsPerMetre = 18.0f;  // the player stands 33 units, 1.8 m, tall
// Where one aims at a person: the middle of his figure, 9 above his body.
constexpr float kFigureOverBody = 9.0f;

// Level 1 as the game shell loads it (the same start as the integration tests').
void LoadLevel() { rig::LoadMission(1); }

OrgPlayerStruct* Player() { return nPlayers > 0 ? pPlayers[0] : nullptr; }
OrgProjectStruct* BodyOf(const OrgPlayerStruct* a) { return Pro[a->pProjects[0]]; }
Vec3 At(const OrgPlayerStruct* a) { return GetR(WorldPosition(BodyOf(a))); }

OrgPlayerStruct* Guard(const char* name) {
    for (AIStruct* ai = AIList; ai; ai = ai->Next)
        if (std::strcmp(ai->ScriptName, name) == 0) return ai->pPlayer;
    return nullptr;
}

bool Dead(const OrgPlayerStruct* a) { return !a || a->Health <= 0; }

// BENCH_TRACE=1 follows every run second by second on the standard error.
void Trace(int t, const char* what) {
    static const bool on = std::getenv("BENCH_TRACE") != nullptr;
    if (!on || t % 18 != 0) return;
    const OrgPlayerStruct* me = Player();
    Vec3 p = At(me);
    std::fprintf(stderr, "%s t=%.1f me (%.0f %.0f %.0f) health %d", what, t * kTickSeconds, p.x, p.y, p.z, me->Health);
    for (AIStruct* ai = AIList; ai; ai = ai->Next) {
        if (std::strncmp(ai->ScriptName, "vakt2", 5) != 0 || Dead(ai->pPlayer)) continue;
        Vec3 g = At(ai->pPlayer);
        std::fprintf(stderr, " | %s (%.0f %.0f) d %.0f h %d mode %d act %d shoot %d flags %d aware %.2f lof %d", ai->ScriptName, g.x,
                     g.z, Length(g - p), ai->pPlayer->Health, ai->Mode, ai->Action, ai->Shooting, ai->Flags, ai->Aware,
                     ai->pPlayer->ClearLof);
    }
    std::fprintf(stderr, "\n");
}

// The frame the lobby would send for these keys, and the mouse the window
// would report, then one tick; the camera at the player's eye.
struct Controls {
    int speed = 0, yaw = 0;  // forward +7, back -7; step left +7, right -7
    uint8_t flags = 0;       // 1 fire, bits 3-6 the weapon key
    int mouseX = 0, mouseY = 0;
};

// The log of the ticks, when something wants to read it (the replay).
std::string* tickLog = nullptr;

void TickFrame(const InteractionStruct& f, int mouseX, int mouseY) {
    PermUI[PermHeadUI] = f;
    PermHeadUI = (PermHeadUI + 1) % FRAME_RING_SIZE;
    MouseX = std::clamp(mouseX, -29, 29);
    MouseY = std::clamp(mouseY, -29, 29);
    if (tickLog) {
        *tickLog += Logged([] { UpdateAll(); });
    } else {
        QuietLog quiet;
        UpdateAll();
    }
    AdvanceTestClock(static_cast<int64_t>(kTickSeconds * 1e9));
    if (OrgPlayerStruct* me = Player()) {
        if (me->nProjects > RED_VIEW) {
            const OrgProjectStruct* view = Pro[me->pProjects[RED_VIEW]];
            SetR(Pro[0]->Position, GetR(WorldPosition(view)));
            Pro[0]->Dof = view->Dof, Pro[0]->Up = view->Up, Pro[0]->Right = view->Right;
        }
    }
}

void Tick(const Controls& c) {
    InteractionStruct f{};
    f.nPlayers = 1;
    f.PlayersAction[0].YawAndSpeed = static_cast<uint8_t>((c.yaw & 0xF) | ((c.speed & 0xF) << 4));
    f.PlayersAction[0].Flags = c.flags;
    TickFrame(f, c.mouseX, c.mouseY);
}

float Ground(float x, float z) {
    OrgProjectStruct* probe = BodyOf(Player());
    VertexStruct saved = probe->Position;
    OrgFaceStruct* face = probe->LandFace;
    VertexStruct at{};
    at.RX = x, at.RY = -1000.0f, at.RZ = z;
    probe->LandFace = nullptr;
    GetLandFace(probe, &at);
    VertexStruct normal{};
    float y = probe->LandFace ? LandHeightR(probe->LandFace, &at, &normal) : 0.0f;
    probe->Position = saved;
    probe->LandFace = face;
    return y;
}

// The player at (x, z) on the land, looking along the heading (from +Z towards +X).
void PlacePlayer(float x, float z, float heading) {
    OrgPlayerStruct* me = Player();
    OrgProjectStruct* body = BodyOf(me);
    float y = Ground(x, z) - 12.0f;
    PlaceProject(body, x, y, z);
    body->LandFace = nullptr;
    VertexStruct at = body->Position;
    GetLandFace(body, &at);
    rig::LookAlong(body, std::sin(heading), 0.0f, std::cos(heading));
    body->Speed = {};
    for (int i = 1; i < me->nProjects; ++i) {
        OrgProjectStruct* part = Pro[me->pProjects[i]];
        part->Dof = body->Dof, part->Up = body->Up, part->Right = body->Right;
    }
}

// ---- the person ----

// The person's own draws (the game's generator is left to the game).
struct Draws {
    uint64_t state;
    double Unit() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
    double Between(double a, double b) { return a + (b - a) * Unit(); }
    int Ticks(double fromMs, double toMs) {
        return std::max(1, static_cast<int>(std::lround(Between(fromMs, toMs) / 1000.0 / kTickSeconds)));
    }
    double Normal() {
        double u = std::max(1e-12, Unit()), v = Unit();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307 * v);
    }
};

constexpr double kPressFromMs = 80, kPressToMs = 150;
constexpr double kReactFromMs = 200, kReactToMs = 300;
// The mouse look: pixels per radian at the game's look factor for a tick.
constexpr double kPixelsPerRadian = 600.0 / (60.0 / 36.4);
// Where the crosshair sits with the machine pistol in hand: 20 of 240 screen
// lines below the middle, at the projection plane of 260.
const double kCrosshairDrop = std::atan(20.0 / 260.0);

// Heading and pitch (down positive) of a direction.
double Heading(Vec3 d) { return std::atan2(d.x, d.z); }
double PitchDown(Vec3 d) { return std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)); }
double Wrap(double a) {
    while (a > 3.14159265) a -= 6.2831853;
    while (a < -3.14159265) a += 6.2831853;
    return a;
}

// Aims at a guard as a person does: starts once the reaction time is over,
// moves the mouse towards the target in proportion to how far off it is (at
// most the lobby's cap), with a wandering error on top, and taps the fire key
// in presses of human length while the crosshair is near the target.
struct Shooter {
    Draws draws;
    int reactLeft = -1;       // ticks until the person reacts to the target he sees
    const OrgPlayerStruct* target = nullptr;
    double wanderX = 0, wanderY = 0;
    int pressLeft = 0, gapLeft = 0;

    void See(const OrgPlayerStruct* t) {
        if (t == target) return;
        target = t;
        reactLeft = t ? draws.Ticks(kReactFromMs, kReactToMs) : -1;
    }

    void Step(Controls* c) {
        // The aim's error wanders: about a degree, changing over half a second.
        wanderX = 0.94 * wanderX + 0.35 * 0.0175 * draws.Normal();
        wanderY = 0.94 * wanderY + 0.35 * 0.0175 * draws.Normal();
        if (!target || Dead(target)) return;
        if (reactLeft > 0) {
            --reactLeft;
            return;
        }
        const OrgPlayerStruct* me = Player();
        const OrgProjectStruct* view = Pro[me->pProjects[RED_VIEW]];
        Vec3 eye = GetR(WorldPosition(view));
        Vec3 chest = At(target) + Vec3{0, -kFigureOverBody, 0};  // the middle of his figure
        Vec3 to = chest - eye;
        double wantH = Heading(to) + wanderX, wantP = PitchDown(to) + wanderY - kCrosshairDrop;
        double errH = Wrap(wantH - Heading(GetR(view->Dof))), errP = wantP - PitchDown(GetR(view->Dof));
        // A hand closes most of the gap each frame, overshooting a little now and then.
        double gain = draws.Between(0.35, 0.7);
        c->mouseX = static_cast<int>(std::lround(std::clamp(errH * gain * kPixelsPerRadian, -29.0, 29.0)));
        c->mouseY = static_cast<int>(std::lround(std::clamp(errP * gain * kPixelsPerRadian, -29.0, 29.0)));
        // Fire while the crosshair is on or near him: the guard is about 8 units wide.
        double slack = std::atan(6.0 / std::max(1.0f, Length(to)));
        bool near = std::fabs(errH) < slack + 0.02 && std::fabs(errP) < slack + 0.03;
        if (pressLeft > 0) {
            --pressLeft;
            c->flags |= 1;
            if (pressLeft == 0) gapLeft = draws.Ticks(kPressFromMs, kPressToMs);
        } else if (gapLeft > 0) {
            --gapLeft;
        } else if (near) {
            pressLeft = draws.Ticks(kPressFromMs, kPressToMs);
        }
    }
};

// A key held for a press of human length, then let go for as long.
struct Key {
    int down = 0, up = 0;
    bool Held(Draws& d, bool wanted) {
        if (down > 0) return --down, true;
        if (up > 0) return --up, false;
        if (!wanted) return false;
        down = d.Ticks(kPressFromMs, kPressToMs) - 1;
        up = d.Ticks(kPressFromMs, kPressToMs);
        return true;
    }
};

// The machine pistol by the gate picked up (it is put where the player stands)
// and taken in hand: the weapon key pressed for a human press.
void TakeMachinePistol(Draws& d) {
    int k = FindProjectIndex("kpist");
    if (k >= 0) {
        Vec3 at = At(Player());
        PlaceProject(Pro[k], at.x, at.y + 10.0f, at.z);
        for (int i = 0; i < 10; ++i) Tick(Controls{});
    }
    int n = d.Ticks(kPressFromMs, kPressToMs);
    Controls c;
    c.flags = 6 << 3;
    for (int i = 0; i < n; ++i) Tick(c);
    for (int i = 0; i < 20; ++i) Tick(Controls{});
}

// ---- the figures ----

// The guards of the tower: the post in front of the crates and the patrol.
constexpr const char* kPost = "vakt2.2";
constexpr const char* kPatrol = "vakt2.1";

// Sets a guard on the player, as a guard who sees him does.
void SetOn(const char* guard) {
    SetAIVars(guard, nullptr, 0, 0.0f);  // the player as his target
    SetAIVars(guard, nullptr, 1, 1.0f);  // fully aware
    SetAIVars(guard, nullptr, 3, 1.0f);  // attacking
}

// A child process per run: it answers one number through a pipe.
template <class F>
double InChild(F run) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        double v = run();
        if (write(fds[1], &v, sizeof v) != sizeof v) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    double v = -1;
    if (read(fds[0], &v, sizeof v) != sizeof v) v = -1;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return v;
}

// Seconds the post guard, set on him, needs to kill a player who stands in the
// open 15 m from him and does nothing (60 when he lives through a minute), or
// the seconds from his first hit on the player to the player's death.
double KillTimeInTheOpen(int run, bool sinceFirstHit) {
    Draws d{static_cast<uint64_t>(run) * 7919u + 17u};
    OrgPlayerStruct* post = Guard(kPost);
    if (OrgPlayerStruct* patrol = Guard(kPatrol)) {
        QuietLog quiet;
        DeleteAI(BodyOf(patrol)->ProInx);
    }
    Vec3 g = At(post);
    // North-west of the post, on the open ground where his line of fire stays
    // clear (the shore and the lake lie to the south-west, the sandbags to the
    // east, the crates and the tower to the north: north-east of him, the
    // sandbags come between as soon as he steps toward the player, and he
    // cannot walk through them).
    double a = d.Between(-1.1, -0.9);
    float x = g.x + static_cast<float>(std::sin(a)) * 15.0f * kUnitsPerMetre;
    float z = g.z + static_cast<float>(std::cos(a)) * 15.0f * kUnitsPerMetre;
    PlacePlayer(x, z, static_cast<float>(a + 3.14159265));
    for (int i = 0; i < 5; ++i) Tick(Controls{});
    SetOn(kPost);
    OrgPlayerStruct* me = Player();
    int firstHit = -1;
    for (int t = 0; t < 60 * 36; ++t) {
        Trace(t, "open");
        Tick(Controls{});
        if (firstHit < 0 && me->Health < 100) firstHit = t;
        if (Dead(me)) return sinceFirstHit ? (t - firstHit) * kTickSeconds : t * kTickSeconds;
    }
    return 60;
}

// Walks to a spot as a person does: the keys for forward, back and the side
// steps (relative to where he looks) tapped in presses of human length while
// the spot is more than a few units off that way.
struct Walker {
    Key forward, back, left, right;
    void Towards(Draws& d, Vec3 spot, Controls* c) {
        const OrgProjectStruct* body = BodyOf(Player());
        Vec3 to = spot - GetR(WorldPosition(body));
        float ahead = to.x * body->Dof.RX + to.z * body->Dof.RZ;
        float side = to.x * body->Right.RX + to.z * body->Right.RZ;
        if (forward.Held(d, ahead > 4.0f)) c->speed = 7;
        if (back.Held(d, ahead < -4.0f)) c->speed = -7;
        if (right.Held(d, side > 4.0f)) c->yaw = -7;
        if (left.Held(d, side < -4.0f)) c->yaw = 7;
    }
};

// One fight with both guards of the tower, who have seen the player: the
// player's health when it is won (both dead, the player alive), 0 when lost.
// With cover he waits behind the sandbags east of the post and steps out past
// them to shoot, back again when hit hard or after a while; without it he
// stands in the open south of the post and shoots it out.
double Fight(int run, bool cover) {
    Draws d{static_cast<uint64_t>(run) * 104729u + (cover ? 5u : 11u)};
    OrgPlayerStruct* me = Player();
    OrgPlayerStruct* post = Guard(kPost);
    OrgPlayerStruct* patrol = Guard(kPatrol);
    const float cx = datakit::kTowerCoverX, cz = datakit::kTowerCoverZ;
    // Behind the bags (the post lies to the west), and out past their south
    // side towards him; in the open, south of the post, 10 m from him.
    const Vec3 hide{cx + 85.0f, 0, cz}, peek{cx + 40.0f, 0, cz - 60.0f};
    Vec3 open{cx - 120.0f + static_cast<float>(d.Between(-30, 30)), 0, cz - 130.0f + static_cast<float>(d.Between(-20, 20))};
    Vec3 start = cover ? hide : open;
    PlacePlayer(start.x, start.z, 0.0f);
    TakeMachinePistol(d);
    SetOn(kPost);
    SetOn(kPatrol);
    Shooter shooter{Draws{d.state ^ 0x9E3779B97F4A7C15ULL}};
    Walker walker;
    bool outside = !cover;
    int phase = cover ? d.Ticks(500, 1500) : 0;  // ticks left of staying in or out
    int healthOut = me->Health;
    for (int t = 0; t < 90 * 36; ++t) {
        Trace(t, cover ? "cover" : "field");
        if (Dead(me)) return 0;
        if (Dead(post) && Dead(patrol)) return me->Health;
        const OrgPlayerStruct* target = nullptr;
        float best = 1e30f;
        for (const OrgPlayerStruct* g : {post, patrol}) {
            if (Dead(g)) continue;
            float dist = Length(At(g) - At(me));
            if (dist < best) best = dist, target = g;
        }
        Controls c;
        if (cover) {
            if (--phase <= 0 || (outside && me->Health < healthOut - 25)) {
                outside = !outside;
                phase = outside ? d.Ticks(1500, 3000) : d.Ticks(800, 1600);
                healthOut = me->Health;
            }
            walker.Towards(d, outside ? peek : hide, &c);
        }
        shooter.See(outside ? target : nullptr);
        shooter.Step(&c);
        Tick(c);
    }
    return Dead(post) && Dead(patrol) ? me->Health : 0;
}

// One shot of the machine pistol from 15 m with the crosshair held square on
// the middle of the post guard's figure, who stands with his back to the
// player: 1 when it hits him.
double AimedShot(int run) {
    Draws d{static_cast<uint64_t>(run) + 3u};
    OrgPlayerStruct* post = Guard(kPost);
    if (OrgPlayerStruct* patrol = Guard(kPatrol)) {
        QuietLog quiet;
        DeleteAI(BodyOf(patrol)->ProInx);
    }
    Vec3 g = At(post);
    double a = d.Between(0.9, 1.1);  // north-east of him, clear of the sandbags and the shore
    PlacePlayer(g.x + static_cast<float>(std::sin(a)) * 15.0f * kUnitsPerMetre,
                g.z + static_cast<float>(std::cos(a)) * 15.0f * kUnitsPerMetre, static_cast<float>(a + 3.14159265));
    TakeMachinePistol(d);
    int before = post->Health;
    for (int t = 0; t < 36; ++t) {
        const OrgProjectStruct* view = Pro[Player()->pProjects[RED_VIEW]];
        Vec3 to = At(post) + Vec3{0, -kFigureOverBody, 0} - GetR(WorldPosition(view));
        Controls c;
        c.mouseX = static_cast<int>(std::lround(Wrap(Heading(to) - Heading(GetR(view->Dof))) * kPixelsPerRadian));
        c.mouseY = static_cast<int>(
            std::lround((PitchDown(to) - kCrosshairDrop - PitchDown(GetR(view->Dof))) * kPixelsPerRadian));
        if (t >= 18 && t < 18 + d.Ticks(kPressFromMs, kPressToMs) && t < 21) c.flags = 1;  // one round
        Tick(c);
    }
    return post->Health < before ? 1 : 0;
}

struct Figures {
    double mean = 0, median = 0, low = 0, high = 0;
};
Figures Summary(std::vector<double> v) {
    Figures f;
    if (v.empty()) return f;
    std::sort(v.begin(), v.end());
    for (double x : v) f.mean += x / static_cast<double>(v.size());
    f.median = v[v.size() / 2];
    f.low = v.front(), f.high = v.back();
    return f;
}

}  // namespace

// Replays a recorded run (a lobby's frame file) from the start, as the game
// would play it, and tells on the standard output what happens: where the
// player is every second, his health and that of the guards near him, and the
// lines of the mission's scripts. A tool for making the recorded runs.
int Replay(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return std::perror(path), 1;
    std::vector<uint8_t> bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "LBFR", 4) != 0) return std::fprintf(stderr, "%s: no frame file\n", path), 1;
    std::string log, carried;
    tickLog = &log;
    int tick = 0;
    for (size_t at = 8; at + 65 <= bytes.size(); at += 65, ++tick) {
        InteractionStruct frame{};
        frame.nPlayers = bytes[at];
        for (int p = 0; p < 16; ++p) {
            const uint8_t* a = &bytes[at + 1 + 4 * p];
            frame.PlayersAction[p] = {static_cast<int8_t>(a[0]), static_cast<int8_t>(a[1]), a[2], a[3]};
        }
        log.clear();
        TickFrame(frame, 0, 0);
        for (const char* word : {"seeplayer", "heardfiring", "Found radio", "LUMDoneObjective", "LUMEndGame", "Seen before",
                                 "The player has", "LUMPlayDLG", "Took", "A grenade", "must load", "AttachPlayers"}) {
            for (size_t k = log.find(word); k != std::string::npos; k = log.find(word, k + 1)) {
                size_t end = log.find('\n', k);
                std::printf("%5d %s\n", tick, log.substr(k, end - k).c_str());
            }
        }
        if (std::getenv("BENCH_GRENADE") && tick % 6 == 0) {
            const int grenade = GetDataIndex("Grenade2");
            for (int k = 0; k < PMax; ++k)
                if (Pro[k] && Pro[k]->DataIndex == grenade && (Pro[k]->Flag & PRO_VISIBLE))
                    std::printf("%5d grenade (%.0f %.0f %.0f)\n", tick, Pro[k]->Position.RX, Pro[k]->Position.RY,
                                Pro[k]->Position.RZ);
        }
        const OrgPlayerStruct* me = Player();
        if (me && me->Hand >= 0) {
            const OrgProjectStruct* hand = Pro[me->Hand];
            std::string held;
            for (int c = 0; c < hand->nChilds; ++c) held += std::string(" ") + GetStringIndex(hand->pChilds[c]->DataIndex);
            if (held != carried) std::printf("%5d carries%s\n", tick, held.c_str());
            carried = held;
        }
        if (std::getenv("BENCH_HEIGHTS") && tick == std::atoi(std::getenv("BENCH_HEIGHTS"))) {
            const OrgProjectStruct* view = Pro[me->pProjects[RED_VIEW]];
            std::printf("view y %.1f body y %.1f feet ground %.1f\n", WorldPosition(view).RY, At(me).y, Ground(At(me).x, At(me).z));
            for (AIStruct* ai = AIList; ai; ai = ai->Next) {
                if (std::strcmp(ai->ScriptName, "vakt2.2")) continue;
                const OrgProjectStruct* b = BodyOf(ai->pPlayer);
                std::printf("guard body y %.1f ground %.1f detect y %.1f..%.1f x %.1f..%.1f\n", At(ai->pPlayer).y,
                            Ground(At(ai->pPlayer).x, At(ai->pPlayer).z), b->DetectMin.Y, b->DetectMax.Y, b->DetectMin.X, b->DetectMax.X);
            }
        }
        if (tick % 18 == 0 && me) {
            Vec3 p = At(me);
            std::printf("%5d player (%.0f %.0f %.0f) health %d", tick, p.x, p.y, p.z, me->Health);
            for (AIStruct* ai = AIList; ai; ai = ai->Next) {
                if (Dead(ai->pPlayer)) continue;
                Vec3 g = At(ai->pPlayer);
                if (Length(g - p) < 500)
                    std::printf(" | %s (%.0f %.0f) %.0f away health %d act %d", ai->ScriptName, g.x, g.z, Length(g - p),
                                ai->pPlayer->Health, ai->Action);
            }
            std::printf("\n");
        }
        if (Dead(me)) {
            std::printf("%5d the player is dead\n", tick);
            break;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "replay") == 0) {
        std::filesystem::path file = std::filesystem::absolute(argv[2]);
        std::filesystem::path dir = EnterBenchFolder("bench_towerfight");
        if (!rig::WriteDemo(dir.string())) return 1;
        LoadLevel();
        return Replay(file.string().c_str());
    }
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    std::filesystem::path dir = EnterBenchFolder("bench_towerfight");
    if (!rig::WriteDemo(dir.string())) {
        std::fprintf(stderr, "bench_towerfight: mkdemo failed\n");
        return 1;
    }
    LoadLevel();
    if (!Player() || !Guard(kPost) || !Guard(kPatrol)) {
        std::fprintf(stderr, "bench_towerfight: the level has no player or no guards of the tower\n");
        return 1;
    }
    int hits = 0;
    for (int r = 0; r < runs; ++r) hits += InChild([r] { return AimedShot(r); }) > 0.5 ? 1 : 0;
    std::printf("a shot of the machine pistol with the crosshair on a guard at 15 m hits him %d times in %d (%.0f %%)\n",
                hits, runs, 100.0 * hits / runs);
    std::vector<double> kill, burst;
    for (int r = 0; r < runs; ++r) {
        kill.push_back(InChild([r] { return KillTimeInTheOpen(r, false); }));
        burst.push_back(InChild([r] { return KillTimeInTheOpen(r, true); }));
    }
    Figures k = Summary(kill), b = Summary(burst);
    std::printf("a guard kills a player standing in the open at 15 m in %.1f s on average (median %.1f, %.1f to %.1f), %d runs;\n"
                "  from his first hit on him %.1f s on average (median %.1f, %.1f to %.1f)\n",
                k.mean, k.median, k.low, k.high, runs, b.mean, b.median, b.low, b.high);
    for (bool cover : {true, false}) {
        int won = 0;
        double left = 0;
        for (int r = 0; r < runs; ++r) {
            double health = InChild([r, cover] { return Fight(r, cover); });
            if (health > 0.5) ++won, left += health;
        }
        std::printf("fights %s: %d of %d won (%.0f %%), with %.0f health left on average\n",
                    cover ? "from behind the cover" : "in the open", won, runs, 100.0 * won / runs, won ? left / won : 0.0);
    }
    return 0;
}
