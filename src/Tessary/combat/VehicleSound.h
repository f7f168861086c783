// The sound sets of the vehicles, by actor type.
#pragma once

constexpr int SND_PLAYER_TYPES = 57;

// Actor type to sound set.
extern int SndPlayerTypeList[SND_PLAYER_TYPES];

// Fills SndPlayerTypeList.
void SndInitSys();
