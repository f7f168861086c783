/*
 * Loads the weapon table from WpnInfo.dat and answers from it what a shot does, how long a barrel
 * is and how well ammunition pierces armour. GetWeaponData starts the load on its first call; the
 * other lookups do not, and read zeros until the table is filled. InitWeapons takes a heading,
 * three penetration lines and then the weapon records, and ends in Error on a mismatch. The
 * ammunition and fuel tests work on a player's counters and exempt AI players and GodMode.
 */
#include "Tessary/combat/Weapon.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "3dcode/3Dext.h"
#include "3dcode/3Dmalloc.h"
#include "Tessary/actors/Red.h"
#include "Tessary/actors/Vehicles.h"
#include "Tessary/shell/Fatal.h"
#include "platform/names.h"

// Indexed by armour type 0 to 2. InitWeapons scales the file's values by 0.01, so 35 is kept as
// 0.35.
float GasPenetration[3];
float BulletPenetration[3];
float ShellPenetration[3];
int WeaponLoaded = 0;

namespace {

WeaponStruct Weapons[WEAPON_TYPES];

// unique_ptr calls this only for a non-null pointer, so a failed open closes nothing, while every
// early return of InitWeapons closes the file.
struct FileCloser {
    void operator()(FILE* fp) const { std::fclose(fp); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Truncation toward zero that stays defined for any value the file can give:
// beyond the range the nearest end, NaN 0.
int TruncateToInt(float v) {
    // Only NaN differs from itself. Without this test it would pass both range checks and reach a
    // cast that is undefined for it.
    if (!(v == v)) return 0;
    // As a float, 2147483647 rounds up to 2147483648, so >= catches the first value that no longer
    // fits an int.
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(v);
}

int16_t TruncateToInt16(float v) {
    int i = TruncateToInt(v);
    // Values beyond 16 bits stop at the nearest end instead of wrapping: 40000 becomes 32767.
    return static_cast<int16_t>(i > 32767 ? 32767 : i < -32768 ? -32768 : i);
}

// The rest of the line, however long, and its end.
void SkipLine(FILE* fp) {
    int c;
    while ((c = std::getc(fp)) != EOF && c != '\n') {
    }
}

// The next line whole, without its end; empty at the end of the file.
std::string ReadLine(FILE* fp) {
    std::string line;
    int c;
    while ((c = std::getc(fp)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    return line;
}

constexpr int WORD_TOO_LONG = 2;

// Scans a label and one word into a WEAPON_WORD_SIZE field, then any white space,
// as the pattern "<label>%s\n" would. The result is the scan's (EOF, 0 or 1), or
// WORD_TOO_LONG when the word does not fit the field.
int ScanWord(FILE* fp, const char* pattern, char (&word)[WEAPON_WORD_SIZE]) {
    int n = std::fscanf(fp, pattern, word);
    if (n != 1) return n;
    int c = std::getc(fp);
    // The pattern stops after 63 characters. If the next one is not white space, the word goes on
    // and was cut.
    if (c != EOF && !std::isspace(c)) return WORD_TOO_LONG;
    while (c != EOF && std::isspace(c)) c = std::getc(fp);
    // The first character of the next field goes back, so that its label still matches.
    if (c != EOF) std::ungetc(c, fp);
    return 1;
}

// The sound name of a record's last line, empty when the line names none;
// false when the name does not fit its field.
bool ScanSound(const std::string& line, char (&sound)[WEAPON_WORD_SIZE]) {
    sound[0] = '\0';
    int used = 0;
    // The %n count does not add to sscanf's result, and it gives the place right behind the name,
    // where a cut name shows by a further non-blank character.
    if (std::sscanf(line.c_str(), "Sound:%63s%n", sound, &used) != 1) {
        sound[0] = '\0';
        return true;
    }
    unsigned char next = static_cast<unsigned char>(line.c_str()[used]);
    return next == '\0' || std::isspace(next);
}

int AmmoOut(const OrgPlayerStruct* Player, int counter, int n) {
    // The difference is taken in long long, so it cannot overflow an int. With 5 rounds left,
    // asking for 5 gives 0 and asking for 6 gives 1.
    return static_cast<long long>(counter) - n < 0 && GodMode == 0 && !(Player->Flags & PLAYER_AI) ? 1 : 0;
}

// The row of the barrel's weapon type; NULL after the fatal path.
const WeaponStruct* RowOfPipe(int Pipe, const char* message) {
    int type = Pro[Pipe]->WeaponType;
    if (type >= WEAPON_TYPES) {
        Error("%s", message);
        return nullptr;
    }
    return &Weapons[type];
}

// Reads the records into the rows; false after the fatal path. Every field is
// followed by any run of white space (blank lines and leading blanks are allowed);
// the labels must match exactly.
bool ReadRecords(FILE* fp) {
    for (int row = 0; row < WEAPON_TYPES; ++row) {
        WeaponStruct& w = Weapons[row];
        // This text appears in the error message when no name could be scanned.
        char name[WEAPON_WORD_SIZE] = "error name";
        int n = ScanWord(fp, "Name:%63s", name);
        // The end of the file before a name is the normal end of the table; the remaining rows
        // keep what they held.
        if (n == EOF) return true;
        if (n == WORD_TOO_LONG) {
            Error("#%d: Name:%s... in wpninfo.dat is longer than %d characters", row, name, WEAPON_WORD_SIZE - 1);
            return false;
        }
        if (n != 1) {
            Error("(%d) name: in wpninfo.dat %s", n, name);
            return false;
        }
        std::printf("Name: %s\n", name);

        if (std::fscanf(fp, "AmmoSpeed:%f ", &w.AmmoSpeed) != 1) {
            Error("AmmoSpeed: in wpninfo.dat");
            return false;
        }
        if (std::fscanf(fp, "FireDelay:%f ", &w.FireDelay) != 1) {
            Error("FireDelay: in wpninfo.dat");
            return false;
        }
        // Kept scaled by 36.4: a delay of 0.5 in the file becomes 18.2, which GetWeaponData cuts
        // to 18.
        w.FireDelay = static_cast<float>(static_cast<double>(w.FireDelay) * 36.4);
        if (std::fscanf(fp, "Damage:%f ", &w.Damage) != 1) {
            Error("Damage: in wpninfo.dat");
            return false;
        }
        char ammo[WEAPON_WORD_SIZE] = "";
        n = ScanWord(fp, "AmmoType:%63s", ammo);
        if (n == WORD_TOO_LONG) {
            Error("#%d: AmmoType:%s... in wpninfo.dat is longer than %d characters", row, ammo, WEAPON_WORD_SIZE - 1);
            return false;
        }
        if (n != 1) {
            Error("AmmoType: in wpninfo.dat");
            return false;
        }
        // The blank at the end of the pattern also takes the line break, so ReadLine below starts
        // on the sound line.
        if (std::fscanf(fp, "WeaponLength:%f ", &w.WpnLength) != 1) {
            Error("WeaponLength: in wpninfo.dat");
            return false;
        }
        // The sound line is always there; any other form of it means no sound.
        if (!ScanSound(ReadLine(fp), w.SoundName)) {
            Error("#%d: Sound:%s... in wpninfo.dat is longer than %d characters", row, w.SoundName,
                  WEAPON_WORD_SIZE - 1);
            // Cleared only after the message has printed it, so the row does not keep half a name.
            w.SoundName[0] = '\0';
            return false;
        }

        // The row holds the ammunition kind as a float; GetWeaponData and GetAmmoType cut it back
        // to an integer.
        if (NameEquals(ammo, "bullet")) {
            w.AmmoType = static_cast<float>(AMMO_BULLET);
        } else if (NameEquals(ammo, "gas")) {
            w.AmmoType = static_cast<float>(AMMO_GAS);
        } else if (NameEquals(ammo, "shell")) {
            w.AmmoType = static_cast<float>(AMMO_SHELL);
        } else {
            Error("#%d: Unknown ammo:%s", row, ammo);
            return false;
        }
        // True when the last line has no line break. With one, the end shows only when the next
        // row's name scan returns EOF.
        if (std::feof(fp)) return true;
    }
    return true;
}

}  // namespace

void InitWeapons() {
    File fp(gfopen("WpnInfo.dat", "rt"));
    if (!fp) {
        Error("Could not find WpnInit.DAT");
        return;
    }
    std::printf("Open WpnInfo.Dat");
    SkipLine(fp.get());  // the heading

    float* gas = GasPenetration;
    int n = std::fscanf(fp.get(), "gas: %f,%f,%f ", &gas[0], &gas[1], &gas[2]);
    if (n != 3) {
        Error("Gas: in WpnInfo.Dat (%d) %d,%d,%d", n, TruncateToInt(gas[0]), TruncateToInt(gas[1]),
              TruncateToInt(gas[2]));
        return;
    }
    float* bullet = BulletPenetration;
    if (std::fscanf(fp.get(), "bullet: %f,%f,%f ", &bullet[0], &bullet[1], &bullet[2]) != 3) {
        Error("Bullet: X X X in WpnInfo.Dat");
        return;
    }
    float* shell = ShellPenetration;
    if (std::fscanf(fp.get(), "shell: %f,%f,%f ", &shell[0], &shell[1], &shell[2]) != 3) {
        Error("Shell: in WpnInfo.Dat");
        return;
    }
    for (float* table : {gas, bullet, shell}) {
        for (int i = 0; i < 3; ++i) table[i] *= 0.01f;
    }

    // A file that ends after the shell line is accepted and leaves the rows as they were.
    if (!std::feof(fp.get())) ReadRecords(fp.get());
}

// A negative Shot or Body means there is none; with both negative the call only returns the
// ammunition speed. Otherwise the shot receives damage, kind and speed, and the players of shot
// and body receive the fire delay.
float GetWeaponData(int Body, int Pipe, int Shot) {
    if (WeaponLoaded == 0) {
        // Set before the load, so a load that returns early is not tried again at every shot.
        WeaponLoaded = 1;
        InitWeapons();
    }
    const WeaponStruct* row = RowOfPipe(Pipe, "Weapontype out of range");
    if (!row) return 0.0f;

    if (Shot >= 0) {
        OrgProjectStruct* shot = Pro[Shot];
        const OrgProjectStruct* pipe = Pro[Pipe];
        shot->HitDamage = TruncateToInt16(row->Damage);
        shot->AmmoType = static_cast<uint8_t>(TruncateToInt(row->AmmoType));
        if (shot->Player) shot->Player->FireDelay = TruncateToInt(row->FireDelay);
        // The barrel's direction times the ammunition speed, to which the body's own motion is
        // added below: direction 1, speed 100 and a body moving at 5 give 105.
        shot->Speed.RX = pipe->Dof.RX * row->AmmoSpeed;
        shot->Speed.RY = pipe->Dof.RY * row->AmmoSpeed;
        shot->Speed.RZ = pipe->Dof.RZ * row->AmmoSpeed;
        if (Body >= 0) {
            const OrgProjectStruct* body = Pro[Body];
            shot->Speed.RX += body->Speed.RX;
            shot->Speed.RY += body->Speed.RY;
            shot->Speed.RZ += body->Speed.RZ;
        }
    }
    if (Body >= 0 && Pro[Body]->Player) Pro[Body]->Player->FireDelay = TruncateToInt(row->FireDelay);
    return row->AmmoSpeed;
}

int GetAmmoType(const OrgProjectStruct* Project) {
    if (Project->WeaponType >= WEAPON_TYPES) {
        Error("GetAmmoType");
        return AMMO_BULLET;
    }
    return TruncateToInt(Weapons[Project->WeaponType].AmmoType);
}

float WDGetPipeLength(int Pipe) {
    const WeaponStruct* row = RowOfPipe(Pipe, "Weapontype out of range");
    return row ? row->WpnLength : 0.0f;
}

const char* WDGetSoundName(int Pipe) {
    const WeaponStruct* row = RowOfPipe(Pipe, "Weapontype out of range");
    return row ? row->SoundName : "";
}

float CheckArmorPenetration(int AmmoType, int ArmorType) {
    // Keeps the index inside the three-entry tables; foreign armour or ammunition types penetrate
    // nothing.
    if (ArmorType < 0 || ArmorType > 2) return 0.0f;
    switch (AmmoType) {
        case AMMO_BULLET: return BulletPenetration[ArmorType];
        case AMMO_GAS: return GasPenetration[ArmorType];
        case AMMO_SHELL: return ShellPenetration[ArmorType];
        default: return 0.0f;
    }
}

int OutOfBullets(const OrgPlayerStruct* Player, int n) { return AmmoOut(Player, Player->Bullets, n); }
int OutOfShells(const OrgPlayerStruct* Player, int n) { return AmmoOut(Player, Player->Shells, n); }
int OutOfGas(const OrgPlayerStruct* Player, int n) { return AmmoOut(Player, Player->Gas, n); }

int OutOfFuel(const OrgPlayerStruct* Player) {
    // The small margin counts a tank as empty when repeated subtraction leaves a tiny remainder
    // instead of zero.
    return Player->Fuel <= 0.0001f && GodMode == 0 && !(Player->Flags & PLAYER_AI) ? 1 : 0;
}

void AdjustFuel(OrgPlayerStruct* Player, OrgProjectStruct* Engine) {
    // The amount of power counts, not its sign, so reverse burns like forward: power -0.5 at
    // consumption 0.2 takes 0.1.
    Player->Fuel -= std::fabs(Engine->PartOfPower) * Player->FuelConsumption;
    // For AI players and in GodMode this stays 0, so their fuel may fall below zero while the
    // engine keeps its power.
    if (OutOfFuel(Player)) {
        Player->Fuel = 0.0f;
        Engine->PartOfPower = 0.0f;
    }
}

void ResetWeaponsForTest() {
    std::memset(Weapons, 0, sizeof Weapons);
    for (float* table : {GasPenetration, BulletPenetration, ShellPenetration}) {
        for (int i = 0; i < 3; ++i) table[i] = 0.0f;
    }
    // Makes the next GetWeaponData call read the file again; otherwise the cleared table would
    // stay in use.
    WeaponLoaded = 0;
}
