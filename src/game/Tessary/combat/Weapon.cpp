/*
 * Loads the weapon table from a text file and turns it into shots. InitWeapons fills a row per
 * weapon type, and GetWeaponData, which loads the table on first use, writes a row's damage, ammo
 * type, speed and fire delay onto a shot. The firing functions mostly make a shot project, set its
 * physics and collision function, place it at the muzzle, then take the weapon data and a land
 * face. From there the shot lives by its event time, its update function and its collision
 * function. The ammo and fuel helpers exempt god mode and AI actors.
 */
#include "game/Tessary/combat/Weapon.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/3dcode/Vec3.h"
#include "engine/3dcode/View.h"
#include "engine/Misc/Event.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Script/Screxec.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/actors/RedWeapon.h"
#include "game/Tessary/combat/Accuracy.h"
#include "game/Tessary/combat/Burning.h"
#include "game/Tessary/combat/Trails.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/combat/Explosion.h"
#include "game/Tessary/combat/Temp.h"
#include "platform/crt.h"
#include "game/Tessary/actors/Guard1.h"
#include "game/Tessary/actors/Red.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/AI.h"
#include "system/Fatal.h"
#include "platform/names.h"

// Indexed by armour type 0 to 2. The file gives percentages and InitWeapons scales them to shares,
// so 75 becomes 0.75.
float GasPenetration[3];
float BulletPenetration[3];
float ShellPenetration[3];
// Set before the load begins, so a load that fails is not tried again at the next shot.
int WeaponLoaded = 0;

namespace {

// A row's place in the file is its WeaponType. Rows the file does not reach stay zero.
WeaponStruct Weapons[WEAPON_TYPES];

struct FileCloser {
    void operator()(FILE* fp) const { std::fclose(fp); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Truncation toward zero that stays defined for any value the file can give:
// beyond the range the nearest end, NaN 0.
int TruncateToInt(float v) {
    if (!(v == v)) return 0;
    // As a float this constant is 2 to the 31st, the first value that no longer fits; the next
    // smaller float does fit.
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(v);
}

// Clamps instead of wrapping: 40000 becomes 32767 and not a negative damage.
int16_t TruncateToInt16(float v) {
    int i = TruncateToInt(v);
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

// After the weapon length: the white space up to the sound line. True when an
// empty line stands where the sound line belongs and the next record's name (or
// the end of the file) follows: the row has no sound, and the name is left for
// the next record.
bool EmptySoundLine(FILE* fp) {
    // Counts the line ends passed on the way to the next visible character. One means the sound
    // line follows directly; two mean a blank line stood in its place, provided a name or the end
    // of the file comes next.
    int lineEnds = 0, c;
    while ((c = std::getc(fp)) != EOF && std::isspace(c))
        if (c == '\n') ++lineEnds;
    if (c == EOF) return lineEnds >= 2;
    std::ungetc(c, fp);
    if (lineEnds < 2) return false;
    long at = std::ftell(fp);
    char label[6] = {};
    bool name = std::fread(label, 1, 5, fp) == 5 && std::strcmp(label, "Name:") == 0;
    // The five characters were only looked at; the position goes back so the next record can scan
    // its own name.
    if (at < 0 || std::fseek(fp, at, SEEK_SET) != 0) return false;
    return name;
}

constexpr int WORD_TOO_LONG = 2;

// Scans a label and one word into a WEAPON_WORD_SIZE field, then any white space,
// as the pattern "<label>%s\n" would. The result is the scan's (EOF, 0 or 1), or
// WORD_TOO_LONG when the word does not fit the field.
int ScanWord(FILE* fp, const char* pattern, char (&word)[WEAPON_WORD_SIZE]) {
    int n = std::fscanf(fp, pattern, word);
    if (n != 1) return n;
    int c = std::getc(fp);
    // The scan stops at white space or at the width. Anything else right behind the word means it
    // was cut at 63 characters.
    if (c != EOF && !std::isspace(c)) return WORD_TOO_LONG;
    while (c != EOF && std::isspace(c)) c = std::getc(fp);
    if (c != EOF) std::ungetc(c, fp);
    return 1;
}

// The sound name of a record's last line, empty when the line names none;
// false when the name does not fit its field.
bool ScanSound(const std::string& line, char (&sound)[WEAPON_WORD_SIZE]) {
    sound[0] = '\0';
    int used = 0;
    // %n stores how far the scan came and does not count in the result, so 1 means a name was
    // read. The character at used then tells a complete name from a cut one.
    if (std::sscanf(line.c_str(), "Sound:%63s%n", sound, &used) != 1) {
        sound[0] = '\0';
        return true;
    }
    unsigned char next = static_cast<unsigned char>(line.c_str()[used]);
    return next == '\0' || std::isspace(next);
}

int AmmoOut(const OrgPlayerStruct* Player, int counter, int n) {
    // Widened so that the subtraction cannot overflow. With 0 left and 1 wanted, 0 - 1 is below
    // zero and the answer is 1; with exactly enough it is 0.
    return static_cast<long long>(counter) - n < 0 && GodMode == 0 && !(Player->Flags & PLAYER_AI) ? 1 : 0;
}

// The row of the barrel's weapon type; NULL after the fatal path.
const WeaponStruct* RowOfPipe(int Pipe, const char* message) {
    // The type indexes the table, so callers must handle the null given for a type beyond it.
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
        char name[WEAPON_WORD_SIZE] = "error name";
        int n = ScanWord(fp, "Name:%63s", name);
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
        // Turns the file's value into ticks: 0.5 becomes 18.2, and GetWeaponData cuts that to 18.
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
        // This pattern has no trailing blank, unlike those of the other numbers: the line ends
        // must be left for EmptySoundLine to count.
        if (std::fscanf(fp, "WeaponLength:%f", &w.WpnLength) != 1) {
            Error("WeaponLength: in wpninfo.dat");
            return false;
        }
        // The sound line is always there; an empty one, or any other form of it,
        // means no sound.
        if (EmptySoundLine(fp)) {
            w.SoundName[0] = '\0';
        } else if (!ScanSound(ReadLine(fp), w.SoundName)) {
            Error("#%d: Sound:%s... in wpninfo.dat is longer than %d characters", row, w.SoundName,
                  WEAPON_WORD_SIZE - 1);
            w.SoundName[0] = '\0';
            return false;
        }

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
        if (std::feof(fp)) return true;
    }
    return true;
}

}  // namespace

void InitWeapons() {
    ReadingFile reading("WpnInfo.dat");
    File fp(gfopen("WpnInfo.dat", "rt"));
    if (!fp) {
        Error("Could not find WpnInit.DAT");
        return;
    }
    std::printf("Open WpnInfo.Dat");
    SkipLine(fp.get());  // the heading

    float* gas = GasPenetration;
    // The three lines must come in the order gas, bullet, shell with these exact labels and
    // commas; a short count ends the load before a record is read.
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

    if (!std::feof(fp.get())) ReadRecords(fp.get());
}

// Pass -1 as Shot to ask only for the speed and fire delay, and -1 as Body to leave the shooter's
// motion out. The result is the muzzle speed alone, without the body's share.
float GetWeaponData(int Body, int Pipe, int Shot) {
    if (WeaponLoaded == 0) {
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
        // The delay goes to the shot's owner, so Player must be set on the shot before this call
        // when Body is -1.
        if (shot->Player) shot->Player->FireDelay = TruncateToInt(row->FireDelay);
        // The barrel's direction times the muzzle speed, so the pipe must already point where the
        // shot goes. A speed of 30 along Z from a body moving 5 the same way gives 35.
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
    // Reads the row as it stands; unlike GetWeaponData this does not load the table.
    return TruncateToInt(Weapons[Project->WeaponType].AmmoType);
}

float WDGetPipeLength(int Pipe) {
    const WeaponStruct* row = RowOfPipe(Pipe, "Weapontype out of range");
    return row ? row->WpnLength : 0.0f;
}

// The pointer leads into the table, so it must not be freed. A bad type gives an empty string, not
// null, which HasSound turns down.
const char* WDGetSoundName(int Pipe) {
    const WeaponStruct* row = RowOfPipe(Pipe, "Weapontype out of range");
    return row ? row->SoundName : "";
}

float CheckArmorPenetration(int AmmoType, int ArmorType) {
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

// A counter short of the cost drops to zero: 3 less 5 becomes 0. One already at zero or below is
// left alone by a positive cost.
void SpendAmmo(int16_t* counter, int n) {
    if (*counter >= n)
        *counter = static_cast<int16_t>(*counter - n);
    else if (*counter > 0)
        *counter = 0;
}
int OutOfGas(const OrgPlayerStruct* Player, int n) { return AmmoOut(Player, Player->Gas, n); }

int OutOfFuel(const OrgPlayerStruct* Player) {
    return Player->Fuel <= 0.0001f && GodMode == 0 && !(Player->Flags & PLAYER_AI) ? 1 : 0;
}

void AdjustFuel(OrgPlayerStruct* Player, OrgProjectStruct* Engine) {
    // Reverse power burns as much as forward: -0.5 at a consumption of 0.02 takes 0.01. In god
    // mode and for AI actors fuel may sink below zero, since the cut-off below is skipped.
    Player->Fuel -= std::fabs(Engine->PartOfPower) * Player->FuelConsumption;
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
    WeaponLoaded = 0;
}

// --- shots and firing --------------------------------------------------------

namespace {

int GunDataIndex = -1;

int Now() { return gPacketCounter; }

void SetLife(OrgProjectStruct* p, int ticks) {
    p->EventStart = Now();
    p->EventLength = ticks;
    SetCollisionFlags(p);
}

// Ends the life at this tick and hides the shot without freeing it, so the collision functions can
// go on reading it afterwards.
void EndShot(OrgProjectStruct* p) {
    SetLife(p, 0);
    p->Flag &= ~PRO_VISIBLE;
    SetCollisionFlags(p);
}

bool NearCamera(const OrgProjectStruct* p) {
    VertexStruct w = WorldPosition(p);
    return Length2Camera(&w) == 0;
}

// Gives a new shot its starting land face, taken from the actor's first project; the collision
// functions test this field for water.
OrgFaceStruct* BodyLandFace(const OrgPlayerStruct* player) {
    return player && player->nProjects > 0 ? Pro[player->pProjects[0]]->LandFace : nullptr;
}

bool HasSound(const char* s) { return s && s[0]; }

// A shadow of the thrown project that switches detail with it.
void ThrownShadow(int k) {
    int s = CreateShadowForProject("AmmoSh", k);
    if (s < 0) return;
    OrgProjectStruct* shadow = Pro[s];
    OrgProjectStruct* p = Pro[k];
    if (shadow->RadiusR > 0.0f) shadow->InstanceModifier = p->RadiusR / shadow->RadiusR * p->InstanceModifier;
}

// The muzzle flash of a soldier's or gun's shot, child of the barrel.
int MuzzleFlash(const char* name, int Pipe, float dX, float dY, float dZ, uint8_t alpha, int type, int life) {
    int f = GetCosmeticProject(name, 0);
    ColorProject(f, alpha, type, 255, 255, 255);
    AttachProject(f, Pipe, dX, dY, dZ);
    OrgProjectStruct* flash = Pro[f];
    SetLife(flash, life);
    flash->GravityModifier = 0.0f;
    flash->Flag |= PRO_LIGHT;
    flash->LightColor = {255, 197, 19};
    if (FXLevel() > 127) flash->Flag |= PRO_LENSFLARE;
    SetCollisionFlags(flash);
    AddChildToProject(Pro[Pipe], flash);
    return f;
}

// A unit vector of the R triple; false for none.
bool Unit(Vec3& v) {
    float len = Length(v);
    // Written this way round so that a NaN length is refused too. A refused vector is left
    // unchanged, so callers need a fallback or must give up.
    if (!(len > 0.0f)) return false;
    v = v * (1.0f / len);
    return true;
}

}  // namespace

void PipeFX(OrgPlayerStruct*, int Body, int Pipe, float dX, float dY, float dZ, const char* Sound, int PipeSmoke) {
    // What follows is only for show, so a shooter far from the camera skips it whole. Nothing the
    // game depends on may be added below.
    if (!NearCamera(Pro[Body])) return;
    uint8_t wt = Pro[Pipe]->WeaponType;
    const char* name = wt == 9 ? "flm_airg" : wt == 3 ? "flm_mgun" : "Flame2";
    int f = MuzzleFlash(name, Pipe, dX, dY, dZ, 225, 0x845, 4);
    if (PipeSmoke == 1 && FXLevel() > 63)
        AddSmoke(Pro[Pipe], dX, dY, dZ, 0.4f, 0.05f, FXLevel() > 191 ? 2 : 4, 1, 1, 1);
    if (FXLevel() > 191) {
        int g = GetInstantFlash(Pro[f], 0, 3, 2.25f, 0, 0, 0);
        ForceColorProject(g, 127, 0x805, 255, 197, 19);
        AddChildToProject(Pro[Pipe], Pro[g]);
    }
    if (HasSound(Sound)) PlayFX(Sound, Pro[Body], 0.8f, 0.6f, 0);
}

// Builds what the tracers have in common: no drag, no gravity, and Ricochet on contact. Placement,
// speed and land face are left to the caller.
static int TracerShot(OrgPlayerStruct* Player, int Pipe, int life) {
    int k = GetProject(Pro[Pipe]->WeaponType == 9 ? "GunShot2" : "GunShot", 1);
    OrgProjectStruct* s = Pro[k];
    SetLife(s, life);
    s->DragInDof = s->DragNotDof = 0.0f;
    s->ExplodeFunction = Ricochet;
    s->Flag |= 0x2100200;
    s->InstanceModifier = 5.0f;
    s->GravityModifier = 0.0f;
    s->Mass = 1.0f;
    s->Type = 1;
    s->Player = Player;
    SetCollisionFlags(s);
    return k;
}

void SingleBarrelFire(OrgPlayerStruct* Player, int Body, int Pipe, float dX, float dY, float dZ, const char*, int PipeSmoke) {
    // The sound comes from the weapon table; the name passed by the caller is ignored.
    PipeFX(Player, Body, Pipe, dX, dY, dZ, WDGetSoundName(Pipe), PipeSmoke);
    int k = TracerShot(Player, Pipe, 72);
    AttachProject(k, Pipe, dX, dY, dZ);
    // GetWeaponData sets the speed from the barrel and returns the muzzle speed, by which InitShot
    // sizes the streak, so the data has to be fetched first.
    InitShot(k, GetWeaponData(Body, Pipe, k));
    IncAccuracyFire(Player);
    Pro[k]->LandFace = BodyLandFace(Player);
}

void AAFire(OrgPlayerStruct* Player, int Body, int Pipe, float dX, float dY, float dZ, const char*, int PipeSmoke) {
    PipeFX(Player, Body, Pipe, dX, dY, dZ, WDGetSoundName(Pipe), PipeSmoke);
    IncAccuracyFire(Player);
    int k = TracerShot(Player, Pipe, 109);
    ColorProject(k, 254, 4, 255, 255, 255);
    AttachProject(k, Pipe, dX, dY, dZ + 30.0f);
    InitShot(k, GetWeaponData(Body, Pipe, k));
    if (Player && Player->nProjects > 0) {
        OrgProjectStruct* body = Pro[Player->pProjects[0]];
        // The shot takes its land face from the gun's body below, so a body that has none yet
        // looks it up first.
        if (!body->LandFace) {
            VertexStruct at = body->Position;
            GetLandFace(body, &at);
        }
    }
    Pro[k]->LandFace = BodyLandFace(Player);
}

void InitShot(int Shot, float Speed) {
    GetObjects(Shot);
    OrgProjectStruct* s = Pro[Shot];
    s->UpdateFunction = UpdateShot;
    // Stretches the mesh into a streak behind the shot: vertices at or ahead of the middle go back
    // to twice the speed, the others to 0. A speed of 30 gives -60 to 0 and a radius of 63. It
    // must run once per mesh, as a second pass would swap the ends.
    if (OrgObjectStruct* m = s->Large)
        for (int i = 0; i < m->nVertices; ++i) m->pVertices[i]->RZ = m->pVertices[i]->RZ >= 0.0f ? -2.0f * Speed : 0.0f;
    // A row without a muzzle speed still gives the shot a radius the physics can
    // turn (a radius of 0 is fatal there).
    s->RadiusR = std::max(2.0f * std::fabs(Speed) * 1.05f, 1.0f);
    s->InstanceModifier = 100.0f;
    s->Flag &= ~PRO_VISIBLE;
    SetCollisionFlags(s);
}

void UpdateShot(OrgProjectStruct* p) {
    // Hidden by InitShot, a shot fired at tick 100 appears at tick 102.
    if (Now() > p->EventStart + 1 && !(p->Flag & PRO_VISIBLE)) {
        p->Flag |= PRO_VISIBLE;
        SetCollisionFlags(p);
    }
}

void CannonFire(OrgPlayerStruct* Player, int Body, int Pipe, float dX, float dY, float dZ, const char* Sound,
                float GravityModifier) {
    bool near = NearCamera(Pro[Body]);
    if (near) {
        int f = GetCosmeticProject("Flame2", 0);
        ColorProject(f, 254, 64, 255, 255, 255);
        AttachProject(f, Pipe, dX, dY, dZ);
        OrgProjectStruct* flash = Pro[f];
        flash->GravityModifier = 0.0f;
        flash->Flag |= FXLevel() > 63 ? 0x50000u : 0x10000u;
        flash->LightColor = {255, 197, 19};
        flash->InstanceModifier = 5.0f;
        SetCollisionFlags(flash);
        AddChildToProject(Pro[Pipe], flash);
        SetLife(flash, 36);
        if (FXLevel() > 63) AddSmoke(flash, 0, 0, 0, 2.0f, 0.3f, FXLevel() > 191 ? 3 : 5, 2, 1, 36);
    }
    IncAccuracyFire(Player);
    int k = GetProject("STShot", 1);
    OrgProjectStruct* s = Pro[k];
    s->Flag |= PRO_BODY;
    s->DragInDof = 0.0001f;
    s->DragNotDof = 0.001f;
    s->ExplodeFunction = Explode;
    s->EndPacketExplosion = 0;
    s->GravityModifier = GravityModifier;
    s->Type = 3;
    s->Player = Player;
    s->InstanceModifier = 5.0f;
    AttachProject(k, Pipe, dX, dY, dZ);
    SetLife(s, 364);
    // Gravity also picks the kind of shell: exactly 1 means a heavy one with recoil, any other
    // value a lighter one that carries a light.
    if (GravityModifier == 1.0f) {
        // A heavy shell turns the body back: a pure moment about it.
        s->Mass = 250.0f;
        OrgProjectStruct* body = Pro[Body];
        Vec3 dof = GetR(Pro[Pipe]->Dof);
        VertexStruct force = AsR(dof * 1.5f), back = AsR(dof * -1.5f);
        VertexStruct top = AsR(InProjectAxes(body, {0, 10, 0})), bottom = AsR(InProjectAxes(body, {0, -10, 0}));
        ApplyForce(body, &top, &force);
        ApplyForce(body, &bottom, &back);
    } else {
        s->Mass = 100.0f;
        s->Flag |= PRO_LIGHT;
    }
    SetCollisionFlags(s);
    // Near shells get a trail at lower effect levels too, though CreateTrace still refuses below
    // 63. 1000 is the squared step of the ribbon.
    if (FXLevel() > 127 || NearCamera(Pro[Body])) CreateTrace(s, 0, 0, 0, 225, 225, 255, 50, 1000, 1.5f);
    // Called for what it writes on the shell: damage, ammo type and a speed that includes the
    // body's. The returned speed is not needed.
    GetWeaponData(Body, Pipe, k);
    if (HasSound(Sound)) PlayFX(Sound, Pro[Body], 0.7f, 0.9f, 0);
    s->LandFace = BodyLandFace(Player);
}

void DropBomb(OrgPlayerStruct* Me, float dX, float dY, float dZ) {
    if (!Me || Me->nProjects < 1) return;
    IncAccuracyFire(Me);
    int body = Me->pProjects[0];
    int k = GetProject("Bomb", 1);
    OrgProjectStruct* b = Pro[k];
    b->Flag |= PRO_BODY;
    b->DragInDof = 0.0001f;
    b->DragNotDof = 0.001f;
    b->ExplodeFunction = Explode;
    b->EndPacketExplosion = 0;
    b->GravityModifier = 1.0f;
    b->Type = 3;
    b->Player = Me;
    b->Mass = 250.0f;
    // A bomb does not use the weapon table: its damage is fixed here and its speed is the
    // carrier's at release.
    b->HitDamage = 80;
    b->Speed = Pro[body]->Speed;
    b->InstanceModifier = 5.0f;
    AttachProject(k, body, dX, dY, dZ);
    SetLife(b, 728);
    if (FXLevel() > 127 || NearCamera(Pro[body])) CreateTrace(b, 0, 0, 0, 225, 225, 255, 50, 1000, 1.5f);
    PlayFX("SOUNDS\\FX\\obomb.wav", b, 0.7f, 0.9f, 0);
    b->LandFace = Pro[body]->LandFace;
}

void MakeGrenade(OrgPlayerStruct* Me, int WeaponInx, int Type) {
    if (!Me || Me->Health <= 0 || Me->nProjects < 1) return;
    IncAccuracyFire(Me);
    int k;
    // Type 1 throws the pack already carried, found as the first child of what the hand holds. It
    // is unhooked from the holder and reused, so no new project is made.
    if (Type == 1) {
        if (Me->Hand < 0) return;
        OrgProjectStruct* hand = Pro[Me->Hand];
        if (hand->nChilds < 1 || hand->pChilds[0]->nChilds < 1) return;
        OrgProjectStruct* holder = hand->pChilds[0];
        OrgProjectStruct* pack = holder->pChilds[0];
        RemoveChildFromProject(holder, pack);
        pack->Flag |= PRO_VISIBLE;
        k = pack->ProInx;
    } else {
        k = GetProject("Grenade2", 1);
    }
    OrgProjectStruct* g = Pro[k];
    OrgProjectStruct* body = Pro[Me->pProjects[0]];
    // Set for both kinds, because the pack was a held item until now and has to move and collide
    // like a fresh grenade.
    g->Flag |= PRO_MOVES | PRO_ROTATES | PRO_BODY | PRO_HITLAND | PRO_HITOBJECTS;
    g->Flag &= ~(PRO_NOIMPULSE | PRO_WORLDITEM);
    SetCollisionFlags(g);
    g->DragInDof = g->DragNotDof = 0.001f;
    g->ExplodeFunction = WaterTest;
    g->Mass = 0.02f;
    g->HitDamage = 0;
    g->Type = 3;
    g->Player = Me;
    ThrownShadow(k);
    if (Type == 1) {
        // The fuse is an event holding this pointer, 6552 ticks for the pack and 91 for the
        // grenade, so the project has to exist until then.
        AddFuncPtrEvent(Now() + 6552, ExplodePtrGrenade, g);
        g->Elasticity = 0.0f;
    } else {
        AddFuncPtrEvent(Now() + 91, ExplodePtrGrenade, g);
        g->Elasticity = 0.5f;
        g->Inertia = 4.0f;
    }
    VertexStruct from = WorldPosition(Pro[WeaponInx]);
    PlaceProject(g, from.RX, from.RY, from.RZ);
    // The grenade serves as its own barrel, so the row is that of its own WeaponType. The speed
    // written here is replaced below; the returned value is used for the throw.
    float speed = GetWeaponData(-1, k, k);
    const OrgProjectStruct* aim =
        Me->Type == TYPE_RED && Me->nProjects > 6 ? Pro[Me->pProjects[6]] : body;
    // Up is negative Y, so the throw is raised: a level aim of (0, 0, 1) becomes (0, -0.5, 1),
    // about (0, -0.45, 0.89) once normalised.
    Vec3 dir = GetR(aim->Dof) - Vec3{0, 0.5f, 0};
    if (!Unit(dir)) dir = GetR(aim->Dof);
    Vec3 right = Cross(GetR(Pro[WeaponInx]->Up), dir);
    // A weapon whose up axis lies along the throw: the body's right.
    if (!Unit(right)) right = GetR(body->Right);
    SetR(g->Dof, dir);
    SetR(g->Right, right);
    // Right was made square to the throw, so this second cross product gives an up axis square to
    // both.
    SetR(g->Up, Cross(right, dir));
    Vec3 at = GetR(g->Position) + dir;
    PlaceProject(g, at.x, at.y, at.z);
    SetR(g->Speed, dir * speed + GetR(body->Speed));
    g->LandFace = body->LandFace;
    AlertAIOfProject(g);
}

void ExplodePtrGrenade(void* grenade) {
    auto* g = static_cast<OrgProjectStruct*>(grenade);
    Explode(g, nullptr, 0.0f, nullptr, nullptr);
    SetLife(g, 0);
}

int WaterTest(OrgProjectStruct* P, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
              VertexStruct*) {
    // Only water ends a grenade on contact. On anything else the answer is 1 and the fuse stays in
    // charge.
    if (Other && Other->ProInx == gLandScape && P->LandFace && CheckIfWaterFace(P->LandFace)) {
        ExplodeWaterEffects(P, HitLocation, SqrHitSpeed);
        SetLife(P, 0);
        return 0;
    }
    return 1;
}

int Ricochet(OrgProjectStruct* P, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
             VertexStruct*) {
    // Contact with these does not end the shot: projects marked as giving no impulse, and
    // short-lived ones with an event time of their own.
    if (!Other || (Other->Flag & PRO_NOIMPULSE) || Other->EventLength > 0) return 0;
    EndShot(P);
    CheckAccuracy(P, Other);
    if (Other->Player && !(Other->Player->Flags & PLAYER_VEHICLE)) return 1;
    VertexStruct none{};
    if (!HitLocation) HitLocation = &none;
    if (Other->ProInx == gLandScape && P->LandFace && CheckIfWaterFace(P->LandFace)) {
        ExplodeWaterRings(P, HitLocation, SqrHitSpeed);
        return 1;
    }
    for (int i = 0; i < 3; ++i) Debris(P, HitLocation, 2.0f, "Ricochet", nullptr, 0, nullptr);
    return 1;
}

void GasGrenadeFire(OrgPlayerStruct* Player, int Body, int Pipe, float dX, float dY, float dZ) {
    // Its script must not run while it is taken; scripts are then as they were.
    int wasDisabled = ScriptDisabled;
    ScriptDisabled = 1;
    int k = GetProject("gasamo", 1);
    ScriptDisabled = wasDisabled;
    OrgProjectStruct* c = Pro[k];
    c->Flag &= ~PRO_ROTATES;
    c->DragInDof = c->DragNotDof = 0.001f;
    c->ExplodeFunction = GasShotExplodeFunction;
    c->EndPacketExplosion = 0;
    c->GravityModifier = 1.0f;
    c->Type = 1;
    c->Player = Player;
    ForceColorProject(k, 254, 0, 255, 255, 255);
    c->Flag |= 0x2010000;
    c->LightColor = {255, 197, 19};
    c->InstanceModifier = 5.0f;
    AttachProject(k, Pipe, dX, dY, dZ);
    SetLife(c, 182);
    c->Elasticity = 0.0f;
    c->Mass = 1.0f;
    ThrownShadow(k);
    GetWeaponData(Body, Pipe, k);
    // Must follow GetWeaponData, which writes the row's damage: the can harms by its gas and not
    // by its impact.
    c->HitDamage = 0;
    PlayFX("SOUNDS\\FX\\WGaCho.WAV", Pro[Body], 0.49f, 0.8f, 0);
    c->LandFace = BodyLandFace(Player);
    c->UpdateFunction = GasGrenadeUpdate;
}

void GasGrenadeUpdate(OrgProjectStruct* c) {
    VertexStruct axis = c->Dof;
    RotateProject(c, nullptr, &axis, c->Right.RY * 0.5f);
    axis = c->Right;
    RotateProject(c, nullptr, &axis, c->Dof.RY * -0.5f);
    axis = c->Up;
    RotateProject(c, nullptr, &axis, 0.25f);
    // The can gives off gas from its 37th tick on, out of a life of 182. Contact with a puff is
    // handled by GasHit.
    if (static_cast<float>(Now() - c->EventStart) > 36.4f) {
        float z = static_cast<float>(crt_rand() % 2 + 5);
        DorvEffect(c, SMOKE_GAS, 0.0f, -3.0f, z, c->Dof.RX * 3.0f, c->Dof.RY * 3.0f, c->Dof.RZ * 3.0f, 3.0f, 0.2f,
                   36.0f, 1.07f, -0.1f, GasHit);
    }
    c->LightColor = {80, 200, 40};
}

int GasShotExplodeFunction(OrgProjectStruct* P, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
                           VertexStruct*) {
    if (!Other) return 1;
    if (Other->ProInx == gLandScape) {
        if (P->LandFace && CheckIfWaterFace(P->LandFace)) {
            ExplodeWaterEffects(P, HitLocation, SqrHitSpeed);
            SetLife(P, 0);
            // Taking the function and the hit flags away keeps a second contact from setting off
            // the same can again.
            P->ExplodeFunction = nullptr;
            P->Flag &= ~(PRO_HITOBJECTS | PRO_HITLAND);
            SetCollisionFlags(P);
            return 0;
        }
        return 1;
    }
    if (Other->Flag & PRO_NOIMPULSE) return 0;
    if (Other->Player) {
        P->ExplodeFunction = nullptr;
        P->Flag &= ~(PRO_HITOBJECTS | PRO_HITLAND);
        SetCollisionFlags(P);
        // The can sticks to what it hit. On a vehicle it stays there and goes on smoking until its
        // life ends; on a person it ends at once and GasDie takes over.
        AddChildToProject(Other, P);
        if (!(Other->Player->Flags & PLAYER_VEHICLE)) {
            EndShot(P);
            GasDie(Other);
        }
        return 1;
    }
    return 1;
}

int GasHit(OrgProjectStruct* P, OrgProjectStruct* Other, float, VertexStruct*, VertexStruct*) {
    // A puff ends at whatever it touches; the test after it only decides whether someone is
    // gassed.
    EndShot(P);
    if (!Other || Other->ProInx == gLandScape || (Other->Flag & PRO_NOIMPULSE) || !Other->Player ||
        (Other->Player->Flags & PLAYER_VEHICLE))
        return 0;
    GasDie(Other);
    P->ExplodeFunction = nullptr;
    P->Flag &= ~(PRO_HITOBJECTS | PRO_HITLAND);
    SetCollisionFlags(P);
    return 0;
}

// Repeats itself through the event queue, so the returns at the top are what ends the gassing: no
// actor, no ExplodeFunction, or a protection such as the gas mask.
void GasDie(void* project) {
    auto* p = static_cast<OrgProjectStruct*>(project);
    OrgPlayerStruct* a = p->Player;
    if (!p->ExplodeFunction || !a || a->Type == 22) return;
    if (a->Type == TYPE_RED && (GodMode == 1 || UsingGasMask())) return;
    // Bit 2 of the tick makes the harm come in bursts. Called every 2 ticks, it strikes at ticks 4
    // and 6, rests at 8 and 10, and strikes again at 12.
    if (Now() & 4) {
        VertexStruct at = p->Position;
        p->ExplodeFunction(p, nullptr, 3.0f, &at, nullptr);
    }
    if (a->Health < 2) {
        if (a->Type == TYPE_RED)
            SetRedChoking(a);
        else if (!(a->Flags & PLAYER_VEHICLE) && a->StateMachine)
            SetChoking(a);
    }
    AddFuncPtrEvent(Now() + 2, GasDie, p);
}

void FlameThrower(OrgPlayerStruct* pPlayer, OrgProjectStruct* w, float dX, float dY, float dZ) {
    w->Player = pPlayer;
    bool near = NearCamera(w);
    if (near && FXLevel() >= 192) {
        int f = GetInstantFlash(w, 0, 2, 3.5f, dX, dY, dZ);
        Pro[f]->Flag |= 0x50000;
        SetCollisionFlags(Pro[f]);
        ForceColorProject(f, 254, 0x805, 255, 197, 128);
        AddChildToProject(w, Pro[f]);
    }
    Vec3 V = GetR(w->Dof) * 8.0f;
    if (pPlayer && pPlayer->nProjects > 0) V += GetR(Pro[pPlayer->pProjects[0]]->Speed);
    int odd = Now() & 1;
    bool tank = pPlayer && pPlayer->Type == 39;
    float expansion = tank ? 1.06f : 1.1f;
    // Alternates between two lengths: 36 and 46 for type 39, 16 and 26 for the others.
    float life = static_cast<float>(odd * 10 + (tank ? 36 : 16));
    DorvEffect(w, odd ? 18 : 50, dX, dY, dZ, V.x, V.y, V.z, 2.0f, 0.75f, life, expansion, 0.3f, FireHit);
    // Two more puffs, set forward by thirds of the 8 the flame moves, fill the gap between calls.
    // They carry no hit function, so they do no harm of their own.
    if (!IsViewInside() && PlayInfo()->GameType == 0 && FXLevel() >= 128 && near) {
        DorvEffect(w, 50, dX, dY, dZ + 2.6666666f, V.x, V.y, V.z, 2.0f, 0.75f, 10.0f, expansion, 0.3f, nullptr);
        DorvEffect(w, 50, dX, dY, dZ + 5.3333333f, V.x, V.y, V.z, 2.0f, 0.75f, 14.0f, expansion, 0.3f, nullptr);
    }
    SetR(w->Speed, V);
    if (near) {
        w->LightColor = {255, 200, 40};
        w->Flag |= PRO_LIGHT;
        SetCollisionFlags(w);
        w->UpdateFunction = FadeLight;
    }
    if (pPlayer) SetFireStart(pPlayer, 0);
}

void FadeLight(OrgProjectStruct* w) {
    // Truncation makes a value above 0 drop by at least 1 each time, so it does reach 0. The
    // flame's blue starts lowest at 40 and goes 36, 32, 28, which makes it the one to end the
    // light.
    w->LightColor.R = static_cast<uint8_t>(w->LightColor.R * 0.9f);
    w->LightColor.G = static_cast<uint8_t>(w->LightColor.G * 0.9f);
    w->LightColor.B = static_cast<uint8_t>(w->LightColor.B * 0.9f);
    if ((w->LightColor.R == 0 && w->LightColor.G == 0) || w->LightColor.B == 0) {
        w->UpdateFunction = nullptr;
        w->Flag &= ~PRO_LIGHT;
        SetCollisionFlags(w);
    }
}

void GuardFire(OrgPlayerStruct* ShotAtPlayer, int WeaponInx, float UpDisplacement, const char*) {
    if (!ShotAtPlayer || ShotAtPlayer->nProjects < 1) return;
    if (GunDataIndex < 0) GunDataIndex = GetDataIndex("gun");
    OrgProjectStruct* weapon = Pro[WeaponInx];
    Vec3 M = GetR(WorldPosition(weapon));
    if (UpDisplacement != 0.0f) M += GetR(weapon->Up) * UpDisplacement;
    Vec3 D = GetR(WorldPosition(Pro[ShotAtPlayer->pProjects[0]])) - M;
    // Shifts the aim along world X by -5 to 4.99 before the direction is normalised, so the error
    // in angle is largest for near targets.
    D.x += static_cast<float>(crt_rand() % 1000) * 0.01f - 5.0f;
    D.y += 2.0f;
    // A target at the muzzle has no direction to be shot in.
    if (!Unit(D)) return;

    int k = GetProject("GunShot", 1);
    OrgProjectStruct* s = Pro[k];
    SetLife(s, 72);
    s->DragInDof = s->DragNotDof = 0.0f;
    s->ExplodeFunction = Ricochet;
    s->Flag |= 0x2000200;
    s->InstanceModifier = 5.0f;
    s->GravityModifier = 0.0f;
    s->Mass = 0.02f;
    s->Type = 1;
    s->Player = weapon->Player;
    SetCollisionFlags(s);
    ColorProject(k, 254, 4, 255, 255, 255);
    // The speed set here points along the barrel and is replaced below by the aim direction. The
    // weapon's owner gets the fire delay through s->Player, set above.
    float S = GetWeaponData(-1, WeaponInx, k);
    Vec3 right = Cross(GetR(weapon->Up), D);
    if (!Unit(right)) {
        const OrgPlayerStruct* shooter = weapon->Player;
        right = shooter && shooter->nProjects > 0 ? GetR(Pro[shooter->pProjects[0]]->Right) : GetR(weapon->Right);
    }
    SetR(s->Dof, D);
    SetR(s->Right, right);
    SetR(s->Up, Cross(right, D));
    Vec3 at = M + D;
    PlaceProject(s, at.x, at.y, at.z);
    SetR(s->Speed, D * S);
    InitShot(k, S);
    s->LandFace = BodyLandFace(weapon->Player);

    if (NearCamera(s)) {
        PlayFX(WDGetSoundName(WeaponInx), weapon, 0.8f, 0.6f, 0);
        float length = WDGetPipeLength(WeaponInx);
        // The muzzle offset depends on which weapon mesh this is; the gun's flash is also pitched
        // by a quarter turn.
        bool gun = weapon->DataIndex == GunDataIndex;
        int f = gun ? MuzzleFlash("Flame2", WeaponInx, 0, 6, length - 1.0f, 254, 64, 4)
                    : MuzzleFlash("Flame2", WeaponInx, 0, -1, length, 254, 64, 4);
        if (gun) Pro[f]->DeltaPitchAngle = 1.570796f;
        if (FXLevel() > 191) {
            int g = GetInstantFlash(Pro[f], 0, 3, 2.25f, 0, 0, 0);
            ForceColorProject(g, 127, 0x805, 255, 197, 19);
            AddChildToProject(Pro[f], Pro[g]);
        }
    }
}

void GuardFireFlameW(OrgPlayerStruct* ShotAtPlayer, int WeaponInx, float, float, const char*) {
    if (!ShotAtPlayer || ShotAtPlayer->nProjects < 1) return;
    float S = GetWeaponData(WeaponInx, WeaponInx, -1);
    OrgProjectStruct* target = Pro[ShotAtPlayer->pProjects[0]];
    OrgProjectStruct* weapon = Pro[WeaponInx];
    // Aims where the target will be in 15 ticks: a target moving 2 a tick is led by 30.
    Vec3 d = GetR(target->Position) - GetR(WorldPosition(weapon)) + GetR(target->Speed) * 15.0f;
    if (!Unit(d)) return;
    d = d * S;
    float z = static_cast<float>(crt_rand() % 2 + 5);
    DorvEffect(weapon, 18, 0.0f, -3.0f, z, d.x, d.y, d.z, 1.0f, 0.2f, 36.0f, 1.07f, 0.1f, FireHit);
}

void UpdateCannon(OrgProjectStruct* Project, float dx, float dy, float dz, float StrokeLength, float p) {
    float f = 0.0f;
    // Back in the first fifth, then slowly home: p of 0.1 gives 0.4 of the stroke, 0.6 gives 0.5
    // and 1 gives 0. Outside 0 to 1 the barrel rests.
    if (p >= 0.0f && p <= 1.0f) f = p <= 0.2f ? 4.0f * p : (1.0f - p) * 1.25f;
    VertexStruct v{};
    SetR(v, dx, dy, dz - StrokeLength * f);
    ToProjectSpace(Project, &v);
    Project->Position.RX = v.RX, Project->Position.RY = v.RY, Project->Position.RZ = v.RZ;
}

void ResetShotsForTest() { GunDataIndex = -1; }
