// The weapon table "WpnInfo.dat": loaded by the first weapon query, then every
// row read back through the table's accessors. A malformed line, an unknown
// ammunition word or a word longer than its field is fatal.
#include <cstring>

#include "engine/3dcode/3Dext.h"
#include "game/Tessary/combat/Weapon.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("wpninfo", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FreshEngine();
    ResetWeaponsForTest();
    fuzz::WriteInput("WpnInfo.dat", data, size);
    if (!fuzz::Survives([] { GetWeaponData(-1, 0, -1); })) return 0;
    // A loaded table holds a known ammunition type and a terminated sound name in
    // every row.
    for (int type = 0; type < WEAPON_TYPES; ++type) {
        Pro[0]->WeaponType = static_cast<uint8_t>(type);
        int ammo = GetAmmoType(Pro[0]);
        if (ammo < AMMO_BULLET || ammo > AMMO_SHELL) fuzz::Broken("row %d has ammunition type %d", type, ammo);
        if (!std::memchr(WDGetSoundName(0), 0, WEAPON_WORD_SIZE)) fuzz::Broken("row %d: sound name unterminated", type);
    }
    return 0;
}
