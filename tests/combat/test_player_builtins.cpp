/*
 * Runs the script built-ins for players, vehicles, teams, scores and items as a script would:
 * arguments go onto the script stack, the built-in runs for an optional calling instance, and
 * results come back through variable memory. A small block of variables allocated before each test
 * holds those results and is refilled before each call, so an untouched value shows that nothing
 * was written. One test runs a compiled script through the same built-ins, and the last expects
 * the process to exit. Players and vehicles are numbered in the order they are created, which is
 * why most calls name player 0.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "game/Misc/World.h"
#include "game/Network/Respawn.h"
#include "game/Script/ScrLum.h"
#include "game/Script/ScrLumPlayer.h"
#include "game/Script/Screxec.h"
#include "game/Script/Scrmem.h"
#include "combat/combat_fixture.h"
#include "datakit/world.h"
#include "Script/script_fixture.h"

namespace combattest {
namespace {

// A result argument: variable n of the test's block.
struct Res {
    int n;
};
using Arg = std::variant<float, const char*, Res>;

class PlayerBuiltins : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        first = AllocateVariableMem(4);
        // Call pushes first + n and R reads VarMemory[first + n]. The two name the same variable
        // only while VarStart adds nothing.
        VarStart = 0;
        // The flag counts are globals and would otherwise carry over from an earlier test.
        nFlagsTeam1 = nFlagsTeam2 = 0;
    }
    void TearDown() override {
        // One test loads a world file, so the world's objects are released before the base fixture
        // takes down what lies beneath them.
        FreeWorldObjects();
        CombatTest::TearDown();
    }
    // Result variables start at 7 (a value no call below writes by chance).
    float& R(int n) { return VarMemory[first + n]; }
    // Pushes the arguments in the script's order, then runs the built-in.
    void Call(LUMFunctionType f, std::vector<Arg> args, ScriptInstanceStruct* in = nullptr) {
        // All four are refilled, so a result left by an earlier call cannot pass for one written
        // by this call.
        for (int i = 0; i < 4; ++i) R(i) = 7.0f;
        for (Arg& a : args) {
            // Each kind has its own tag and size: a number is pushed as its 4 bytes, a string by
            // its pointer with size 0, and a result as a 2-byte variable index.
            if (float* v = std::get_if<float>(&a)) PushStack(STACK_NUMBER, 4, v);
            else if (const char** t = std::get_if<const char*>(&a)) PushStack(STACK_STRING, 0, *t);
            else {
                uint16_t var = static_cast<uint16_t>(first + std::get<Res>(a).n);
                PushStack(STACK_IDENTIFIER, 2, &var);
            }
        }
        f(in);
    }
    // An instance whose project is the given one (the caller of a built-in).
    ScriptInstanceStruct* As(OrgProjectStruct* p) {
        // A deque leaves its elements in place when it grows at the end, so instances handed out
        // earlier stay valid. A vector could move them.
        callers.emplace_back();
        callers.back().pProject = p;
        return &callers.back();
    }
    static float F(int v) { return static_cast<float>(v); }
    static int BodyInx(const OrgPlayerStruct* p) { return p->pProjects[0]; }

    int first = 0;
    std::deque<ScriptInstanceStruct> callers;
};

TEST_F(PlayerBuiltins, ChangePlayerAddsSetsAndCapsBySelectorWithin16Bits) {
    struct Case {
        // Selectors 1, 4 and 5 add to bullets, gas and shells, and 2 sets the armour. Selectors 8,
        // 9 and 10 only lower bullets, shells and gas to a cap: 50 cuts 80 bullets to 50, while 90
        // leaves 80. Selectors 6, 7 and 11 change nothing.
        int selector;
        // Fractions are cut towards zero, so 2.9 adds 2 and -2.9 takes 2. Results are held to 16
        // bits: 80 + 32760 = 32840 becomes 32767. Within that range they may go negative, as 10
        // shells less 20 gives -10.
        float value;
        int16_t bullets, gas, shells, armor;
    };
    // Before every case: 80 bullets, 20 gas, 10 shells, 40 armour.
    const Case cases[] = {
        {8, 50.0f, 50, 20, 10, 40},    {8, 90.0f, 80, 20, 10, 40},   {9, 5.0f, 80, 20, 5, 40},
        {10, 25.0f, 80, 20, 10, 40},   {10, 3.9f, 80, 3, 10, 40},    {1, 2.9f, 82, 20, 10, 40},
        {1, -2.9f, 78, 20, 10, 40},    {4, 1.5f, 80, 21, 10, 40},    {5, -20.0f, 80, 20, -10, 40},
        {2, 70.6f, 80, 20, 10, 70},    {6, 50.0f, 80, 20, 10, 40},   {7, 50.0f, 80, 20, 10, 40},
        {11, 50.0f, 80, 20, 10, 40},   {1, 32760.0f, 32767, 20, 10, 40},
        {1, -1e30f, -32768, 20, 10, 40}, {2, 1e9f, 80, 20, 10, 32767}, {2, -70000.0f, 80, 20, 10, -32768},
    };
    OrgPlayerStruct* p = Red(300, kGround - 20, 0);
    for (const Case& c : cases) {
        // Reset for every case, so each row stands alone.
        p->Bullets = 80, p->Gas = 20, p->Shells = 10, p->Armor = 40;
        Call(LUMChangePlayer, {0.0f, F(c.selector), c.value});
        EXPECT_EQ(p->Bullets, c.bullets) << "selector " << c.selector << " value " << c.value;
        EXPECT_EQ(p->Gas, c.gas) << "selector " << c.selector << " value " << c.value;
        EXPECT_EQ(p->Shells, c.shells) << "selector " << c.selector << " value " << c.value;
        EXPECT_EQ(p->Armor, c.armor) << "selector " << c.selector << " value " << c.value;
    }
    Call(LUMChangePlayer, {0.0f, 3.0f, 0.25f});
    EXPECT_FLOAT_EQ(p->ArmorAbsorbs, 0.25f);
    p->Health = 50;
    Call(LUMChangePlayer, {0.0f, 0.0f, 20.9f});
    EXPECT_EQ(p->Health, 70) << "selector 0 heals by the truncated value";

    p->Health = 64, p->Bullets = 12, p->Armor = 30, p->ArmorAbsorbs = 0.5f, p->Gas = 4, p->Shells = 2;
    // Indexed by selector: health, bullets, armour, absorption, gas, shells.
    const float want[] = {64, 12, 30, 0.5f, 4, 2};
    for (int s = 0; s <= 5; ++s) {
        Call(LUMReadPlayer, {0.0f, F(s), Res{0}});
        EXPECT_FLOAT_EQ(R(0), want[s]) << "selector " << s;
    }
    Call(LUMReadPlayer, {0.0f, 6.0f, Res{0}});
    EXPECT_EQ(R(0), 7.0f) << "an unknown selector leaves the result";
}

TEST_F(PlayerBuiltins, VehicleStatsStayInsideArmourAndFuel) {
    OrgPlayerStruct* boat = Vehicle(21, 0, 0, 0);
    OrgProjectStruct* body = Pro[BodyInx(boat)];
    // The vehicle built-ins take the project number of the body, not a player or vehicle number.
    float b = F(body->ProInx);
    boat->OrgArmor = 400, boat->Armor = 100;
    // 100 + 1000 would pass the original 400, so the repair stops there.
    Call(LUMSetVehicleStat, {b, 2.0f, 1000.0f});
    EXPECT_EQ(boat->Armor, 400) << "repaired to exactly its original armour";
    boat->Armor = 200;
    // Armour is written in points but read as a share of the original: 200 / 400 = 0.5.
    Call(LUMReadVehicleStat, {b, 2.0f, Res{0}});
    EXPECT_FLOAT_EQ(R(0), 0.5f);
    boat->Fuel = 0.8f;
    // 0.8 + 0.5 would be 1.3; fuel is held at 1.
    Call(LUMSetVehicleStat, {b, 6.0f, 0.5f});
    EXPECT_FLOAT_EQ(boat->Fuel, 1.0f);
    Call(LUMReadVehicleStat, {b, 6.0f, Res{0}});
    EXPECT_FLOAT_EQ(R(0), 1.0f);
    // Selector 3 can be set, as done further down, but has no reading.
    Call(LUMReadVehicleStat, {b, 3.0f, Res{0}});
    EXPECT_EQ(R(0), 7.0f) << "an unknown selector leaves the result";
    // Selector 7 sets the original armour and the current armour together.
    Call(LUMSetVehicleStat, {b, 7.0f, 250.0f});
    EXPECT_EQ(boat->OrgArmor, 250);
    EXPECT_EQ(boat->Armor, 250);
    boat->Bullets = 32000, boat->Shells = 3, boat->Gas = 1;
    // 32000 + 1000 stops at 32767 and 3 + 2.7 gives 5, as the fraction is cut first. The huge
    // negative value ends at -32768.
    Call(LUMSetVehicleStat, {b, 1.0f, 1000.0f});
    Call(LUMSetVehicleStat, {b, 5.0f, 2.7f});
    Call(LUMSetVehicleStat, {b, 4.0f, -1e20f});
    EXPECT_EQ(boat->Bullets, 32767);
    EXPECT_EQ(boat->Shells, 5);
    EXPECT_EQ(boat->Gas, -32768);
    boat->Armor = -32000;
    // The sum is -37000, which would wrap to 28536 in 16 bits and turn a wreck into a strong
    // vehicle.
    Call(LUMSetVehicleStat, {b, 2.0f, -5000.0f});
    EXPECT_EQ(boat->Armor, -32768) << "no wrap to a positive armour";
    Call(LUMSetVehicleStat, {b, 3.0f, 0.75f});
    EXPECT_FLOAT_EQ(boat->ArmorAbsorbs, 0.75f);

    // Reading divides in float; no original armour gives 0.
    boat->OrgArmor = 3, boat->Armor = 2;
    // 2 and 3 are chosen because an integer division would give 0.
    Call(LUMReadVehicleStat, {b, 2.0f, Res{0}});
    EXPECT_FLOAT_EQ(R(0), 2.0f / 3.0f);
    boat->OrgArmor = 0;
    // Dividing by an original armour of 0 must be avoided; the reading is then 0.
    Call(LUMReadVehicleStat, {b, 2.0f, Res{0}});
    EXPECT_EQ(R(0), 0.0f);
    // A project that is no vehicle's body reads 0; setting it does nothing.
    OrgProjectStruct* crate = Loose("crate", 300, kGround - 20, 0);
    Call(LUMReadVehicleStat, {F(crate->ProInx), 6.0f, Res{0}});
    EXPECT_EQ(R(0), 0.0f);
    Call(LUMSetVehicleStat, {F(crate->ProInx), 6.0f, 1.0f});
    // The caller's own project stands for -1.
    boat->Fuel = 0.25f;
    Call(LUMReadVehicleStat, {-1.0f, 6.0f, Res{0}}, As(body));
    EXPECT_FLOAT_EQ(R(0), 0.25f);
}

TEST_F(PlayerBuiltins, ARiderOwnsItsVehicleAndTheScriptSeesTheBoat) {
    OrgPlayerStruct* red = Red(300, kGround - 20, 0);
    OrgPlayerStruct* boat = Vehicle(21, 310, kGround - 20, 0);
    int boatBody = BodyInx(boat);
    Call(LUMPlayerHasVehicle, {0.0f, Res{0}});
    EXPECT_EQ(R(0), -1.0f) << "on foot";
    Call(LUMGetPlayerNr, {F(boatBody), Res{0}});
    EXPECT_EQ(R(0), -1.0f) << "an empty boat is nobody's";
    Call(LUMGetPlayerNr, {-1.0f, Res{0}}, As(Pro[BodyInx(red)]));
    EXPECT_EQ(R(0), 0.0f);

    // The second argument is the vehicle's number in its own list, here the only boat, and not its
    // project number.
    Call(LUMChangeVehicle, {0.0f, 0.0f});
    ASSERT_EQ(Pro[BodyInx(red)]->Mother, Pro[boatBody]) << "the player sits in the boat";
    Call(LUMPlayerHasVehicle, {0.0f, Res{0}});
    // The result is the data index of the boat's body, so a script can tell the kind of vehicle
    // but not which one it is.
    EXPECT_EQ(R(0), F(Pro[boatBody]->DataIndex));
    Call(LUMGetPlayerNr, {F(boatBody), Res{0}});
    EXPECT_EQ(R(0), 0.0f) << "the rider owns the boat's projects";

    Call(LUMProIsVehicle, {F(boatBody), Res{0}});
    EXPECT_EQ(R(0), 1.0f);
    Call(LUMProIsVehicle, {F(BodyInx(red)), Res{0}});
    EXPECT_EQ(R(0), 0.0f);
    Call(LUMSetPartOfPower, {F(boatBody), 0.75f});
    EXPECT_FLOAT_EQ(boat->WantedPartOfPower, 0.75f);
    // The result goes to variable 1, which also checks that the pushed index is respected.
    Call(LUMGetPartOfPower, {F(boatBody), Res{1}});
    EXPECT_FLOAT_EQ(R(1), 0.75f);
}

TEST_F(PlayerBuiltins, TeamsScoresAndTheCallersActor) {
    OrgPlayerStruct* red = Red(300, kGround - 20, 0);
    OrgPlayerStruct* boat = Vehicle(21, 310, kGround - 20, 0);
    ScriptInstanceStruct* asRed = As(Pro[BodyInx(red)]);
    Call(LUMSetTeam, {6.0f}, asRed);
    EXPECT_EQ(red->Team, 6);
    boat->Team = 2;
    // Teams 6 and 2 are mates while 6 and 1 are not, so mates need not share a team number.
    Call(LUMTeamMate, {F(BodyInx(boat)), Res{0}}, asRed);
    EXPECT_EQ(R(0), 1.0f);
    boat->Team = 1;
    Call(LUMTeamMate, {F(BodyInx(boat)), Res{0}}, asRed);
    EXPECT_EQ(R(0), 0.0f);

    red->Health = 0;
    Call(LUMIsDead, {Res{0}}, asRed);
    EXPECT_EQ(R(0), 1.0f);
    Call(LUMGetArmor, {Res{0}}, asRed);
    EXPECT_EQ(R(0), 0.0f);
    boat->Armor = 321;
    Call(LUMGetArmor, {Res{0}}, As(Pro[BodyInx(boat)]));
    EXPECT_EQ(R(0), 321.0f) << "a vehicle's armour, not its health";
    OrgProjectStruct* crate = Loose("crate", 300, kGround - 20, 0);
    // A crate has no player behind it; both questions are answered with 0 instead of stopping the
    // game.
    Call(LUMIsDead, {Res{0}}, As(crate));
    EXPECT_EQ(R(0), 0.0f);
    Call(LUMGetArmor, {Res{0}}, As(crate));
    EXPECT_EQ(R(0), 0.0f);
    // The crate takes over the caller's player, here red.
    Call(LUMSetSamePlayer, {F(crate->ProInx)}, asRed);
    EXPECT_EQ(crate->Player, red);
    Call(LUMGetPlayerPro, {Res{0}}, asRed);
    EXPECT_EQ(R(0), F(BodyInx(red)));
    Call(LUMGetPlayerInx, {0.0f, Res{0}});
    EXPECT_EQ(R(0), F(BodyInx(red)));
    // -1 again stands for the caller's own project, which leads to the boat's player.
    Call(LUMSetPlayerFlags, {-1.0f, 1.0f, 0.0f}, As(Pro[BodyInx(boat)]));
    EXPECT_TRUE(boat->Flags & PLAYER_KILLEDHOOK);
    red->Color = 3;
    Call(LUMIsTeamA, {0.0f, Res{0}});
    EXPECT_EQ(R(0), 1.0f);

    // Flags go to team 1 for who 0 and to team 2 for every other who.
    Call(LUMSetScore, {2.0f, 0.0f, 3.9f});
    Call(LUMSetScore, {1.0f, 0.0f, 1.0f});
    Call(LUMSetScore, {0.0f, 0.0f, 2.0f});
    Call(LUMSetScore, {0.0f, 5.0f, 2.0f});
    // The calls add up: 3.9 is cut to 3, and 3 + 1 gives 4.
    EXPECT_EQ(nFlagsTeam2, 4);
    // Only the first call for team 1 counts; the one with 5 as its middle argument adds nothing.
    EXPECT_EQ(nFlagsTeam1, 2);
    // Any value other than 0 is meant to switch the mode on: 2 is stored as 1.
    Call(LUMSetRespawnMode, {2.0f});
    EXPECT_EQ(RespawnPlayersOn, 1);
    Call(LUMSetRespawnMode, {0.0f});
    EXPECT_EQ(RespawnPlayersOn, 0);
}

TEST_F(PlayerBuiltins, NumbersNamingNoLiveEntryAreLoggedAndIgnored) {
    OrgPlayerStruct* red = Red(300, kGround - 20, 0);
    red->Bullets = 10;
    // Fetching slot 2 raises the player count to 3 and leaves slot 1 null. With slot 2 freed as
    // well, there are two empty slots below the count, so a range check alone is not enough to
    // catch them.
    FetchNextpPlayers(2);  // slot 1 stays empty
    std::free(pPlayers[2]);  // and slot 2 is emptied again
    pPlayers[2] = nullptr;
    OrgProjectStruct* crate = Loose("crate", 300, kGround - 20, 0);
    // A number that was valid a moment ago: in range, but its project is no longer in use.
    int freed = Loose("crate", 300, kGround - 20, 0)->ProInx;
    FreeProject(Pro[freed]);
    struct Case {
        LUMFunctionType f;
        std::vector<Arg> args;
        const char* logged;
    };
    // The calls run without a calling instance, so -1 has no project to stand for and is refused
    // like any other bad number.
    const Case cases[] = {
        {LUMReadPlayer, {-1.0f, 1.0f, Res{0}}, "LUMReadPlayer(): player -1 is not in use"},
        {LUMReadPlayer, {F(nPlayers), 1.0f, Res{0}}, "LUMReadPlayer(): player 3 is not in use"},
        {LUMReadPlayer, {1.0f, 1.0f, Res{0}}, "LUMReadPlayer(): player 1 is not in use"},
        {LUMChangePlayer, {1.0f, 1.0f, 5.0f}, "LUMChangePlayer(): player 1 is not in use"},
        {LUMGetPlayerInx, {2.0f, Res{0}}, "LUMGetPlayerInx(): player 2 is not in use"},
        {LUMPlayerHasVehicle, {-1.0f, Res{0}}, "LUMPlayerHasVehicle(): player -1 is not in use"},
        {LUMIsTeamA, {9.0f, Res{0}}, "LUMIsTeamA(): player 9 is not in use"},
        {LUMEnableVehicle, {F(nNotUsedPlayers), 0.0f}, "LUMEnableVehicle(): vehicle 0 is not in use"},
        {LUMChangeVehicle, {0.0f, 4.0f}, "LUMChangeVehicle(): vehicle 4 is not in use"},
        {LUMReadVehicleStat, {F(PMax), 6.0f, Res{0}}, "LUMReadVehicleStat(): project"},
        {LUMGetPlayerNr, {F(freed), Res{0}}, "LUMGetPlayerNr(): project"},
        {LUMGetPartOfPower, {-1.0f, Res{0}}, "LUMGetPartOfPower(): project -1 is not in use"},
        {LUMAddItem, {0.0f, F(freed)}, "LUMAddItem(): project"},
        {LUMRemoveItem, {4.0f, 1.0f, Res{0}}, "LUMRemoveItem(): player 4 is not in use"},
        {LUMAddItem, {-1.0f, F(crate->ProInx)}, "LUMAddItem(): the caller belongs to no player"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        std::vector<Arg> args = c.args;
        // LUMEnableVehicle takes one argument, so the trailing 0 is removed before the push.
        if (c.f == LUMEnableVehicle) args.pop_back();
        Call(c.f, args);
        std::string text = log.Take();
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        // The refused call must not write a result either, so the fill value has to survive.
        EXPECT_EQ(R(0), 7.0f) << c.logged;
    }
    EXPECT_EQ(red->Bullets, 10);
    // The has-item built-ins answer 0 for a caller that is no human player.
    Call(LUMPlayerHasItem, {-1.0f, "grenade", Res{0}}, As(crate));
    EXPECT_EQ(R(0), 0.0f);
}

TEST_F(PlayerBuiltins, DroppedItemsByNameExtension) {
    struct Case {
        const char* object;
        const char* item;  // NULL: nothing
    };
    // Three letters after the separator decide the item, in either case, and what follows them is
    // ignored: GRAfix counts as gra. Two letters or an unknown code drop nothing.
    const Case cases[] = {
        {"crate_GRAfix", "grenade"}, {"crate_gra", "grenade"}, {"crate_Bua2", "amopack"},
        {"crate_bap", "hpacksml"},  {"crate_MEP", "hpacklg"}, {"crate_gaa", "tube"},
        {"crate_bpv", "jacket1"},   {"crate_vodka", "bottle"}, {"crate_xyz", nullptr},
        {"crate_gr", nullptr},
    };
    std::vector<datakit::WorldEntry> world;
    float z = 0;
    // Each crate stands 10 units further along z, so they do not share one spot.
    for (const Case& c : cases) world.push_back(datakit::Facing(c.object, {300, kGround - 5, z += 10}));
    std::string path = CombatFolder() + "/LEVEL1/World.DAT";
    ASSERT_TRUE(datakit::WriteWorldFile(path, world));
    LoadWorld("LEVEL1\\World.DAT");
    // The file is removed once loaded, so other tests do not come across it.
    std::filesystem::remove(path);
    const char* items[] = {"grenade", "amopack", "hpacksml", "hpacklg", "tube", "jacket1", "bottle"};
    for (const Case& c : cases) {
        std::string name = c.object;
        // Position 5 is the character after "crate". The world entry is written with an underscore
        // there, but the loaded project is found under a name with a dot.
        name[5] = '.';
        int k = FindProjectIndex(name.c_str());
        ASSERT_GE(k, 0) << name;
        std::vector<int> before;
        // Items dropped by earlier crates stay in the world, so the counts are taken anew for each
        // one.
        for (const char* item : items) before.push_back(Count(item));
        Call(LUMDropItem, {}, As(Pro[k]));
        for (size_t i = 0; i < std::size(items); ++i) {
            // Every item kind is checked, so a wrong item beside the right one fails too.
            bool dropped = c.item && std::string(c.item) == items[i];
            EXPECT_EQ(Count(items[i]), before[i] + (dropped ? 1 : 0)) << c.object << ": " << items[i];
        }
    }
}

TEST_F(PlayerBuiltins, RandomItemsDrawOnceOrThreeTimesFromTheSharedList) {
    struct Case {
        // The first draw decides whether there is an item at all: 19 ends it after one draw, while
        // 0 and 8 lead on to two more that select the item.
        uint16_t draws[3];
        const char* item;
        int used;
    };
    const Case cases[] = {
        {{19, 0, 0}, nullptr, 1},     {{0, 5, 1}, "hpacksml", 3}, {{8, 15, 2}, "hpacklg", 3},
        {{0, 6, 7}, "grenade", 3},    {{0, 9, 4}, "amopack", 3},
    };
    OrgProjectStruct* crate = Loose("crate", 300, kGround - 20, 0);
    uint16_t saved[3];
    // The list and its position are shared with the rest of the game, so the entries overwritten
    // here are put back at the end. The loop uses only EXPECT checks, which do not leave the test
    // before that.
    std::copy(RandomList, RandomList + 3, saved);
    uint16_t savedPos = CurRandom;
    for (const Case& c : cases) {
        std::copy(c.draws, c.draws + 3, RandomList);
        // Winding the position back makes the planted numbers the next ones drawn; afterwards it
        // equals the number of draws used.
        CurRandom = 0;
        int before = c.item ? Count(c.item) : 0;
        Call(LUMRandomItem, {}, As(crate));
        EXPECT_EQ(CurRandom, c.used) << c.draws[0] << " " << c.draws[1] << " " << c.draws[2];
        if (c.item) {
            EXPECT_EQ(Count(c.item), before + 1) << c.item;
        }
    }
    std::copy(saved, saved + 3, RandomList);
    CurRandom = savedPos;
}

TEST_F(PlayerBuiltins, ANewVehicleGivesItsNumberAndItsInstance) {
    // Takes vehicle number 0, so the new one must report 1 and not a default.
    Vehicle(21, 0, 0, 0);
    Call(LUMNewVehicle, {Res{0}, Res{1}, 21.0f, 320.0f, kGround - 20, 40.0f, 1.0f, 0.0f, 0.0f});
    ASSERT_EQ(nNotUsedPlayers, 2);
    EXPECT_EQ(R(0), 1.0f);
    EXPECT_EQ(R(1), -1.0f) << "a body without a script";
    OrgProjectStruct* body = Pro[BodyInx(pNotUsedPlayers[1])];
    // The last three arguments are the facing, here along x; the three before them are the
    // position.
    EXPECT_NEAR(body->Dof.RX, 1.0f, 1e-4f);
    EXPECT_NEAR(body->Position.RX, 320.0f, 1e-3f);
    // A new vehicle starts parked until a script enables it.
    EXPECT_TRUE(pNotUsedPlayers[1]->Flags & PLAYER_PARKED);
    Call(LUMEnableVehicle, {1.0f});
    EXPECT_FALSE(pNotUsedPlayers[1]->Flags & PLAYER_PARKED);
    Call(LUMDisableVehicle, {-1.0f}, As(body));
    EXPECT_TRUE(pNotUsedPlayers[1]->Flags & PLAYER_PARKED);
}

TEST_F(PlayerBuiltins, AMissionScriptFillsTheBoatOnceThePlayerIsAboard) {
    // LUMPlayerHasVehicle gives -1 on foot. Adding 1 makes that 0, so jz skips the filling; a data
    // index of 0 or more becomes at least 1 and goes on to LUMSetVehicleStat.
    Script("bcrate", R"(
var boat done b
func check b
  num 0
  ref boat
  call LUMPlayerHasVehicle
  ref boat
  num 1
  add
  jz out
  ref b
  num 1
  num 25.8
  call LUMSetVehicleStat
  ref done
  num 1
  store
out:
  ret
)");
    OrgPlayerStruct* red = Red(300, kGround - 20, 0);
    OrgPlayerStruct* boat = Vehicle(21, 310, kGround - 20, 0);
    // Created after the script is in place, so that the project gets an instance of it.
    OrgProjectStruct* mission = Pro[GetProject("bcrate", 1)];
    ASSERT_NE(mission->pScriptInstance, nullptr);
    FuncInfoStruct* check = FindFunction("check", mission->pScriptInstance->ScriptCode);
    ASSERT_NE(check, nullptr);
    boat->Bullets = 5;
    CallScriptOne(mission->pScriptInstance, check, F(BodyInx(boat)));
    // Variables are numbered as declared: 0 is boat, 1 is done.
    EXPECT_EQ(Var(mission, 1), 0.0f) << "on foot: nothing filled";
    EXPECT_EQ(boat->Bullets, 5);
    ForceChangeVehicle(red, boat, 1);
    // Set again after boarding, so the final count shows the script's work alone: 5 plus 25.8 cut
    // to 25 gives 30.
    boat->Bullets = 5;
    CallScriptOne(mission->pScriptInstance, check, F(BodyInx(boat)));
    EXPECT_EQ(Var(mission, 1), 1.0f);
    EXPECT_EQ(Var(mission, 0), F(Pro[BodyInx(boat)]->DataIndex));
    EXPECT_EQ(boat->Bullets, 30);
}

using PlayerBuiltinsDeathTest = PlayerBuiltins;

// The DeathTest ending makes googletest run this suite ahead of the others. In the threadsafe
// style the child process runs the test again from its start, so the crate and the player are
// built anew there.
TEST_F(PlayerBuiltinsDeathTest, CallsWithoutTheActorTheyNeedStopTheGame) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OrgProjectStruct* crate = Loose("crate", 300, kGround - 20, 0);
    OrgPlayerStruct* red = Red(300, kGround - 20, 0);
    struct Case {
        LUMFunctionType f;
        std::vector<Arg> args;
        // The calling project, or null for a call with no instance at all; the two lead to
        // different stops.
        OrgProjectStruct* as;
        const char* text;
    };
    const Case cases[] = {
        {LUMGetPlayerPro, {Res{0}}, crate, "LUMGetPlayerPro, this is not a Player"},
        {LUMSetTeam, {1.0f}, crate, "Player NULL in LUMSetTeam"},
        {LUMSetPlayerFlags, {F(crate->ProInx), 1.0f, 0.0f}, nullptr, "LUMSetPlayerFlags\\(\\) player not found"},
        {LUMSetVehicleStat, {F(BodyInx(red)), 1.0f, 1.0f}, nullptr, "Can't find vehicle"},
        {LUMDropNamedItem, {"grenade"}, nullptr, "Project NULL in LUMDropNamedItem"},
    };
    // The expected text is matched against the child's standard error, so the log is sent there
    // before the call. The exit code must be 1, which tells a deliberate stop from a crash.
    for (const Case& c : cases)
        EXPECT_EXIT(
            {
                LogToStderr();
                Call(c.f, c.args, c.as ? As(c.as) : nullptr);
            },
            testing::ExitedWithCode(1), c.text);
}

}  // namespace
}  // namespace combattest
