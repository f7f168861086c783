#include "datakit/demomission.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "datakit/aiguards.h"
#include "datakit/scriptasm.h"

namespace datakit {

namespace {

// The two crates by the tower, each with one half of the radio set inside.
constexpr float kCrate1X = -60.0f, kCrate1Z = 1270.0f;
constexpr float kCrate2X = -145.0f, kCrate2Z = 1275.0f;
// The guard post in front of the crates, looking north at them and the tower,
// and the ridge behind the tower that the patrol walks.
constexpr float kPostX = -100.0f, kPostZ = 1210.0f;
constexpr float kRidgeZ = 1750.0f;
// How far the tower's guards see and hear at night, and how near they let the
// player come before they fire.
constexpr float kGuardSight = 350.0f;
constexpr float kGuardHearing = 40.0f;
constexpr float kGuardRange = 60.0f;

// A searchable crate: the knife used on it (the use key with the knife in hand)
// finds the part inside, once, and hands it to the player; the second part
// found completes the second objective, and the player says so ("mr02").
std::string CrateScript(int part, int icon) {
    const std::string name = "radio" + std::to_string(part);
    return "var searched part got1 got2\n"
           "func startup\n  num -1\n  num 9\n  num " + std::to_string(kCrateMass) + "\n  call LUMSetProjectVars\n  ret\n"
           "func UseItem player item\n"
           "  ref searched\n  num 0\n  add\n  jz search\n  ret\n"
           "search:\n"
           "  ref searched\n  num 1\n  store\n"
           "  text \"Found radio set \"\n  num " + std::to_string(part) + "\n  call LUMPrintValue\n"
           "  ref part\n  text \"" + name + "\"\n  num 0\n  call LUMGetProject\n"
           "  ref part\n  num " + std::to_string(icon) + "\n  call LUMSetItemTextureNr\n"
           "  ref player\n  ref part\n  call LUMAddItem\n"
           "  ref player\n  text \"radio1\"\n  ref got1\n  call LUMPlayerHasItem\n"
           "  ref player\n  text \"radio2\"\n  ref got2\n  call LUMPlayerHasItem\n"
           "  ref got1\n  ref got2\n  add\n  num 2\n  sub\n  jz both\n  ret\n"
           "both:\n"
           "  num 2\n  num 0\n  call LUMDoneObjective\n"
           "  text \"mr02\"\n  num -1\n  num 0\n  num 1\n  num 1\n  ref got1\n  call LUMPlayDlg\n  ret\n";
}

// A guard of the tower. At night he sees 350 units far, hears no step beyond 40
// (the wind off the lake) and holds his fire until the player is within 60, so
// that he comes at him. The moment he has the player in sight he attacks and
// calls the other guard of the tower (who is given the player as his target,
// fully aware, in attack mode), and the pick-up flag's watch learns that the
// player has been seen, which misses the first objective if the tower is not
// reached yet. The first tick he sees the player on is logged with his number.
std::string TowerGuardScript(int guard) {
    std::string alert;
    for (const char* other : {"vakt2.1", "vakt2.2"})
        alert += std::string("  text \"") + other + "\"\n  num 0\n  num 0\n  call LUMSetAIVars\n"
                 "  text \"" + other + "\"\n  num 1\n  num 1\n  call LUMSetAIVars\n"
                 "  text \"" + other + "\"\n  num 3\n  num 1\n  call LUMSetAIVars\n";
    const std::string n = std::to_string(guard);
    return "var arg seen heard\n"
           "func startup\n"
           "  text \"\"\n  num 6\n  num " + std::to_string(static_cast<int>(kGuardSight)) + "\n  call LUMSetAIVars\n"
           "  text \"\"\n  num 7\n  num " + std::to_string(static_cast<int>(kGuardHearing)) + "\n  call LUMSetAIVars\n"
           "  text \"\"\n  num 8\n  num " + std::to_string(static_cast<int>(kGuardRange)) + "\n  call LUMSetAIVars\n"
           "  ret\n"
           "func seeplayer arg\n" + OnceLine("seen", "seeplayer", guard, "act") +
           "act:\n  num 0\n  call LUMAttack\n" + alert +
           "  num " + n + "\n  text \"exitflag\"\n  num 0\n  text \"spotted\"\n  call LUMCallScript\n"
           "  ret\n"
           "func heardfiring arg\n" + OnceLine("heard", "heardfiring", guard, "hearddone") + "hearddone:\n  ret\n"
           "func patrolend\n  text \"patrolend \"\n  num " + n + "\n  call LUMPrintValue\n  ret\n";
}

// A machine pistol on the ground: the player who walks over it takes it, with
// rounds for it. It fires the machine pistol's row of the weapon table (row 0,
// the knife's, has shots that do not fly).
const char* kPistolScript = R"(
func startup
  num -1
  num 8
  num 1
  call LUMSetProjectVars
  num -1
  num 17
  num 4
  call LUMSetProjectVars
  ret
func HitItem body kind nr
  ref kind
  num 0
  add
  jz take
  ret
take:
  ref nr
  num -1
  call LUMAddItem
  ref nr
  num 1
  num 120
  call LUMChangePlayer
  ret
)";

// Grenades on the ground: the player who walks over them takes them, three
// throws (the shells they count on). They have the grenade's row of the weapon
// table, in hand as in flight (the script of the grenade in flight sets it
// there): the ammunition gauge counts its shells while one is in hand.
const char* kGrenadeScript = R"(
func startup
  num -1
  num 8
  num 1
  call LUMSetProjectVars
  num -1
  num 17
  num 5
  call LUMSetProjectVars
  ret
func HitItem body kind nr
  ref kind
  num 0
  add
  jz take
  ret
take:
  ref nr
  num -1
  call LUMAddItem
  ref nr
  num 5
  num 3
  call LUMChangePlayer
  text "Took grenades "
  num 3
  call LUMPrintValue
  ret
)";

// A stretch of frames that hold the same controls. On foot Speed runs forward
// (7) or back (-8), Yaw steps aside (+7 left, that is west, -7 right); the
// player keeps looking north. Flags: 1 fire (the knife in hand: use it), the
// weapon keys in bits 3 to 6 (2 the knife, 6 the machine pistol).
struct Hold {
    int ticks, speed, yaw;
    uint8_t flags;
};

constexpr uint8_t kFire = 1;
constexpr uint8_t kKnife = 2 << 3;
constexpr uint8_t kPistol = 6 << 3;

std::vector<InputFrame> Frames(const std::vector<Hold>& holds) {
    std::vector<InputFrame> frames;
    for (const Hold& h : holds) {
        InputFrame f;
        f.PlayersAction[0].Speed = h.speed;
        f.PlayersAction[0].Yaw = h.yaw;
        f.PlayersAction[0].Flags = h.flags;
        frames.insert(frames.end(), static_cast<size_t>(h.ticks), f);
    }
    return frames;
}

}  // namespace

std::vector<ObjEntry> MissionObjects(uint16_t crateTexture) {
    return {MakeBox("rcrate", 16.0f, 16.0f, 16.0f, 200, 220, 255, crateTexture),
            MakeBox("radio1", 2.0f, 1.5f, 3.0f, 60, 60, 70), MakeBox("radio2", 1.5f, 1.5f, 1.5f, 170, 150, 40)};
}

std::vector<WorldEntry> MissionWorld(HeightFn height) {
    auto on = [height](const char* name, float x, float z, float halfHeight, float angle = 0.0f) {
        return Facing(name, {x, height(x, z) - halfHeight, z}, angle);
    };
    return {
        on("tower", kTowerX, kTowerZ, 160.0f),
        on("rcrate_1", kCrate1X, kCrate1Z, 16.0f, 0.3f),
        on("rcrate_2", kCrate2X, kCrate2Z, 16.0f, -0.2f),
        on("lit_30", -100.0f, 1270.0f, 90.0f),
        on("kpist", 320.0f, -200.0f, 1.0f, 0.4f),
        on("exitflag_1", kPickUpX, kPickUpZ, 30.0f),
        on("sandbags_2", kTowerCoverX, kTowerCoverZ, 20.0f),
    };
}

std::vector<AIFileRecord> MissionGuards(HeightFn height) {
    auto at = [height](float x, float z) { return ObjVertex{x, height(x, z) - 15.0f, z}; };
    return GuardRecords("vakt2", {at(-220.0f, kRidgeZ), at(20.0f, kRidgeZ)}, at(kPostX, kPostZ),
                        at(kPostX, kPostZ + 20.0f));
}

std::string MissionMainScript() {
    return R"(
func startup
  text "skymoon"
  num 1
  call LUMSetPlanet
  num 0.3
  num -0.25
  num 1
  call LUMLightDirection
  text "land"
  text "sky"
  num 0
  num 1500
  call LUMSetLandscape
  ret
func PrepareWorld
  num 0.35
  num 0.35
  num 0.4
  call LUMLightMin
  num 0
  num -0.35
  num 0
  num 1.5
  call LUMSetViewMode
  ret
)";
}

namespace {

// The pick-up point's flag keeps watch over the objectives, four times a second,
// measuring from the player's body (the camera, project 0, follows it only as
// the pictures are drawn, so that a distance from it depends on the machine's
// pace): the tower reached unseen (the first; its centre stands high, so 260 is a few
// steps from its foot): a guard of the tower who sees the player before he gets
// there tells the flag ("spotted", with the guard's number), and the objective is
// missed for good; then the player at the flag with both halves of the radio set
// (the third): the mission is won, with or without the first. The flag itself
// stands still. The radio says so as the first is met ("mo03"), and the first
// guard to see the player calls out ("mg01").
const char* kPickUpScript = R"(
var tower d got1 got2 reached seen who said shouted me
func startup
  num -1
  num 1
  num 0
  call LUMSetProjectVars
  num -1
  num 2
  num 0
  call LUMSetProjectVars
  text ""
  num 0
  text "watch"
  num 0.5
  call LUMCallScript
  ret
func watch
  num 0
  ref me
  call LUMGetPlayerInx
  ref reached
  num 0
  add
  jz tower
  jmp pickup
tower:
  text "tower"
  num -1
  ref tower
  call LUMGetProjectNr
  ref me
  ref tower
  ref d
  call LUMGetDistance
  ref d
  num 260
  sub
  isneg
  jz pickup
  ref reached
  num 1
  store
  ref seen
  num 0
  add
  jz unseen
  text "The tower reached, but seen on the way: missed objective "
  num 1
  call LUMPrintValue
  jmp pickup
unseen:
  num 1
  num 0
  call LUMDoneObjective
  text "mo03"
  num -1
  num 0
  num 1
  num 1
  ref said
  call LUMPlayDlg
pickup:
  num -1
  ref me
  ref d
  call LUMGetDistance
  ref d
  num 60
  sub
  isneg
  jz later
  num 0
  text "radio1"
  ref got1
  call LUMPlayerHasItem
  num 0
  text "radio2"
  ref got2
  call LUMPlayerHasItem
  ref got1
  ref got2
  add
  num 2
  sub
  jz won
later:
  text ""
  num 0
  text "watch"
  num 0.25
  call LUMCallScript
  ret
won:
  num 3
  num 0
  call LUMDoneObjective
  num 1
  call LUMEndGame
  ret
func spotted who
  ref shouted
  num 0
  add
  jz shout
  jmp heed
shout:
  ref shouted
  num 1
  store
  text "mg01"
  num -1
  num 0
  num 1
  num 1
  ref said
  call LUMPlayDlg
heed:
  ref reached
  ref seen
  add
  jz first
  ret
first:
  ref seen
  num 1
  store
  text "Seen before the tower by guard "
  ref who
  call LUMPrintValue
  ret
)";

}  // namespace

bool WriteMissionScripts(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/LEVEL1", ec);
    const std::string level = dir + "/LEVEL1/";
    return WriteScriptSource(level + "rcrate.1", CrateScript(1, kRadioIcon1)) &&
           WriteScriptSource(level + "rcrate.2", CrateScript(2, kRadioIcon2)) &&
           WriteScriptSource(level + "kpist.scr", kPistolScript) &&
           WriteScriptSource(level + "grenade.scr", kGrenadeScript) &&
           WriteScriptSource(level + "exitflag.scr", kPickUpScript) &&
           WriteScriptSource(level + "vakt2.1", TowerGuardScript(3)) &&
           WriteScriptSource(level + "vakt2.2", TowerGuardScript(4));
}

// The way to the tower: ahead and west past the gate, over the machine pistol,
// north up the east shore, then west below the post in front of the crates,
// behind the guard's back and out of the patrol's sight: the tower is reached
// unseen.
const std::vector<Hold> kToThePost = {
    {36 * 4, 0, 0, 0},   // the level settles (and the display fades in)
    {36, 7, 7, 0},       // ahead and west, past the gate, over the machine pistol
    {391, 7, 0, 0},      // north up the east shore
    {4, 0, 0, kPistol},  // the machine pistol in hand
    {228, 0, 7, 0},      // west, below the post
};

std::vector<InputFrame> WinningRun() {
    std::vector<Hold> run = kToThePost;
    const std::vector<Hold> rest = {
        {24, 7, 0, 0},       // close up behind the guard (the shot goes low: a few steps off)
        {150, 0, 0, kFire},  // and shoot him down: he hears it, turns and calls the patrol
        {20, 0, 0, 0},
        {22, 0, -7, 0},      // east, and up to the first crate
        {17, 7, 0, 0},
        {10, 0, 0, 0},
        {4, 0, 0, kKnife},   // the knife in hand, used on the crate
        {30, 0, 0, 0},
        {10, 0, 0, kFire},
        {30, 0, 0, 0},
        {45, 0, 7, 0},       // west to the second crate
        {10, 0, 0, 0},
        {10, 0, 0, kFire},
        {30, 0, 0, 0},
        {4, 0, 0, kPistol},  // the machine pistol again: the patrol is coming down
        {10, 0, 7, 0},       // from the ridge, round the crates
        {80, 0, 0, kFire},   // a burst to keep him back
        {8, -8, 0, 0},       // a step back, and west along the shore to the pick-up point,
        {243, 0, 7, 0},      // ahead of the patrol
        {36 * 600, 0, 0, 0},  // the end screens
    };
    run.insert(run.end(), rest.begin(), rest.end());
    return Frames(run);
}

namespace {

// The mouse's travel as the lobby codes it into a frame: the byte whose look
// pixels (the byte x 0.787, cut to a whole number) are the travel, at most 29
// pixels a frame.
int8_t LookByte(int pixels) {
    pixels = std::clamp(pixels, -29, 29);
    int sign = pixels < 0 ? -1 : 1;
    for (int m = 0; m <= 38; ++m)
        if (static_cast<int>(static_cast<float>(sign * m) * 0.007874016f * 100.0f) == pixels)
            return static_cast<int8_t>(sign * m);
    return 0;
}

// The classic generator, for the hand's own draws.
struct HandDraws {
    uint32_t state;
    int Below(int n) {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7fff) % n;
    }
};

}  // namespace

std::vector<InputFrame> LiveLikeRun() {
    std::vector<Hold> plan = kToThePost;
    const std::vector<Hold> rest = {
        {24, 7, 0, 0},       // close up behind the guard
        {150, 0, 0, kFire},  // shoot him down
        {20, 0, 0, 0},
        {22, 0, -7, 0},      // east, and up to the first crate
        {17, 7, 0, 0},
        {10, 0, 0, 0},
        {4, 0, 0, kKnife},   // the knife, used on the crate
        {30, 0, 0, 0},
        {10, 0, 0, kFire},
        {30, 0, 0, 0},
        {45, 0, 7, 0},       // west to the second crate
        {10, 0, 0, 0},
        {10, 0, 0, kFire},
        {30, 0, 0, 0},
        {4, 0, 0, kPistol},  // the machine pistol: the patrol is coming down
        {10, 0, 7, 0},
        {80, 0, 0, kFire},   // a burst to keep him back
        {8, -8, 0, 0},       // a step back, and west to the pick-up point
        {243, 0, 7, 0},
        {36 * 600, 0, 0, 0},
    };
    plan.insert(plan.end(), rest.begin(), rest.end());
    HandDraws draws{1};
    std::vector<InputFrame> frames;
    // The mouse rests under the hand: it drifts a pixel or two a frame, and
    // now and then the hand moves it a little further and back.
    int drift = 0;
    auto frame = [&](const Hold& h) {
        InputFrame f;
        f.PlayersAction[0].Speed = h.speed;
        f.PlayersAction[0].Yaw = h.yaw;
        f.PlayersAction[0].Flags = h.flags;
        if (draws.Below(40) == 0) drift = draws.Below(41) - 20;
        int dx = drift / 4 + draws.Below(5) - 2;
        drift -= drift / 4;
        f.PlayersAction[0].Roll = LookByte(-dx);
        f.PlayersAction[0].Pitch = LookByte(draws.Below(3) - 1);
        frames.push_back(f);
    };
    const Hold idle{1, 0, 0, 0};
    for (size_t k = 0; k < plan.size(); ++k) {
        const Hold& h = plan[k];
        // A person lets one key go a moment before he presses the next.
        bool change = k > 0 && (plan[k - 1].speed != h.speed || plan[k - 1].yaw != h.yaw) &&
                      (plan[k - 1].speed || plan[k - 1].yaw);
        if (change)
            for (int t = 3 + draws.Below(2); t > 0; --t) frame(idle);
        // The trigger is held in bursts of one to two seconds, let go for a few frames between.
        if (h.flags == kFire && h.ticks > 40) {
            for (int left = h.ticks; left > 0;) {
                int burst = std::min(left, 36 + draws.Below(36));
                for (int t = 0; t < burst; ++t) frame(h);
                left -= burst;
                if (left > 0)
                    for (int t = 3 + draws.Below(3); t > 0; --t) frame(idle);
            }
            continue;
        }
        for (int t = 0; t < h.ticks; ++t) frame(h);
    }
    return frames;
}

std::vector<InputFrame> DyingRun() {
    return Frames({
        {36 * 4, 0, 0, 0},    // the level settles
        {36, 7, 7, 0},        // ahead and west, past the gate
        {566, 7, 0, 0},       // north up the east shore and on up to the ridge
        {122, 0, 7, 0},       // west along the ridge, towards the patrol
        {500, 0, 0, 0},       // waiting there until it comes back his way and sees him
        {100, -8, 0, 0},      // back down to the tower: too late for the first objective
        {36 * 600, 0, 0, 0},  // and he stands there, not firing a shot, until shot down
    });
}

}  // namespace datakit
