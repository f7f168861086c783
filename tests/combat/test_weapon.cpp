/*
 * Writes weapon tables to a temporary directory, lets the game load them and checks what its
 * weapon functions return. The first GetWeaponData call reads the file and later calls use the
 * table in memory, so a test must write its file before that call, and the fixture drops the table
 * before and after each test. Malformed tables are generated by replacing single lines of a good
 * one, and each must end in a fatal error with its own message. The last group checks ammunition
 * and fuel on bare structs, without a table.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmalloc.h"
#include "game/Tessary/actors/Red.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Weapon.h"
#include "datakit/wpninfo.h"
#include "rig/enginereset.h"
#include "testutil.h"

using testing::HasSubstr;

namespace {

// Fields not set here keep the row's defaults; the tests rely on one of them, the sound
// SOUNDS\\FX\\gun.wav.
datakit::WpnInfoRow Row(const std::string& name, float speed, const std::string& ammo = "bullet") {
    datakit::WpnInfoRow row;
    row.name = name;
    row.ammoSpeed = speed;
    row.ammoType = ammo;
    return row;
}

class WeaponTable : public testing::Test {
protected:
    void SetUp() override {
        ResetEngine();
        ResetWeaponsForTest();
        GodMode = 0;
        MallocNewProject(-1);  // the camera
    }
    // Without this the loaded table would outlive the test, as the file is not read again while a
    // table is in memory.
    void TearDown() override { ResetWeaponsForTest(); }

    // A project holding a weapon of the type.
    int Barrel(uint8_t type) {
        int k = MallocNewProject(-1);
        Pro[k]->WeaponType = type;
        return k;
    }
    void Write(const datakit::WpnInfoTable& table) { datakit::WriteWpnInfo(dir / "WpnInfo.dat", table); }
    // Loads the table the way the game first does: a speed asked for aiming.
    float Load(int type = 0) { return GetWeaponData(-1, Barrel(static_cast<uint8_t>(type)), -1); }
    float SpeedOf(int type) { return GetWeaponData(-1, Barrel(static_cast<uint8_t>(type)), -1); }
    std::string SoundOf(int type) { return WDGetSoundName(Barrel(static_cast<uint8_t>(type))); }
    int AmmoOf(int type) { return GetAmmoType(Pro[Barrel(static_cast<uint8_t>(type))]); }

    TempDir dir;
    QuietUnlessFailed quiet;
};

TEST_F(WeaponTable, ReadsRecordsPenetrationAndLenientLayout) {
    datakit::WpnInfoTable table;
    table.heading = std::string(200, '=');  // a heading of any length is skipped whole
    // The three percentages stand for heavy, light and no armour, in that order; the checks at the
    // end read 10 as 0.1 and 55.5 as 0.555.
    table.gas = {10.0f, 55.5f, 100.0f};
    table.bullet = {0.0f, 25.0f, 100.0f};
    table.shell = {50.0f, 75.0f, 90.0f};
    table.rows.push_back(Row("knife", 1.5f));
    table.rows[0].fireDelay = 1.0f;
    table.rows[0].weaponLength = 3.25f;
    // Capitals in the ammunition word; a last line that names no sound.
    table.rows.push_back(Row("gasgun", 4.0f, "GAS"));
    // Setting lines replaces the generated text of the record. A record has seven: 0 name, 1
    // speed, 2 fire delay, 3 damage, 4 ammunition, 5 weapon length, 6 sound.
    table.rows[1].lines = datakit::WpnInfoRecordLines(table.rows[1]);
    (*table.rows[1].lines)[6] = "NoSound";
    // Blank lines and leading blanks between fields; a sound name that just fits.
    table.rows.push_back(Row("cannon", 30.0f, "Shell"));
    // 63 characters and the closing zero fill the 64-byte field exactly.
    table.rows[2].sound = std::string(63, 's');
    table.rows[2].lines = datakit::WpnInfoRecordLines(table.rows[2]);
    (*table.rows[2].lines)[2] = "\r\n   " + (*table.rows[2].lines)[2];
    // The last record ends the file without a line end.
    table.rows.push_back(Row("last", 7.0f));
    table.rows[3].sound = "SOUNDS\\FX\\last.wav";
    Write(table);

    // The capture has to start before Load, since the names are logged while the file is read.
    LogCapture log;
    EXPECT_FLOAT_EQ(Load(0), 1.5f);
    EXPECT_THAT(log.Take(), HasSubstr("Open WpnInfo.DatName: knife\nName: gasgun\nName: cannon\nName: last\n"));

    EXPECT_FLOAT_EQ(SpeedOf(1), 4.0f);
    EXPECT_FLOAT_EQ(SpeedOf(2), 30.0f);
    EXPECT_FLOAT_EQ(SpeedOf(3), 7.0f);
    EXPECT_FLOAT_EQ(WDGetPipeLength(Barrel(0)), 3.25f);
    EXPECT_EQ(SoundOf(0), "SOUNDS\\FX\\gun.wav");
    EXPECT_EQ(SoundOf(1), "");
    EXPECT_EQ(SoundOf(2), std::string(63, 's'));
    EXPECT_EQ(SoundOf(3), "SOUNDS\\FX\\last.wav");
    EXPECT_EQ(AmmoOf(0), AMMO_BULLET);
    EXPECT_EQ(AmmoOf(1), AMMO_GAS);
    EXPECT_EQ(AmmoOf(2), AMMO_SHELL);
    // Rows beyond the file stay zero.
    EXPECT_EQ(SpeedOf(4), 0.0f);
    EXPECT_EQ(SoundOf(63), "");

    // Percentages become fractions, by armour type.
    EXPECT_FLOAT_EQ(CheckArmorPenetration(AMMO_GAS, ARMOR_HEAVY), 0.1f);
    EXPECT_FLOAT_EQ(CheckArmorPenetration(AMMO_GAS, ARMOR_LIGHT), 0.555f);
    EXPECT_FLOAT_EQ(CheckArmorPenetration(AMMO_BULLET, ARMOR_LIGHT), 0.25f);
    EXPECT_FLOAT_EQ(CheckArmorPenetration(AMMO_SHELL, ARMOR_NONE), 0.9f);
    // Unknown armour or ammunition lets nothing through.
    EXPECT_EQ(CheckArmorPenetration(AMMO_SHELL, 3), 0.0f);
    EXPECT_EQ(CheckArmorPenetration(AMMO_SHELL, -1), 0.0f);
    EXPECT_EQ(CheckArmorPenetration(5, ARMOR_HEAVY), 0.0f);
}

// An empty sound line leaves its row silent and the next record is read; with
// blank lines before it, a sound line is still found.
TEST_F(WeaponTable, AnEmptySoundLineLeavesTheRowSilent) {
    datakit::WpnInfoTable table;
    table.rows.push_back(Row("quiet", 2.0f));
    // The loader must see that the sound is blank and not take the next record's name line for it;
    // otherwise the following speeds would be wrong or the load would fail.
    table.rows[0].lines = datakit::WpnInfoRecordLines(table.rows[0]);
    (*table.rows[0].lines)[6] = "  ";
    table.rows.push_back(Row("loud", 3.0f));
    table.rows[1].lines = datakit::WpnInfoRecordLines(table.rows[1]);
    (*table.rows[1].lines)[6] = "\n\n" + (*table.rows[1].lines)[6];
    table.rows.push_back(Row("end", 4.0f));
    // The same blank sound in the last record, where the file ends instead of another name line
    // following.
    table.rows[2].lines = datakit::WpnInfoRecordLines(table.rows[2]);
    (*table.rows[2].lines)[6] = "";
    Write(table);
    EXPECT_FLOAT_EQ(Load(0), 2.0f);
    EXPECT_EQ(SoundOf(0), "");
    EXPECT_FLOAT_EQ(SpeedOf(1), 3.0f);
    EXPECT_EQ(SoundOf(1), "SOUNDS\\FX\\gun.wav");
    EXPECT_FLOAT_EQ(SpeedOf(2), 4.0f);
    EXPECT_EQ(SoundOf(2), "");
}

TEST_F(WeaponTable, PenetrationLinesAloneGiveAnAllZeroTable) {
    // The file is tried with and without a line end after its last line, as the loader must notice
    // the end of the file in both cases.
    for (bool finalLineEnd : {false, true}) {
        ResetWeaponsForTest();
        datakit::WpnInfoTable table;
        table.finalLineEnd = finalLineEnd;
        Write(table);
        EXPECT_EQ(Load(0), 0.0f);
        for (int type : {0, 31, 63}) {
            EXPECT_EQ(SpeedOf(type), 0.0f);
            EXPECT_EQ(WDGetPipeLength(Barrel(static_cast<uint8_t>(type))), 0.0f);
            EXPECT_EQ(SoundOf(type), "");
            // An all-zero row reads as bullet ammunition, so AMMO_BULLET is the value 0.
            EXPECT_EQ(AmmoOf(type), AMMO_BULLET);
        }
        EXPECT_FLOAT_EQ(CheckArmorPenetration(AMMO_BULLET, ARMOR_LIGHT), 0.25f);
    }
}

TEST_F(WeaponTable, ASixtyFifthRecordIsNeverRead) {
    datakit::WpnInfoTable table;
    for (int i = 0; i < WEAPON_TYPES; ++i) table.rows.push_back(Row("w" + std::to_string(i), float(i + 1)));
    // A malformed record, which would stop the game if the loader tried to read it. The good rows
    // before it have the speeds 1 to 64, so row 63 must give 64.
    datakit::WpnInfoRow extra;
    extra.lines = std::vector<std::string>{"Name:extra", "broken"};
    table.rows.push_back(extra);
    Write(table);
    EXPECT_EQ(Load(0), 1.0f);
    EXPECT_EQ(SpeedOf(63), 64.0f);
}

TEST_F(WeaponTable, IsLoadedOnceByTheFirstGetWeaponDataOnly) {
    datakit::WpnInfoTable table;
    table.rows.push_back(Row("first", 5.0f));
    Write(table);
    // The other readers take the table as it stands.
    EXPECT_EQ(SoundOf(0), "");
    EXPECT_EQ(WDGetPipeLength(Barrel(0)), 0.0f);
    EXPECT_EQ(WeaponLoaded, 0);

    EXPECT_EQ(Load(0), 5.0f);
    EXPECT_EQ(WeaponLoaded, 1);
    // The changed file has to go unnoticed: 5 comes from the table in memory, while 9 would mean a
    // second load.
    table.rows[0].ammoSpeed = 9.0f;
    Write(table);
    EXPECT_EQ(SpeedOf(0), 5.0f);
}

// Every malformed part of the table stops the game naming what is wrong.
struct BrokenTable {
    const char* what;
    // A lambda without captures converts to this plain pointer, so the image is built when its
    // test runs and not when the table is set up.
    std::string (*image)();  // NULL: no file at all
    const char* message;
};
// GoogleTest finds this by its name and argument type and prints the case's label instead of the
// bytes of the struct.
void PrintTo(const BrokenTable& c, std::ostream* os) { *os << c.what; }

// Two good records, so that a fault can be put in the first or the second and the row number in
// the message can be checked.
datakit::WpnInfoTable TwoRows() {
    datakit::WpnInfoTable table;
    table.rows = {Row("first", 1.0f), Row("second", 2.0f)};
    return table;
}

// Swaps one line of one record for the given text and leaves the rest as generated, so that line
// is the sole fault in the file.
template <int row, int line>
std::string WithLine(const std::string& text) {
    datakit::WpnInfoTable table = TwoRows();
    table.rows[row].lines = datakit::WpnInfoRecordLines(table.rows[row]);
    (*table.rows[row].lines)[line] = text;
    return datakit::WpnInfoImage(table);
}

// The member pointer picks which of the three penetration lines is replaced.
std::string WithPenetration(std::optional<std::string> datakit::WpnInfoTable::*line, const char* text) {
    datakit::WpnInfoTable table = TwoRows();
    table.*line = text;
    return datakit::WpnInfoImage(table);
}

// One character more than the 63 that fit in a field.
const std::string kLongWord(64, 'x');

// Labels are matched with their case: "Gas:" fails where "gas:" is read, and "name:" fails where
// "Name:" is read. The number in brackets in the gas message is how many values were read, 0 for a
// wrong label and 2 when the third is missing, or -1 when the file ends first. The numbers after
// it are cut to whole ones, so 10.9 shows as 10.
const BrokenTable kBrokenTables[] = {
    {"MissingFile", nullptr, "Could not find WpnInit.DAT (WpnInfo.dat)"},
    {"EmptyFile", [] { return std::string(); }, "Gas: in WpnInfo.Dat (-1) 0,0,0"},
    {"GasLabel", [] { return WithPenetration(&datakit::WpnInfoTable::gasLine, "Gas: 1,2,3"); },
     "Gas: in WpnInfo.Dat (0) 0,0,0"},
    // The values read so far, as whole numbers.
    {"TwoGasValues", [] { return WithPenetration(&datakit::WpnInfoTable::gasLine, "gas: 10.9,-20.5"); },
     "Gas: in WpnInfo.Dat (2) 10,-20,0"},
    {"BulletLine", [] { return WithPenetration(&datakit::WpnInfoTable::bulletLine, "bullets: 1,2,3"); },
     "Bullet: X X X in WpnInfo.Dat"},
    {"ShellLine", [] { return WithPenetration(&datakit::WpnInfoTable::shellLine, "shell: 1,2"); },
     "Shell: in WpnInfo.Dat"},
    {"NameLabel", [] { return WithLine<1, 0>("name:second"); }, "(0) name: in wpninfo.dat error name"},
    {"Speed", [] { return WithLine<0, 1>("AmmoSpeed:fast"); }, "AmmoSpeed: in wpninfo.dat"},
    {"Delay", [] { return WithLine<0, 2>("FireDelay :1"); }, "FireDelay: in wpninfo.dat"},
    {"Damage", [] { return WithLine<0, 3>("Damages:1"); }, "Damage: in wpninfo.dat"},
    {"AmmoLabel", [] { return WithLine<0, 4>("Ammo:bullet"); }, "AmmoType: in wpninfo.dat"},
    {"Length", [] { return WithLine<1, 5>("Length:2"); }, "WeaponLength: in wpninfo.dat"},
    {"AmmoWord", [] { return WithLine<1, 4>("AmmoType:shells"); }, "#1: Unknown ammo:shells (WpnInfo.dat)"},
    // Without its last line a record swallows the next record's name line.
    {"NoSoundLine",
     [] {
         datakit::WpnInfoTable table = TwoRows();
         table.rows[0].lines = datakit::WpnInfoRecordLines(table.rows[0]);
         table.rows[0].lines->pop_back();
         return datakit::WpnInfoImage(table);
     },
     "(0) name: in wpninfo.dat error name"},
    // Words that do not fit their 64-byte fields.
    {"LongName", [] { return WithLine<1, 0>("Name:" + kLongWord); },
     "#1: Name:xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx... in wpninfo.dat is longer than 63 "
     "characters"},
    {"LongAmmoWord", [] { return WithLine<1, 4>("AmmoType:" + kLongWord); }, "#1: AmmoType:"},
    {"LongSound", [] { return WithLine<0, 6>("Sound:" + kLongWord); }, "#0: Sound:"},
};

// A class of its own, so that the fixture's plain tests run once and only IsFatal runs for each
// broken table.
class BrokenWeaponTable : public WeaponTable, public testing::WithParamInterface<BrokenTable> {};

TEST_P(BrokenWeaponTable, IsFatal) {
    const BrokenTable& c = GetParam();
    if (c.image) WriteFile(dir / "WpnInfo.dat", c.image());
    EXPECT_FATAL(Load(0), HasSubstr(std::string("Error:") + c.message));
}

INSTANTIATE_TEST_SUITE_P(WeaponTable, BrokenWeaponTable, testing::ValuesIn(kBrokenTables), NamedByWhat());

TEST_F(WeaponTable, GetWeaponDataArmsTheShotAndSetsFireDelays) {
    datakit::WpnInfoTable table;
    table.rows.push_back(Row("unused", 1.0f));
    table.rows.push_back(Row("cannon", 10.0f, "shell"));
    table.rows[1].damage = 12.9f;
    table.rows[1].fireDelay = 0.5f;  // 18.2 ticks
    table.rows.push_back(Row("huge", 1.0f));
    table.rows[2].damage = 100000.0f;
    Write(table);

    OrgPlayerStruct shooter{}, driver{};
    int pipe = Barrel(1);
    // The direction has length 1, as 0.36 + 0.64 = 1. Times the speed of 10 it gives 6, 0, 8, and
    // with the body's 1, 2, -3 added the shot flies at 7, 2, 5.
    Pro[pipe]->Dof.RX = 0.6f, Pro[pipe]->Dof.RY = 0.0f, Pro[pipe]->Dof.RZ = 0.8f;
    int body = MallocNewProject(-1);
    Pro[body]->Speed.RX = 1.0f, Pro[body]->Speed.RY = 2.0f, Pro[body]->Speed.RZ = -3.0f;
    Pro[body]->Player = &driver;
    int shot = MallocNewProject(-1);
    Pro[shot]->Player = &shooter;

    // The arguments are body, barrel and shot, with -1 for none. Damage 12.9 is cut to 12 and the
    // delay of 18.2 ticks to 18; both the shot's owner and the body's driver receive the delay.
    EXPECT_EQ(GetWeaponData(body, pipe, shot), 10.0f);
    EXPECT_EQ(Pro[shot]->HitDamage, 12);
    EXPECT_EQ(Pro[shot]->AmmoType, AMMO_SHELL);
    EXPECT_EQ(shooter.FireDelay, 18);
    EXPECT_EQ(driver.FireDelay, 18);
    // Along the barrel, plus the speed of the body it leaves.
    EXPECT_FLOAT_EQ(Pro[shot]->Speed.RX, 7.0f);
    EXPECT_FLOAT_EQ(Pro[shot]->Speed.RY, 2.0f);
    EXPECT_FLOAT_EQ(Pro[shot]->Speed.RZ, 5.0f);

    // Without a body the shot flies at the barrel's speed alone.
    int shot2 = MallocNewProject(-1);
    GetWeaponData(-1, pipe, shot2);
    EXPECT_FLOAT_EQ(Pro[shot2]->Speed.RX, 6.0f);
    EXPECT_FLOAT_EQ(Pro[shot2]->Speed.RZ, 8.0f);

    // A weapon change sets only the actor's delay; aiming changes nothing.
    driver.FireDelay = 0;
    // A copy, not a pointer, so that the shot can be compared with its earlier state after the
    // aiming calls.
    OrgProjectStruct before = *Pro[shot];
    GetWeaponData(body, pipe, -1);
    EXPECT_EQ(driver.FireDelay, 18);
    driver.FireDelay = 0;
    EXPECT_EQ(GetWeaponData(-1, pipe, -1), 10.0f);
    EXPECT_EQ(driver.FireDelay, 0);
    EXPECT_EQ(Pro[shot]->HitDamage, before.HitDamage);

    // Damage beyond what a shot holds is held at its largest value.
    GetWeaponData(-1, Barrel(2), shot);
    // The largest signed 16-bit value; 100000 would not fit and is clamped instead of wrapping.
    EXPECT_EQ(Pro[shot]->HitDamage, 32767);
}

TEST_F(WeaponTable, AWeaponTypeBeyondTheTableIsFatal) {
    Write(datakit::WpnInfoTable{});
    // The table is loaded with a valid type first, so the failures below come from the type and
    // not from reading the file. Type 64 is the first one past the last row, 63.
    Load(0);
    int pipe = Barrel(64);
    EXPECT_FATAL(GetWeaponData(-1, pipe, -1), HasSubstr("Error:Weapontype out of range\n"));
    EXPECT_FATAL(WDGetPipeLength(pipe), HasSubstr("Error:Weapontype out of range\n"));
    EXPECT_FATAL(WDGetSoundName(pipe), HasSubstr("Error:Weapontype out of range\n"));
    EXPECT_FATAL(GetAmmoType(Pro[pipe]), HasSubstr("Error:GetAmmoType\n"));
}

TEST(WeaponChecks, OutOfAmmunitionByDriverAndGodMode) {
    using Check = int (*)(const OrgPlayerStruct*, int);
    struct Case {
        Check check;
        int16_t OrgPlayerStruct::*counter;
        int16_t have;
        int ask;
        bool ai, god;
        int expected;
    };
    // A check returns 1 when less is left than asked for: having 1 and asking 2 is out, having 1
    // and asking 1 is not. The AI and god mode are not out even when the counter is too low.
    const Case cases[] = {
        {OutOfShells, &OrgPlayerStruct::Shells, 1, 2, false, false, 1},
        {OutOfShells, &OrgPlayerStruct::Shells, 1, 2, true, false, 0},
        {OutOfShells, &OrgPlayerStruct::Shells, 1, 2, false, true, 0},
        {OutOfShells, &OrgPlayerStruct::Shells, 1, 1, false, false, 0},
        {OutOfBullets, &OrgPlayerStruct::Bullets, 0, 1, false, false, 1},
        {OutOfBullets, &OrgPlayerStruct::Bullets, 2, 2, false, false, 0},
        {OutOfBullets, &OrgPlayerStruct::Bullets, 0, 1, true, true, 0},
        {OutOfGas, &OrgPlayerStruct::Gas, 3, 4, false, false, 1},
        {OutOfGas, &OrgPlayerStruct::Gas, 4, 4, false, false, 0},
        {OutOfGas, &OrgPlayerStruct::Gas, -1, 0, false, false, 1},  // the counter is signed
        {OutOfGas, &OrgPlayerStruct::Gas, 0, 1, false, true, 0},
    };
    for (const Case& c : cases) {
        OrgPlayerStruct p{};
        p.*c.counter = c.have;
        p.Flags = c.ai ? PLAYER_AI : 0;
        GodMode = c.god;
        SCOPED_TRACE(testing::Message() << "have " << c.have << " ask " << c.ask << " ai " << c.ai << " god " << c.god);
        EXPECT_EQ(c.check(&p, c.ask), c.expected);
        // The checks just look; spending the ammunition is left to the caller.
        EXPECT_EQ(p.*c.counter, c.have);
    }
    // These tests have no fixture to restore it, so the global is put back by hand.
    GodMode = 0;
}

TEST(WeaponChecks, FuelRunsOutAtOneTenThousandth) {
    // The limit itself counts as empty: 0.0001 gives 1, while 0.00011 still gives 0.
    struct Case {
        float fuel;
        bool ai, god;
        int expected;
    } const cases[] = {
        {0.0001f, false, false, 1}, {0.00011f, false, false, 0}, {0.0f, false, false, 1},
        {0.0f, true, false, 0},     {0.0f, false, true, 0},
    };
    for (const Case& c : cases) {
        OrgPlayerStruct p{};
        p.Fuel = c.fuel;
        p.Flags = c.ai ? PLAYER_AI : 0;
        GodMode = c.god;
        EXPECT_EQ(OutOfFuel(&p), c.expected) << c.fuel << " ai " << c.ai << " god " << c.god;
    }
    GodMode = 0;
}

TEST(WeaponChecks, AdjustFuelBurnsByPowerAndStallsWhenEmpty) {
    OrgProjectStruct engine{};
    OrgPlayerStruct p{};
    p.Fuel = 1.0f;
    p.FuelConsumption = 0.25f;
    engine.PartOfPower = -2.0f;  // reverse burns as much as forward
    // Burns consumption times the size of the power: 0.25 * 2 = 0.5, which leaves 0.5. The second
    // call burns the rest, and reaching 0 sets the engine's power to 0.
    AdjustFuel(&p, &engine);
    EXPECT_EQ(p.Fuel, 0.5f);
    EXPECT_EQ(engine.PartOfPower, -2.0f);
    AdjustFuel(&p, &engine);
    EXPECT_EQ(p.Fuel, 0.0f);
    EXPECT_EQ(engine.PartOfPower, 0.0f);

    // The AI burns fuel but never stalls.
    OrgPlayerStruct ai{};
    ai.Flags = PLAYER_AI;
    ai.Fuel = 0.25f;
    ai.FuelConsumption = 0.25f;
    engine.PartOfPower = 2.0f;
    AdjustFuel(&ai, &engine);
    // 0.25 - 0.5 gives -0.25: the fuel is not held at zero for the AI, so code that reads it must
    // expect negative values. These fractions are exact in binary, so they can be compared with
    // EXPECT_EQ.
    EXPECT_EQ(ai.Fuel, -0.25f);
    EXPECT_EQ(engine.PartOfPower, 2.0f);
}

}  // namespace
