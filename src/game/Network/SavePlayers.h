// The actors in a save game: every actor that still matters with its state, the
// placement and flags of its parts, its items, its parts' project indices, its
// AI record and its parts' script states; on loading each is built again and
// brought back to the saved state, riders seated and the AI's targets relinked.
#pragma once

#include <cstdio>

struct OrgPlayerStruct;

void SaveAllPlayers(FILE* fp);
void SavePlayer(OrgPlayerStruct* p, FILE* fp);
void LoadAllPlayers(FILE* fp);
void LoadPlayer(FILE* fp, OrgPlayerStruct* p);
// Exchanges the project table entries a and b, so that a part takes back its
// saved index; the owners' part lists and hands follow.
void CheckMovePlayerProject(int a, int b);

// The bytes of the actor's state and of one part's motion in the file.
constexpr int SAVE_PLAYERSTATE_SIZE = 83;
constexpr int SAVE_PARTINFO_SIZE = 98;
// At most this many items in a record.
constexpr int SAVE_MAX_ITEMS = 252;
