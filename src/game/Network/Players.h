// The player roster: where the actor records live and how they are chained. The
// human players sit in pPlayers (MultiPlayer.h), the vehicles and other actors
// nobody controls in pNotUsedPlayers, and every created actor is in the
// created-actor list in creation order, numbered densely by Counter.
#pragma once

#include <cstdint>

struct OrgPlayerStruct;

// Frames and score lines hold this many human players.
constexpr int MAX_HUMAN_PLAYERS = 16;
// The tables grow by this many entries.
constexpr int PLAYER_TABLE_STEP = 16;

// Vehicles and the other actors no human owns; in messages vehicle i is 16 + i.
extern OrgPlayerStruct** pNotUsedPlayers;
extern int nNotUsedPlayers;
// Capacities of pPlayers and pNotUsedPlayers.
extern int nPlayersChunk;
extern int nNotUsedPlayersChunk;

// Head of the created-actor list.
extern OrgPlayerStruct* FirstCreatedPlayer;
// Counts every change of the created-actor list's members or order, so that
// what is gathered from the list can tell when to gather it again.
extern uint32_t CreatedListChanges;
// The record is in the created-actor list; answered from a table of the
// listed records' addresses, without walking the list or reading the record
// (which may be gone).
bool IsListed(const OrgPlayerStruct* p);
// Every write of FireStart goes through here and is logged, so that the AI's
// hearing can keep the actors that fired lately without walking every actor.
void SetFireStart(OrgPlayerStruct* p, int32_t tick);
// The records whose FireStart was written since the log was last cleared, in
// the order written (a record may stand more than once). It holds at most
// FIRE_START_LOG entries; FireStartLogFull says that more were written and
// the log no longer tells them all. Whoever reads the log clears it.
constexpr int FIRE_START_LOG = 64;
extern OrgPlayerStruct* FireStartLog[FIRE_START_LOG];
extern int nFireStartLog;
extern bool FireStartLogFull;
void ClearFireStartLog();

// The lobby's request for a new human player; the receiver writes the colour.
struct NewRedMessageStruct {
    uint8_t Color;
};

// A zeroed record at entry n of the table (the count grows to n + 1 at least).
OrgPlayerStruct* FetchNextpPlayers(int n);
OrgPlayerStruct* FetchNextpNotUsedPlayers(int n);
// Appends an existing record to pNotUsedPlayers and stops its engine.
void MoveToNotUsedPlayers(OrgPlayerStruct* p);
OrgPlayerStruct* GetFirstCreatedPlayer();

// Builds the actor in place and appends it to the created-actor list.
void CreatePlayer(OrgPlayerStruct* p, int Type, float x, float y, float z);
void AddOrderPlayer(OrgPlayerStruct* p);
void RemoveOrderPlayer(OrgPlayerStruct* p);
// Removes the actor; with RemoveFromLists 1 its table entry closes up and the
// record is freed, with 0 it stays for CreatePlayer to rebuild.
void DeletePlayer(OrgPlayerStruct* p, int RemoveFromLists);
void RemovePlayerPtrs(OrgPlayerStruct* p);
void DeleteAllPlayers();

void CreateNewRedPlayer(NewRedMessageStruct* msg);
void PlayerCreated(OrgPlayerStruct* p);
// Seats or attaches the actors whose MotherCounter names another actor.
void CheckAttachedPlayers();

// Puts p into the vehicle, or out of the vehicle it rides (vehicle NULL). Flag 1
// is an action in play, 0 re-seats an actor while a world is rebuilt.
void ForceChangeVehicle(OrgPlayerStruct* p, OrgPlayerStruct* vehicle, int flag);
// The enter-or-exit action of a human player.
void ChangeVehicle(int PlayerNr);

// Parking and unparking a vehicle.
void DisableVehicle(OrgPlayerStruct* p);
void EnableVehicle(OrgPlayerStruct* p);
void StopVehicle(OrgPlayerStruct* p);

// Tests: every record freed, both tables and the list empty.
void ResetPlayersForTest();
