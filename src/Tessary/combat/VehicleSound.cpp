/*
 * Fills the table that gives each actor type its sound set.
 */
#include "Tessary/combat/VehicleSound.h"

int SndPlayerTypeList[SND_PLAYER_TYPES];

void SndInitSys() {
    struct TypeSet {
        int type, set;
    };
    static constexpr TypeSet sets[] = {
        {39, 0},  {2, 1},   {30, 1},  {8, 2},   {1, 3},   {31, 3},  {45, 4},  {0, 5},   {40, 6},
        {21, 7},  {28, 8},  {51, 8},  {52, 8},  {20, 9},  {41, 9},  {48, 9},  {49, 9},  {54, 9},
        {27, 10}, {25, 11}, {53, 11}, {18, 12}, {29, 12}, {47, 13}, {24, 14}, {13, 15}, {19, 16},
        {23, 17},
    };
    // The default must come first, as the listed pairs overwrite it: type 52 ends with set 8, the
    // unlisted type 3 keeps 18.
    for (int& set : SndPlayerTypeList) set = 18;
    for (const TypeSet& s : sets) SndPlayerTypeList[s.type] = s.set;
}
