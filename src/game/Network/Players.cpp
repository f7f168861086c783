/*
 * Creates, links, seats, parks and deletes the records of human players and vehicles. A record is
 * fetched zeroed into one of two tables (pPlayers for humans, pNotUsedPlayers for vehicles), then
 * CreatePlayer builds its projects and appends it to one linked list whose order gives each record
 * its Counter. A hash table of addresses mirrors that list, so membership is tested without
 * walking it. Getting in and out of vehicles runs through ForceChangeVehicle, which match start,
 * deletion and the player's own action share. DeletePlayer undoes all of this, and its order
 * matters: seats first, then the list, the projects and last the table entry and the memory.
 */
#include "game/Network/Players.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/Misc/Event.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Respawn.h"
#include "game/Network/TickLoop.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Screxec.h"
#include "game/Tessary/Items.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/AI.h"
#include "system/Fatal.h"
#include "system/System.h"

// The table has three measures: nNotUsedPlayers is one past the last entry in use,
// nNotUsedPlayersChunk is the number of entries allocated, and entries from the count up to the
// capacity are NULL. pPlayers and its two numbers follow the same rule.
OrgPlayerStruct** pNotUsedPlayers = nullptr;
int nNotUsedPlayers = 0;
int nPlayersChunk = 0;
int nNotUsedPlayersChunk = 0;
OrgPlayerStruct* FirstCreatedPlayer = nullptr;
// Goes up with each change of the linked list, so code that keeps something derived from the list
// can tell that it is stale.
uint32_t CreatedListChanges = 0;
OrgPlayerStruct* FireStartLog[FIRE_START_LOG];
int nFireStartLog = 0;
bool FireStartLogFull = false;

namespace {

// The addresses of the listed records: open addressing with linear probing in
// a table of a power of two entries, at most half full (empty entries NULL).
std::vector<const OrgPlayerStruct*> ListedTable;
// Must equal the number of non-empty entries in ListedTable, as the growth test in InsertListed
// relies on it to keep empty entries that end the probing.
size_t nListedRecords = 0;

// Mixes the address before masking, because heap addresses are aligned and their low bits alone
// would crowd into few slots. The slot is taken from the upper half of the product. The mask must
// be the table size minus one, with the size a power of two.
size_t ListedSlot(const OrgPlayerStruct* p, size_t mask) {
    auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
    a = (a ^ (a >> 29)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(a >> 32) & mask;
}

// Does not look for p first, so the caller must know it is absent; AddOrderPlayer asks IsListed.
// The table starts at 64 entries: the 32nd record still fits (2 * 32 = 64), the 33rd needs 66 and
// doubles the table to 128.
void InsertListed(const OrgPlayerStruct* p) {
    if (2 * (nListedRecords + 1) > ListedTable.size()) {
        std::vector<const OrgPlayerStruct*> old(std::max<size_t>(64, 2 * ListedTable.size()), nullptr);
        old.swap(ListedTable);
        size_t mask = ListedTable.size() - 1;
        for (const OrgPlayerStruct* q : old)
            if (q) {
                // A slot depends on the mask, so after growing each address is hashed again
                // instead of being copied to its old index.
                size_t i = ListedSlot(q, mask);
                while (ListedTable[i]) i = (i + 1) & mask;
                ListedTable[i] = q;
            }
    }
    size_t mask = ListedTable.size() - 1;
    size_t i = ListedSlot(p, mask);
    while (ListedTable[i]) i = (i + 1) & mask;
    ListedTable[i] = p;
    ++nListedRecords;
}

// Removes p without leaving a marker. A plain hole would end later searches too early for
// addresses that had probed past it, so the run of entries behind it is repaired. An address that
// is not in the table is ignored.
void EraseListed(const OrgPlayerStruct* p) {
    if (ListedTable.empty()) return;
    size_t mask = ListedTable.size() - 1;
    size_t i = ListedSlot(p, mask);
    while (ListedTable[i] && ListedTable[i] != p) i = (i + 1) & mask;
    if (!ListedTable[i]) return;
    // The entries after it that probed past its place move back into the gap.
    for (size_t j = (i + 1) & mask; ListedTable[j]; j = (j + 1) & mask) {
        size_t home = ListedSlot(ListedTable[j], mask);
        // The entry at j may fill the gap at i only if the gap lies on its way from its home slot.
        // With the gap at 6 and an entry at 7, home 5 gives 2 >= 1 and it moves, while home 7
        // gives 0 >= 1 and it stays. Masking the differences keeps this right when the run wraps
        // round the table's end.
        if (((j - home) & mask) >= ((j - i) & mask)) {
            ListedTable[i] = ListedTable[j];
            i = j;
        }
    }
    ListedTable[i] = nullptr;
    --nListedRecords;
}

// A vehicle may be entered from within this distance of its body's surface.
constexpr float ENTER_DISTANCE = 10.0f;
// Ticks between two enter or exit actions of one player.
constexpr float CHANGE_VEHICLE_TICKS = 36.4f;
// Compared with the Y part of the body's Up vector; for a unit vector 0.5 means a tilt of 60
// degrees, and anything beyond that counts as tipped over.
constexpr float TIPPED_UP_Y = 0.5f;
constexpr float RIGHTING_TURN = 3.1415925f;

// The first project of a record is its body, which carries the position, the Mother link and the
// children. The record must have at least one project; code that may meet an unbuilt one tests
// nProjects first.
OrgProjectStruct* Body(const OrgPlayerStruct* p) { return Pro[p->pProjects[0]]; }

// Grows the table to hold entry n (new entries NULL) and puts a zeroed record there.
OrgPlayerStruct* FetchRecord(OrgPlayerStruct**& table, int& count, int& capacity, int n, const char* caller,
                             const char* growFailure) {
    if (n >= capacity) {
        // Rounds up to a whole number of steps that holds index n: n equal to one step gives two
        // steps. The old table stays valid if realloc fails, since table is assigned only
        // afterwards.
        int wanted = (n / PLAYER_TABLE_STEP + 1) * PLAYER_TABLE_STEP;
        void* grown = std::realloc(table, static_cast<size_t>(wanted) * sizeof(OrgPlayerStruct*));
        if (!grown) {
            Error("%s", growFailure);
            return nullptr;
        }
        table = static_cast<OrgPlayerStruct**>(grown);
        for (int i = capacity; i < wanted; ++i) table[i] = nullptr;
        capacity = wanted;
    }
    // An entry in use is refused rather than replaced, as its record would be lost. This is why
    // entries outside the live ones have to be NULL.
    if (table[n]) {
        Error("%s(%d) entry in use", caller, n);
        return nullptr;
    }
    auto* record = static_cast<OrgPlayerStruct*>(std::calloc(1, sizeof(OrgPlayerStruct)));
    if (!record) {
        Error("out of mem, fetch players");
        return nullptr;
    }
    table[n] = record;
    // The count only grows here. Fetching an index beyond the end leaves NULL entries below it, so
    // loops over a table have to expect them.
    if (count < n + 1) count = n + 1;
    return record;
}

// Closes the gap at entry i; the last entry becomes NULL.
void CloseGap(OrgPlayerStruct** table, int& count, int i) {
    for (int k = i; k + 1 < count; ++k) table[k] = table[k + 1];
    --count;
    table[count] = nullptr;
}

int IndexIn(OrgPlayerStruct* const* table, int count, const OrgPlayerStruct* p) {
    for (int i = 0; i < count; ++i)
        if (table[i] == p) return i;
    return -1;
}

void ZeroBoth(VertexStruct& v) { v.RX = v.RY = v.RZ = v.PX = v.PY = v.PZ = 0.0f; }

void ClearFlag(OrgProjectStruct* p, uint32_t bit) {
    p->Flag &= ~bit;
    SetCollisionFlags(p);
}

// The item carried on the hand: its first child.
OrgProjectStruct* HandItem(const OrgPlayerStruct* p) {
    // Hand is an index into Pro, and a value outside 0 to PMax - 1 means there is no hand to look
    // at.
    if (p->Hand < 0 || p->Hand >= PMax) return nullptr;
    OrgProjectStruct* hand = Pro[p->Hand];
    return hand->nChilds > 0 ? hand->pChilds[0] : nullptr;
}

// A rider and his vehicle share one stock of ammunition while he sits in it: the
// vehicle adds his to its own when he gets in (so a vehicle that was given
// ammunition keeps it), and he takes the whole stock with him when he gets out,
// leaving the vehicle empty, so that no round is lost or made twice.
int16_t PooledAmmunition(int16_t vehicle, int16_t rider) {
    // Added as int so that the sum cannot overflow before it is clamped: 30000 + 5000 gives 32767.
    int sum = static_cast<int>(vehicle) + rider;
    if (sum > INT16_MAX) return INT16_MAX;
    if (sum < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(sum);
}

// Seats p in the vehicle. Flag 1 is an entry during play, which also rights a tipped vehicle and
// pools the ammunition; flag 0 only restores a seating that already exists elsewhere. A dead
// player, a vehicle without armor or a player who is already seated is refused with an Error.
void EnterVehicle(OrgPlayerStruct* p, OrgPlayerStruct* vehicle, int flag) {
    OrgProjectStruct* body = Body(p);
    OrgProjectStruct* vBody = Body(vehicle);
    if (p->Health < 1) {
        Error("ForceChangevehicle player is dead");
        return;
    }
    VertexStruct direction = vBody->Dof;
    AlignProject(body, &direction);
    vehicle->Team = p->Team;
    if (vehicle->Armor <= 0) {
        Error("ForceChangevehicle vehicle is dead");
        return;
    }
    if (body->Mother) {
        Error("ForceChangeVehilce() Mother exists");
        return;
    }
    if (flag == 1 && vBody->Up.RY < TIPPED_UP_Y) {
        // Lying on its side or roof: set it back on its wheels.
        VertexStruct axis = vBody->Dof;
        RotateProject(vBody, nullptr, &axis, RIGHTING_TURN);
        // Y grows downwards, so -40 lifts the body before the rider is attached and gives it room
        // after the half turn.
        MoveProject(vBody, 0.0f, -40.0f, 0.0f);
    }
    AttachPlayers(vehicle, p);
    PlaceProject(body, 0.0f, 0.0f, 0.0f);
    vehicle->Flags |= PLAYER_OCCUPIED;
    for (int i = 0; i < p->nProjects; ++i) ClearFlag(Pro[p->pProjects[i]], PRO_VISIBLE);
    if (OrgProjectStruct* item = HandItem(p)) ClearFlag(item, PRO_VISIBLE);
    // The rider's own numbers are not cleared: with 50 in the vehicle and 20 on him the vehicle
    // gets 70, and if 10 are fired he leaves with 60. With flag 0 the pooling is left out, because
    // it would add his rounds to a stock that already includes them.
    if (flag == 1) {
        vehicle->Bullets = PooledAmmunition(vehicle->Bullets, p->Bullets);
        vehicle->Gas = PooledAmmunition(vehicle->Gas, p->Gas);
        vehicle->Shells = PooledAmmunition(vehicle->Shells, p->Shells);
    }
    StartEngine(vehicle);
    EnableVehicle(vehicle);
}

// Takes p out of the vehicle his body hangs on. Flag 1 also hands him the ammunition, stops the
// vehicle's controls and puts him beside it; with any other flag he comes out at the vehicle's own
// position.
void LeaveVehicle(OrgPlayerStruct* p, int flag) {
    OrgProjectStruct* body = Body(p);
    if (!body->Mother) {
        Error("ForceChangeVehicle() no vehicle");
        return;
    }
    // The vehicle is known only through the Mother link, so it has to be looked up before
    // DettachPlayers.
    OrgPlayerStruct* vehicle = body->Mother->Player;
    if (!vehicle) {
        Error("ForceChangeVehicle() pMother->Player = NULL");
        return;
    }
    OrgProjectStruct* vBody = Body(vehicle);
    vehicle->Flags &= static_cast<uint16_t>(~PLAYER_OCCUPIED);
    DettachPlayers(vehicle, p);

    VertexStruct offset{};
    if (flag == 1) {
        p->Bullets = vehicle->Bullets;
        p->Gas = vehicle->Gas;
        p->Shells = vehicle->Shells;
        vehicle->Bullets = vehicle->Gas = vehicle->Shells = 0;
        vehicle->Pitch = vehicle->Roll = vehicle->Yaw = vehicle->Speed = 0.0f;
        vehicle->ShipStatus = 0;
        // ForceChangeVehicle gets no vehicle when a player leaves, so the vehicle's stamp is set
        // here.
        vehicle->ChangeVehicleStart = gPacketCounter;
        // Ten percent more than the vehicle's radius, to its right: a radius of 100 puts the
        // player 110 from its centre.
        float reach = vBody->RadiusR * 1.1f;
        offset.RX = vBody->Right.RX * reach;
        offset.RY = vBody->Right.RY * reach;
        offset.RZ = vBody->Right.RZ * reach;
        VertexStruct direction = vBody->Dof;
        AlignProject(body, &direction);
        // Starts at 1 because part 0 is the body, which AlignProject has just turned; the other
        // parts copy its axes.
        for (int i = 1; i < p->nProjects; ++i) {
            OrgProjectStruct* part = Pro[p->pProjects[i]];
            part->Dof = body->Dof;
            part->Up = body->Up;
            part->Right = body->Right;
        }
    }

    // The land test below starts from a face, and the vehicle's is the nearest one known for the
    // new position.
    body->LandFace = vBody->LandFace;
    VertexStruct at = WorldPosition(vBody);
    at.RX += offset.RX;
    at.RY += offset.RY;
    at.RZ += offset.RZ;
    // Under an overhang the point can lie below the land: out on top instead.
    // Off the landscape there is no land to test.
    if (body->LandFace) {
        VertexStruct normal{};
        float land = LandHeightR(body->LandFace, &at, &normal);
        // Smaller Y is higher, so land < at.RY means the land lies above the point: land at 100
        // and a point at 120 put the player at 95.
        if (land < at.RY) at.RY = land - 5.0f;
    }
    PlaceProject(body, at.RX, at.RY, at.RZ);
    body->Flag &= ~PRO_PLACED;
    body->DetectPosition.RX = body->DetectPosition.PX = at.RX;
    body->DetectPosition.RY = body->DetectPosition.PY = at.RY;
    body->DetectPosition.RZ = body->DetectPosition.PZ = at.RZ;

    p->Speed = p->Pitch = p->Yaw = p->Roll = 0.0f;
    p->ShipStatus = 0;
    // The player keeps the vehicle's motion when he gets out, while his own controls start from
    // zero.
    body->Speed.RX = vBody->Speed.RX;
    body->Speed.RY = vBody->Speed.RY;
    body->Speed.RZ = vBody->Speed.RZ;
    if (OrgProjectStruct* item = HandItem(p)) {
        item->Flag |= PRO_VISIBLE;
        SetCollisionFlags(item);
    }
    EndEngine(vehicle);
}

}  // namespace

// Returns a zeroed record at index n, or NULL after an Error. It is in the table but not in the
// linked list until CreatePlayer has run; passing nPlayers appends.
OrgPlayerStruct* FetchNextpPlayers(int n) {
    // Input frames and score lines have room for 16 humans.
    if (n < 0 || n >= MAX_HUMAN_PLAYERS) {
        Error("FetchNextpPlayers(%d) no room for another player", n);
        return nullptr;
    }
    return FetchRecord(pPlayers, nPlayers, nPlayersChunk, n, "FetchNextpPlayers", "out of mem, fetch players");
}

OrgPlayerStruct* FetchNextpNotUsedPlayers(int n) {
    if (n < 0 || n > 0x7FFF) {
        Error("FetchNextpNotUsedPlayers(%d) out of range", n);
        return nullptr;
    }
    return FetchRecord(pNotUsedPlayers, nNotUsedPlayers, nNotUsedPlayersChunk, n, "FetchNextpNotUsedPlayers",
                       "out of mem, fetch notused");
}

// Appends an existing record to the vehicle table. The fetch is used only to grow the table and
// claim the next entry, so its fresh record is freed and p put in its place; the count has already
// gone up, hence the - 1. pPlayers is left as it is.
void MoveToNotUsedPlayers(OrgPlayerStruct* p) {
    OrgPlayerStruct* fresh = FetchNextpNotUsedPlayers(nNotUsedPlayers);
    if (!fresh) return;
    std::free(fresh);
    pNotUsedPlayers[nNotUsedPlayers - 1] = p;
    EndEngine(p);
}

OrgPlayerStruct* GetFirstCreatedPlayer() { return FirstCreatedPlayer; }

// Compares addresses only and never reads through p, so it can be asked about a record that may
// have been freed. A new record at the same address would answer true as well.
bool IsListed(const OrgPlayerStruct* p) {
    if (!p || ListedTable.empty()) return false;
    size_t mask = ListedTable.size() - 1;
    for (size_t i = ListedSlot(p, mask); ListedTable[i]; i = (i + 1) & mask)
        if (ListedTable[i] == p) return true;
    return false;
}

// FireStart should be changed through here so that the log names the players whose value changed.
// A player can appear more than once. When the log is full further names are dropped and
// FireStartLogFull is set, after which a reader cannot rely on the log being complete.
void SetFireStart(OrgPlayerStruct* p, int32_t tick) {
    p->FireStart = tick;
    if (nFireStartLog < FIRE_START_LOG)
        FireStartLog[nFireStartLog++] = p;
    else
        FireStartLogFull = true;
}

void ClearFireStartLog() {
    nFireStartLog = 0;
    FireStartLogFull = false;
}

void CreatePlayer(OrgPlayerStruct* p, int Type, float x, float y, float z) {
    CreateShip(p, Type, x, y, z);
    LoadVehicleTempParameters(Type, p);
    p->OrgArmor = p->Armor;
    p->Counter = NO_COUNTER;
    p->MotherCounter = NO_COUNTER;
    // A record whose Next points to itself is built but not listed; RemoveOrderPlayer and
    // ChangeVehicle test for this. AddOrderPlayer then replaces it with NULL, the end of the list.
    p->Next = p;
    AddOrderPlayer(p);
}

// Appends p at the tail, so the list keeps the order of creation and the Counters run 0, 1, 2
// without gaps. Listing a record twice would close the list into a ring, so that is refused.
void AddOrderPlayer(OrgPlayerStruct* p) {
    if (!p) {
        Error("AddOrderPlayer InPlayer == NULL");
        return;
    }
    if (IsListed(p)) {
        Error("AddOrderPlayer() already ordered");
        return;
    }
    p->Next = nullptr;
    InsertListed(p);
    ++CreatedListChanges;
    if (!FirstCreatedPlayer) {
        p->Counter = 0;
        FirstCreatedPlayer = p;
        return;
    }
    OrgPlayerStruct* tail = FirstCreatedPlayer;
    while (tail->Next) tail = tail->Next;
    p->Counter = tail->Counter + 1;
    tail->Next = p;
}

// Takes p out of the list and the address table; a record that points to itself is not listed and
// is ignored.
void RemoveOrderPlayer(OrgPlayerStruct* p) {
    if (!p || p->Next == p) return;
    if (!FirstCreatedPlayer) {
        Error("RemoveOrderPlayer failed A!");
        return;
    }
    if (FirstCreatedPlayer == p) {
        FirstCreatedPlayer = p->Next;
    } else {
        OrgPlayerStruct* q = FirstCreatedPlayer;
        while (q->Next && q->Next != p) q = q->Next;
        if (!q->Next) {
            Error("RemoveorderPlayer");
            return;
        }
        q->Next = p->Next;
    }
    EraseListed(p);
    ++CreatedListChanges;
    int counter = 0;
    // Numbers the rest afresh to close the gap: after removing 1 from 0, 1, 2, 3 the last two
    // become 1 and 2. A Counter noted before a removal may therefore name another record
    // afterwards.
    for (OrgPlayerStruct* q = FirstCreatedPlayer; q; q = q->Next) q->Counter = counter++;
    p->Next = p;
}

// With RemoveFromLists 1 the record leaves its table and is freed, so p must not be used
// afterwards. With another value the projects and the list entry go, but the record keeps its
// table entry and memory. A record that is in neither table is not freed.
void DeletePlayer(OrgPlayerStruct* p, int RemoveFromLists) {
    if (!p) {
        Error("DeletePlayer: pPlayer == NULL");
        return;
    }
    std::printf("DeletePlayer ptr=%p type=%d Counter=%d RemoveFromLists=%d at %d\n", static_cast<void*>(p), p->Type,
                p->Counter, RemoveFromLists, gPacketCounter);
    std::fflush(stdout);
    DeleteAllPtrEvents(p);
    ResetAI(nullptr, p);

    if (p->nProjects > 0) {
        OrgProjectStruct* body = Body(p);
        // This actor first leaves whatever it sits on. A gun is simply detached, while a human
        // gets out in the regular way with flag 1 and so takes the ammunition along.
        if (body->Mother) {
            OrgPlayerStruct* owner = body->Mother->Player;
            if (!owner) {
                Error("DeletePlayer Mother->Player == NULL");
                return;
            }
            if (p->Flags & PLAYER_VEHICLE)
                DettachPlayers(owner, p);
            else
                ForceChangeVehicle(p, nullptr, 1);
        }
        // Guns riding on this actor go with it; riders get out.
        for (int i = 0; i < body->nChilds;) {
            OrgProjectStruct* child = body->pChilds[i];
            OrgPlayerStruct* other = child ? child->Player : nullptr;
            // Skips plain parts and items, this actor's own parts, and parts of another actor that
            // are not its body. Only an actor seated directly on this body is handled.
            if (!other || other == p || other->nProjects < 1 || Body(other)->Mother != body) {
                ++i;
                continue;
            }
            // Remembered to prove progress: the scan starts again after each removal, so a child
            // that stayed attached would keep it going forever.
            int before = body->nChilds;
            if ((other->Flags & PLAYER_VEHICLE) && RemoveFromLists == 1 && GetPlayerAI(other))
                DeletePlayerPtrAI(other);  // a gun an AI drives goes with its AI, and no AI is left on it
            else if (other->Flags & PLAYER_VEHICLE)
                DeletePlayer(other, RemoveFromLists);
            else
                ForceChangeVehicle(other, nullptr, 1);
            if (body->nChilds >= before) {
                Error("DeletePlayer fails");
                return;
            }
            // The child list has shifted, and a nested deletion may have taken out more than one
            // entry, so the old index means nothing.
            i = 0;
        }
    }

    RemoveOrderPlayer(p);
    DeleteShip(p);
    // Clears what still points to p in Pro, which has to happen before the record is freed.
    RemovePlayerPtrs(p);

    if (RemoveFromLists != 1) return;
    // The human table is searched first, and a record found there is freed without its DieFunction
    // being called.
    int i = IndexIn(pPlayers, nPlayers, p);
    if (i >= 0) {
        // The score lines of the players above move down with them.
        CloseGap(pPlayers, nPlayers, i);
        RemovePlayerStatus(i);
        std::free(p);
        return;
    }
    i = IndexIn(pNotUsedPlayers, nNotUsedPlayers, p);
    if (i >= 0) {
        CloseGap(pNotUsedPlayers, nNotUsedPlayers, i);
        // Under the multiplayer rules a removed vehicle is queued to be built again.
        if (RespawnPlayersOn && p->DieFunction) p->DieFunction(p);
        std::free(p);
    }
}

void RemovePlayerPtrs(OrgPlayerStruct* p) {
    for (int i = 0; i < PMax; ++i)
        if (Pro[i]->Player == p) Pro[i]->Player = nullptr;
}

// Deletes from the head until the list is empty. It never holds on to a next pointer, because
// deleting one actor can delete the guns seated on it too.
void DeleteAllPlayers() {
    DeleteAIs();
    while (FirstCreatedPlayer) {
        OrgPlayerStruct* head = FirstCreatedPlayer;
        // With no DieFunction, deleting this record does not queue it to be built again.
        head->DieFunction = nullptr;
        DeletePlayer(head, 1);
        // A head that is still first was not removed, and going on would loop forever.
        if (FirstCreatedPlayer == head) {
            Error("DeleteAllPlayers");
            return;
        }
    }
    // Records fetched but never created have no list entry: free them too, so the
    // tables start empty.
    for (int i = 0; i < nPlayers; ++i) {
        std::free(pPlayers[i]);
        pPlayers[i] = nullptr;
    }
    for (int i = 0; i < nNotUsedPlayers; ++i) {
        std::free(pNotUsedPlayers[i]);
        pNotUsedPlayers[i] = nullptr;
    }
    // The capacities stay, so the tables are used again; their entries are NULL by now, as
    // FetchRecord requires.
    nNotUsedPlayers = nPlayers = 0;
}

// Adds one human player, chooses his colour and writes it back to msg for the caller. If the table
// is full, msg is left unchanged and no player is created.
void CreateNewRedPlayer(NewRedMessageStruct* msg) {
    std::printf("-----Got CreateNewRedPlayer() at time %f\n", GetExactTime());
    std::fflush(stdout);
    EatAllPackets();
    if (localPlayer > 0) CheckAttachedPlayers();

    // Counted before the fetch, because the new record has Color 0 and would otherwise count as an
    // even one.
    int highest = 0, odd = 0, even = 0;
    for (int i = 0; i < nPlayers; ++i) {
        if (!pPlayers[i]) continue;
        int c = pPlayers[i]->Color;
        if (c > highest) highest = c;
        (c & 1 ? odd : even) += 1;
    }
    OrgPlayerStruct* p = FetchNextpPlayers(nPlayers);
    if (!p) return;
    // Colours alternate between the teams: odd ones are team A, even ones team B.
    int color = 1;
    if (RespawnPlayersOn) {
        color = highest + 1;
        // An odd colour is wanted when the odd ones are not in the majority. Colours 1, 3, 4 give
        // two odd and one even, so 5 is raised to the even 6; colours 1, 2 are balanced and 3
        // stays. Starting above the highest colour keeps it unique.
        if ((even >= odd) != ((color & 1) != 0)) ++color;
    }
    msg->Color = static_cast<uint8_t>(color);

    VertexStruct start{};
    SetPlayerRespawnPosition(color, &start);
    CreatePlayer(p, TYPE_RED, start.RX, start.RY, start.RZ);
    std::printf("nPlayers=%d CreateRed(%f,%f,%f)\n", nPlayers, start.RX, start.RY, start.RZ);
    PlayerCreated(p);
    p->Color = static_cast<uint8_t>(color);
    ResetAllProjects = 1;
    std::printf("-----CreateNewRedPlayer() finished at time %f\n", GetExactTime());
    std::fflush(stdout);
}

// Gives the new player a knife, then runs the "PlayerCreated" function of each part whose script
// has one. Parts without a script or without that function are passed over.
void PlayerCreated(OrgPlayerStruct* p) {
    AddPlayerItem(p, GetProject("knife", 0));
    for (int i = 0; i < p->nProjects; ++i) {
        ScriptInstanceStruct* instance = Pro[p->pProjects[i]]->pScriptInstance;
        if (!instance) continue;
        if (FuncInfoStruct* hook = FindFunction("PlayerCreated", instance->ScriptCode)) ExecuteScript(instance, hook);
    }
}

// Seats the actors of a received world by their MotherCounter. The first pass checks that each
// Counter equals its place in the list, since the seats are found by that number.
void CheckAttachedPlayers() {
    std::printf("CheckAttachedPlayers() starts\n");
    int k = 0;
    for (OrgPlayerStruct* q = FirstCreatedPlayer; q; q = q->Next, ++k) {
        if (q->Counter != k) {
            Error("pPlayer->Counter=%d != Counter=%d", q->Counter, k);
            return;
        }
    }
    for (OrgPlayerStruct* q = FirstCreatedPlayer; q; q = q->Next) {
        if (q->MotherCounter == NO_COUNTER) continue;
        OrgPlayerStruct* mother = FirstCreatedPlayer;
        while (mother && mother->Counter != q->MotherCounter) mother = mother->Next;
        // The counter comes from a peer's message.
        if (!mother || mother == q) {
            Error("CheckAttachedPlayers() no actor %d to attach %d to", q->MotherCounter, q->Counter);
            return;
        }
        // Seated already (a rebuilt world is seated at the own player and again at its end).
        if (q->nProjects > 0 && mother->nProjects > 0 && Body(q)->Mother == Body(mother)) continue;
        // The parts stay as the host sent them: seating aligns the rider to the
        // vehicle's heading afresh, which the host's rider, turned along with
        // it, is not to the last bit.
        struct Placement {
            VertexStruct position, dof, up, right;
        };
        // Filled before the seating and written back after it, so that only the attachment remains
        // of what the seating does to the parts.
        Placement saved[MAX_PLAYER_PROJECTS];
        for (int i = 0; i < q->nProjects; ++i) {
            const OrgProjectStruct* part = Pro[q->pProjects[i]];
            saved[i] = {part->Position, part->Dof, part->Up, part->Right};
        }
        if (q->Flags & PLAYER_VEHICLE) {
            const char* name = GetPlayerTypeString(q->Type);
            std::printf("Attach %s->Counter=%d to %d\n", name ? name : "?", q->Counter, mother->Counter);
            AttachPlayers(mother, q);
        } else {
            std::printf("----Multiplayer startup: jump into vehicle MotherPlayer->Counter=%d, player counter = %d at %d\n",
                        mother->Counter, q->Counter, gPacketCounter);
            // Flag 0 leaves out the righting, the pooling of ammunition and the time stamps.
            ForceChangeVehicle(q, mother, 0);
        }
        for (int i = 0; i < q->nProjects; ++i) {
            OrgProjectStruct* part = Pro[q->pProjects[i]];
            part->Position = saved[i].position;
            part->Dof = saved[i].dof;
            part->Up = saved[i].up;
            part->Right = saved[i].right;
        }
    }
    std::printf("CheckAttachedPlayers() ends\n");
}

// A vehicle means get in, NULL means get out. With flag 1 the tick is stamped, which starts the
// wait that ChangeVehicle enforces; flag 0 leaves the stamps alone.
void ForceChangeVehicle(OrgPlayerStruct* p, OrgPlayerStruct* vehicle, int flag) {
    if (vehicle)
        EnterVehicle(p, vehicle, flag);
    else
        LeaveVehicle(p, flag);
    if (flag == 1) {
        p->ChangeVehicleStart = gPacketCounter;
        if (vehicle) vehicle->ChangeVehicleStart = gPacketCounter;
    }
}

// Handles a player's enter or exit action: a seated player gets out, otherwise the nearest vehicle
// in reach is offered to its script. An unknown player number is ignored.
void ChangeVehicle(int PlayerNr) {
    if (PlayerNr < 0 || PlayerNr >= nPlayers || !pPlayers[PlayerNr]) return;
    OrgPlayerStruct* p = pPlayers[PlayerNr];
    int entry = p->ChangeVehicleStart;
    // A stamp of 0 means no change yet. Otherwise 36 ticks after the last one are still refused
    // and 37 are accepted.
    if (entry > 0 && static_cast<float>(gPacketCounter - entry) < CHANGE_VEHICLE_TICKS) return;
    OrgProjectStruct* body = Body(p);

    if (body->Mother) {
        ForceChangeVehicle(p, nullptr, 1);
        std::printf("ChangeVehicle(player=%d)->Pos=%f,%f,%f\nDof=%f,%f,%f\nDetectPosition.R=%f,%f,%f\n"
                    "DetectPosition.P=%f,%f,%f\nSpeed.R=%f,%f,%f\nSpeed.P=%f,%f,%f at %d\n",
                    PlayerNr, body->Position.RX, body->Position.RY, body->Position.RZ, body->Dof.RX, body->Dof.RY,
                    body->Dof.RZ, body->DetectPosition.RX, body->DetectPosition.RY, body->DetectPosition.RZ,
                    body->DetectPosition.PX, body->DetectPosition.PY, body->DetectPosition.PZ, body->Speed.RX,
                    body->Speed.RY, body->Speed.RZ, body->Speed.PX, body->Speed.PY, body->Speed.PZ, gPacketCounter);
    } else {
        int nearest = -1;
        float nearestDistance = 0.0f;
        for (int i = 0; i < nNotUsedPlayers; ++i) {
            OrgPlayerStruct* v = pNotUsedPlayers[i];
            // Leaves out empty entries, unbuilt or occupied vehicles, those without armor, and
            // those that are not in the linked list (Next pointing to itself).
            if (!v || v->nProjects < 1 || (v->Flags & PLAYER_OCCUPIED) || v->Armor <= 0 || v->Next == v) continue;
            OrgProjectStruct* vBody = Body(v);
            VertexStruct at = WorldPosition(vBody);
            float dx = at.RX - body->Position.RX, dy = at.RY - body->Position.RY, dz = at.RZ - body->Position.RZ;
            float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Reach is measured from the surface: with a radius of 50 a centre distance of 59 is
            // near enough and 60 is not. The choice between several goes by the centre distance.
            if (d - vBody->RadiusR >= ENTER_DISTANCE) continue;
            if (nearest < 0 || d < nearestDistance) {
                nearest = i;
                nearestDistance = d;
            }
        }
        if (nearest >= 0) {
            // The vehicle's script decides whether the player gets in.
            ScriptInstanceStruct* instance = Body(pNotUsedPlayers[nearest])->pScriptInstance;
            if (instance) {
                if (FuncInfoStruct* hook = FindFunction("EnterVehicle", instance->ScriptCode))
                    CallScriptTwo(instance, hook, static_cast<float>(PlayerNr), static_cast<float>(nearest));
            }
            // Set even if the script does not let the player in, so the next attempt has to wait
            // as well.
            p->ChangeVehicleStart = gPacketCounter;
        }
    }
    // entry holds the stamp from before this call. The activate script of the player's body comes
    // after the vehicle handling, and a result of 1 starts the wait too.
    if (entry != gPacketCounter && RunActivateScript(body) == 1) p->ChangeVehicleStart = gPacketCounter;
}

// Parks a vehicle: its parts stop moving, turning and testing the land until EnableVehicle. A
// parked one must be turned away here, because a second pass would save the already cleared flags
// in OrgFlag and the originals would be lost.
void DisableVehicle(OrgPlayerStruct* p) {
    if (p->Flags & (PLAYER_PARKED | PLAYER_NEVERPARKED)) return;
    if (p->nProjects < 1) return;
    OrgProjectStruct* body = Body(p);
    VertexStruct under = WorldPosition(body);
    GetLandFace(body, &under);
    for (int i = 0; i < p->nProjects; ++i) {
        OrgProjectStruct* part = Pro[p->pProjects[i]];
        // A part with no land face of its own takes the body's, which was looked up just above.
        if (!part->LandFace) part->LandFace = body->LandFace;
        if (part->ShadowProject) {
            VertexStruct at = WorldPosition(part);
            GetLandFace(part, &at);
            PlaceShadow(part);
        }
        // Saved before the three bits are cleared, since EnableVehicle restores Flag from it.
        part->OrgFlag = part->Flag;
        ClearFlag(part, PRO_MOVES);
        ClearFlag(part, PRO_ROTATES);
        ClearFlag(part, PRO_HITLAND);
        part->PartOfPower = 0.0f;
        ZeroBoth(part->Speed);
        ZeroBoth(part->Acceleration);
    }
    p->Flags |= PLAYER_PARKED;
    p->WantedPartOfPower = 0.0f;
    EndEngine(p);
}

// Wakes a parked vehicle and does nothing to one that is not parked, whose OrgFlag need not be
// current. Changes made to a part's Flag while it was parked are overwritten.
void EnableVehicle(OrgPlayerStruct* p) {
    if (!(p->Flags & PLAYER_PARKED) || (p->Flags & PLAYER_NEVERPARKED)) return;
    p->Flags &= static_cast<uint16_t>(~PLAYER_PARKED);
    for (int i = 0; i < p->nProjects; ++i) {
        OrgProjectStruct* part = Pro[p->pProjects[i]];
        part->Flag = part->OrgFlag;
        SetCollisionFlags(part);
        part->DetectRotated = 0;
        part->PresentGrip = 0;
        // Set after Flag has been restored, or the restored value would wipe it out.
        part->Flag |= PRO_PLACED;
        part->nCollisions = 0.0f;
        // Forces, corrections and speeds left from before the parking are cleared, so the vehicle
        // starts from rest.
        ZeroBoth(part->PosAdjust);
        ZeroBoth(part->SpeedAdjust);
        ZeroBoth(part->Force);
        ZeroBoth(part->Speed);
        ZeroBoth(part->Acceleration);
        part->ActiveGear = 0;
        if ((part->Flag & PRO_VISIBLE) && part->PreLitIntensities && part->nTotalVertices > 0)
            std::memset(part->PreLitIntensities, 0, part->nTotalVertices * sizeof(ColorStruct));
    }
}

void StopVehicle(OrgPlayerStruct*) {}

// Empties the list and both tables without DeletePlayer, so no scripts, events or callbacks run.
// The list is taken apart first, while its records are still allocated.
void ResetPlayersForTest() {
    while (FirstCreatedPlayer) {
        OrgPlayerStruct* head = FirstCreatedPlayer;
        FirstCreatedPlayer = head->Next;
        head->Next = head;
    }
    ListedTable.clear();
    nListedRecords = 0;
    ++CreatedListChanges;
    // A table without capacity is not ours (a test may have set one up by hand).
    if (nPlayersChunk > 0) {
        // Runs to the capacity, not the count: entries beyond the count are NULL, and free accepts
        // NULL.
        for (int i = 0; i < nPlayersChunk; ++i) std::free(pPlayers[i]);
        std::free(pPlayers);
    }
    if (nNotUsedPlayersChunk > 0) {
        for (int i = 0; i < nNotUsedPlayersChunk; ++i) std::free(pNotUsedPlayers[i]);
        std::free(pNotUsedPlayers);
    }
    pPlayers = pNotUsedPlayers = nullptr;
    nPlayers = nNotUsedPlayers = nPlayersChunk = nNotUsedPlayersChunk = 0;
}
