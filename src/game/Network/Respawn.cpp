/*
 * Brings human players, vehicles and world items back into play and keeps the score lines and team
 * counters. RespawnPlayers drives it: it handles idle vehicles, then dead or displaced players,
 * then the rebirths that are due. RebirthVehicle, RebirthItem and AddRebirth queue records that
 * name a place by number, either an index into WorldItems or the order number of a marker object,
 * and CheckRebirths later turns that number back into an item or vehicle. AddWorldItem must
 * therefore have recorded an item before it can be found again. The score functions index
 * PlayerStatus as pPlayers is indexed, and the message functions carry those lines and the
 * counters over the network.
 */
#include "game/Network/Respawn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/View.h"
#include "game/Misc/World.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Network/TickLoop.h"
#include "game/Tessary/Items.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/actors/Vehicles.h"
#include "system/Fatal.h"
#include "platform/bytes.h"

// Line i belongs to pPlayers[i], so when an entry leaves that table its line has to go through
// RemovePlayerStatus with the same index.
PlayerStatusStruct PlayerStatus[16];
// Team 1 takes the players with an odd Color, team 2 those with an even one.
uint16_t nKilledTeam1 = 0, nDeathTeam1 = 0, nKilledTeam2 = 0, nDeathTeam2 = 0, nFlagsTeam1 = 0, nFlagsTeam2 = 0;
// Allocated by the first AddWorldItem and then kept; entries from nWorldItems on hold nothing
// valid. An item's index here is the Order of its rebirth record.
WorldItemStruct* WorldItems = nullptr;
int nWorldItems = 0;
// Pending rebirths in the order they were queued, not sorted by AtPacket.
RebirthStruct* RebirthVehicles = nullptr;
// Nonzero while RespawnPlayers runs, so that a nested call returns at once.
int RespawnActive = 0;

namespace {

// Idle vehicles are dealt with after this long, and deleted beyond this squared
// distance from their start (else parked).
constexpr float IDLE_VEHICLE_SECONDS = 120.0f;
// 2000 units, squared.
constexpr float FAR_FROM_START_SQUARED = 4000000.0f;
// A player moved this far (squared) in one tick was displaced.
constexpr float DISPLACED_SQUARED = 90000.0f;
// A dead player comes back once its health has run down to this.
constexpr float RESPAWN_HEALTH = -72.8f;

// Free rebirth records: one block of REBIRTH_BLOCK, made on first use and never returned.
RebirthStruct* FreeRebirths = nullptr;
// Set only after the allocation succeeded, so a failed one is tried again at the next rebirth.
bool RebirthBlockMade = false;

// Chains the zeroed records through Next and puts them in front of the free list. With three
// records the chain would be 0 to 1 to 2 to the old head, which is null on first use.
bool TakeRebirthBlock() {
    auto* block = static_cast<RebirthStruct*>(std::calloc(REBIRTH_BLOCK, sizeof(RebirthStruct)));
    if (!block) {
        Error("out of mem 980");
        return false;
    }
    for (int i = 0; i < REBIRTH_BLOCK - 1; ++i) block[i].Next = &block[i + 1];
    block[REBIRTH_BLOCK - 1].Next = FreeRebirths;
    FreeRebirths = block;
    return true;
}

// Also serves as the test for a human player: an actor that is not in pPlayers gives -1.
int HumanIndex(const OrgPlayerStruct* p) {
    for (int i = 0; i < nPlayers; ++i)
        if (pPlayers[i] == p) return i;
    return -1;
}

// A name of 0 to 3 characters fits a score line.
bool FitsScoreLine(const char* name) { return std::strlen(name) + 1 <= sizeof PlayerStatus[0].Name; }

// Left squared to save the root; compare it with squared limits such as DISPLACED_SQUARED.
float SquaredDistance(const VertexStruct& a, const VertexStruct& b) {
    float dx = a.RX - b.RX, dy = a.RY - b.RY, dz = a.RZ - b.RZ;
    return dx * dx + dy * dy + dz * dz;
}

// Compares the floats exactly, with no tolerance: an item that has shifted even slightly no longer
// counts as standing at its recorded place.
bool SamePosition(const WorldItemStruct& item, const OrgProjectStruct* p) {
    return item.Position[0] == p->Position.RX && item.Position[1] == p->Position.RY &&
           item.Position[2] == p->Position.RZ;
}

// The first world item of the project's object at exactly its position; -1 for none.
int FindWorldItem(const OrgProjectStruct* p) {
    for (int i = 0; i < nWorldItems; ++i)
        if (WorldItems[i].DataIndex == p->DataIndex && SamePosition(WorldItems[i], p)) return i;
    return -1;
}

// Turns a missing name into an empty string, so the result can go straight to printf's %s.
const char* ObjectName(int dataIndex) {
    const char* name = GetStringIndex(dataIndex);
    return name ? name : "";
}

// A new project of the world item's object, placed and turned as the world file had it.
OrgProjectStruct* PlaceWorldItem(const WorldItemStruct& item) {
    // Null when no project could be had; callers that use the result must test it.
    int k = GetProject(ObjectName(item.DataIndex), 1);
    if (k < 0) return nullptr;
    OrgProjectStruct* p = Pro[k];
    PlaceProject(p, item.Position[0], item.Position[1], item.Position[2]);
    // The three orientation vectors are copied as recorded, since PlaceProject is given the
    // position alone.
    p->Dof.RX = item.Dof[0], p->Dof.RY = item.Dof[1], p->Dof.RZ = item.Dof[2];
    p->Up.RX = item.Up[0], p->Up.RY = item.Up[1], p->Up.RZ = item.Up[2];
    p->Right.RX = item.Right[0], p->Right.RY = item.Right[1], p->Right.RZ = item.Right[2];
    return p;
}

// Queues a rebirth unless the same one is pending; at and dof (the place it is
// to come back at) are only logged.
void QueueRebirth(int Order, int Type, int AtPacket, const float at[3], const float dof[3]) {
    // One walk does two jobs: it looks for a duplicate and ends with the last record, where the
    // new one is appended.
    RebirthStruct* tail = nullptr;
    for (RebirthStruct* r = RebirthVehicles; r; r = r->Next) {
        // The pending record keeps its own AtPacket; a second request does not postpone it.
        if (r->Order == Order && r->Type == Type) return;
        tail = r;
    }
    if (!RebirthBlockMade) {
        if (!TakeRebirthBlock()) return;
        RebirthBlockMade = true;
    }
    if (!FreeRebirths) {
        Error("RebirthVehicle() out of space");
        return;
    }
    RebirthStruct* r = FreeRebirths;
    FreeRebirths = r->Next;
    // The record holds Type in 8 bits and Order in 16, so both arguments must fit for the
    // duplicate test above to recognise them later.
    r->Type = static_cast<uint8_t>(Type);
    r->Order = static_cast<uint16_t>(Order);
    r->AtPacket = AtPacket;
    r->Next = nullptr;
    if (tail)
        tail->Next = r;
    else
        RebirthVehicles = r;

    // Order means different things by type: for an item it is an index into WorldItems, for a
    // vehicle the order number of its marker object.
    bool item = Type == REBIRTH_ITEM;
    const char* name = item ? (Order < nWorldItems ? ObjectName(WorldItems[Order].DataIndex) : "")
                            : GetPlayerTypeString(Type);
    std::printf("AddRebirth(%s %s:Order=%d RespawnAtpacket=%d %f, %f, %f   (%f,%f,%f)\n", item ? "IsItem" : "IsVehicle",
                name ? name : "", Order, AtPacket, at[0], at[1], at[2], dof[0], dof[1], dof[2]);
    // The block's last record is never handed out: 127 rebirths can be pending.
    if (!FreeRebirths) Error("RebirthVehicle() out of space");
}

// Rebuilds the actor in its own record, so pPlayers[i] and pointers to the record stay valid. The
// player leaves its vehicle first, while its old body still exists.
void RespawnPlayer(int i) {
    OrgPlayerStruct* p = pPlayers[i];
    if (Pro[p->pProjects[0]]->Mother) ForceChangeVehicle(p, nullptr, 1);
    // Type and Color are saved because the record is torn down and rebuilt below.
    int type = p->Type;
    uint8_t color = p->Color;
    VertexStruct start{};
    SetPlayerRespawnPosition(color, &start);
    DeletePlayer(p, 0);
    CreatePlayer(p, type, start.RX, start.RY, start.RZ);
    PlayerCreated(p);
    // Written after CreatePlayer and PlayerCreated, so the player keeps its colour, and with it
    // its team, whatever they put there.
    p->Color = color;
    // The local player's camera jumps to the new body; both sets of coordinates are written so
    // that neither keeps the old place, and the land face belonging to that place is dropped.
    if (i == localPlayer) {
        OrgProjectStruct* body = Pro[p->pProjects[0]];
        VertexStruct at = WorldPosition(body);
        OrgProjectStruct* camera = Pro[0];
        camera->Position.RX = camera->Position.PX = at.RX;
        camera->Position.RY = camera->Position.PY = at.RY;
        camera->Position.RZ = camera->Position.PZ = at.RZ;
        camera->LandFace = nullptr;
        ForceViewInside();
        ResetView();
    }
    std::printf("Respawn player %d at %d\n", i, gPacketCounter);
    std::fflush(stdout);
}

// Vehicles left standing too long: far from their start they go (and are reborn
// there), near it they are parked.
void RespawnIdleVehicles() {
    // The index advances only when the vehicle stays in the table.
    for (int j = 0; j < nNotUsedPlayers;) {
        OrgPlayerStruct* v = pNotUsedPlayers[j];
        // nProjects is tested before pProjects[0] is used. Wrecks, parked, occupied or attached
        // vehicles are passed over, and so is one whose ChangeVehicleStart is 0 or less, which
        // means no idle time is running.
        if (!v || v->nProjects < 1 || v->Armor <= 0 || (v->Flags & (PLAYER_PARKED | PLAYER_OCCUPIED)) ||
            Pro[v->pProjects[0]]->Mother || v->ChangeVehicleStart <= 0 ||
            static_cast<float>(gPacketCounter - v->ChangeVehicleStart) * (1.0f / TICKS_PER_SECOND) <=
                IDLE_VEHICLE_SECONDS) {
            ++j;
            continue;
        }
        if (SquaredDistance(Pro[v->pProjects[0]]->Position, v->RespawnPosition) > FAR_FROM_START_SQUARED) {
            // Frees the record, so v must not be used after this; the log line takes its number
            // from j.
            DeletePlayer(v, 1);
            std::printf("Respawn Vehicle %d at %d\n", j, gPacketCounter);
            std::fflush(stdout);
            continue;  // the next vehicle has moved into this entry
        }
        // Stops the idle clock, so later passes skip the vehicle.
        v->ChangeVehicleStart = 0;
        DisableVehicle(v);
        ++j;
    }
}

// Dead players come back after two seconds; players thrown far in one tick at once.
void RespawnDeadPlayers() {
    for (int i = 0; i < nPlayers; ++i) {
        OrgPlayerStruct* p = pPlayers[i];
        if (!p || p->nProjects < 1) continue;
        OrgProjectStruct* body = Pro[p->pProjects[0]];
        // DetectPosition is copied into a plain vertex so that SquaredDistance can take it.
        VertexStruct detected{};
        detected.RX = body->DetectPosition.RX, detected.RY = body->DetectPosition.RY,
        detected.RZ = body->DetectPosition.RZ;
        // More than 300 units from DetectPosition counts as displaced. A body attached to a mother
        // is exempt.
        bool displaced = !body->Mother && SquaredDistance(body->Position, detected) > DISPLACED_SQUARED;
        bool respawn = displaced;
        if (p->Health <= 0) {
            // While the player is dead, Health doubles as the respawn timer and loses 1 per pass.
            // From 0 it reaches -72 after 72 passes, still above the limit, and -73 on the 73rd,
            // which brings the player back. A player killed at -10 waits 63 passes.
            p->Health = static_cast<int16_t>(p->Health - 1);
            if (static_cast<float>(p->Health) > RESPAWN_HEALTH) {
                if (i == localPlayer) ViewOutside();
            } else {
                if (i == localPlayer) ViewInside();
                respawn = true;
            }
        }
        // Called once even if the player is both displaced and due.
        if (respawn) RespawnPlayer(i);
    }
}

}  // namespace

void SetPlayerRespawnPosition(int Color, VertexStruct* v) {
    // In a free-for-all the colour is ignored and the parity of the tick picks the side.
    bool freeForAll = RespawnPlayersOn && PlayInfo()->MultiplayType == 0;
    unsigned tick = static_cast<unsigned>(gPacketCounter);
    bool teamA = freeForAll ? (tick & 1u) != 0 : (Color & 1) != 0;
    const ShortVertexStruct* points = teamA ? TeamAPositions : TeamBPositions;
    unsigned n = teamA ? nTeamAPositions : nTeamBPositions;
    // With no start points for the side, the result is the origin; the test on n also keeps the
    // modulo from dividing by zero.
    ShortVertexStruct at = {0.0f, 0.0f, 0.0f};
    // The tick spreads the players over the points: at tick 7 with 4 points, point 3 is taken.
    if (n > 0) at = points[tick % n];
    v->RX = at.X;
    v->RY = at.Y;
    v->RZ = at.Z;
}

void RespawnPlayers() {
    // The flag is cleared at the end, so a new early return between the passes would block
    // respawning until ResetRulesForTest.
    if (!RespawnPlayersOn || RespawnActive) return;
    RespawnActive = 1;
    RespawnIdleVehicles();
    RespawnDeadPlayers();
    CheckRebirths();
    RespawnActive = 0;
}

// Finds the marker by the vehicle's RespawnPosition, so that value must still be exactly the
// marker's position. Without a marker the vehicle is not queued.
void RebirthVehicle(OrgPlayerStruct* vehicle) {
    if (!RespawnPlayersOn) return;
    // The start marker: an empty object at exactly the vehicle's start.
    const OrgProjectStruct* marker = nullptr;
    for (const OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed) {
        // An entry linked to itself would keep this loop from ending.
        if (p->NextEnumed == p) {
            Error("pPro->Next == NextEnumed 2");
            return;
        }
        if ((p->Flag & PRO_INUSE) && p->nTotalVertices == 0 && p->Position.RX == vehicle->RespawnPosition.RX &&
            p->Position.RY == vehicle->RespawnPosition.RY && p->Position.RZ == vehicle->RespawnPosition.RZ) {
            marker = p;
            break;
        }
    }
    if (!marker) return;
    // The queue stores the order number instead of the project index. Converting it there and back
    // first proves that CheckRebirths will be led to this same marker.
    int order = FindProjectOrder(marker->ProInx);
    int back = FindOrderProjectIndex(order);
    if (back != marker->ProInx) {
        Error("Order=%d newinx=%d inx=%d", order, back, marker->ProInx);
        return;
    }
    const float at[3] = {marker->Position.RX, marker->Position.RY, marker->Position.RZ};
    const float dof[3] = {marker->Dof.RX, marker->Dof.RY, marker->Dof.RZ};
    QueueRebirth(order, vehicle->Type, gPacketCounter + REBIRTH_DELAY_TICKS, at, dof);
}

// The range test guards just the lookup of the logged place; a request outside it is queued as
// well, with zeros in the log.
void AddRebirth(int Order, int Type, int AtPacket) {
    const float none[3] = {0.0f, 0.0f, 0.0f};
    if (Type == REBIRTH_ITEM && Order >= 0 && Order < nWorldItems)
        QueueRebirth(Order, Type, AtPacket, WorldItems[Order].Position, WorldItems[Order].Dof);
    else
        QueueRebirth(Order, Type, AtPacket, none, none);
}

void CheckRebirths() {
    // Looks at the head alone: a record further back waits until those before it are done, even if
    // its own tick has come.
    while (RebirthVehicles && gPacketCounter >= RebirthVehicles->AtPacket) {
        RebirthStruct* r = RebirthVehicles;
        if (r->Type == REBIRTH_ITEM) {
            if (r->Order >= nWorldItems) {
                Error("Rebirth of world item %d of %d", r->Order, nWorldItems);
                return;
            }
            const WorldItemStruct& w = WorldItems[r->Order];
            const char* name = ObjectName(w.DataIndex);
            OrgProjectStruct* p = PlaceWorldItem(w);
            std::printf("CheckRebirths() RebirthItem(%s:Order=%d %f, %f, %f   (%f,%f,%f)\n", name, r->Order,
                        w.Position[0], w.Position[1], w.Position[2], w.Dof[0], w.Dof[1], w.Dof[2]);
            if (p) HighlightItem(p->ProInx);  // loose again, to be picked up
            if (!p || !(p->Flag & PRO_WORLDITEM)) {
                Error("Rebirth %s no item", name);
                return;
            }
        } else {
            int k = FindOrderProjectIndex(r->Order);
            // The record stays at the head, so the next call tries it again.
            if (k < 0) return;
            const OrgProjectStruct* marker = Pro[k];
            const char* name = GetPlayerTypeString(r->Type);
            std::printf("CheckRebirths() RebirthVehicle(%s:Order=%d %f, %f, %f   (%f,%f,%f)\n", name ? name : "",
                        r->Order, marker->Position.RX, marker->Position.RY, marker->Position.RZ, marker->Dof.RX,
                        marker->Dof.RY, marker->Dof.RZ);
            NewVehicle(r->Type, marker->Position.RX, marker->Position.RY, marker->Position.RZ, marker->LandFace);
        }
        // Unlinked after the item or vehicle has been made, and handed back to the free list for
        // QueueRebirth.
        RebirthVehicles = r->Next;
        r->Next = FreeRebirths;
        FreeRebirths = r;
    }
}

int CountRebirths() {
    int n = 0;
    for (const RebirthStruct* r = RebirthVehicles; r; r = r->Next) ++n;
    return n;
}

// Call it while the item stands at its original place: the position stored here is the key by
// which FindWorldItem recognises it later.
void AddWorldItem(OrgProjectStruct* p) {
    if (!RespawnPlayersOn) return;
    if (!WorldItems) {
        WorldItems = static_cast<WorldItemStruct*>(std::calloc(MAX_WORLD_ITEMS, sizeof(WorldItemStruct)));
        if (!WorldItems) {
            Error("out of mem 830");
            return;
        }
    }
    WorldItemStruct& w = WorldItems[nWorldItems];
    w.DataIndex = static_cast<uint16_t>(p->DataIndex);
    w.Position[0] = p->Position.RX, w.Position[1] = p->Position.RY, w.Position[2] = p->Position.RZ;
    w.Dof[0] = p->Dof.RX, w.Dof[1] = p->Dof.RY, w.Dof[2] = p->Dof.RZ;
    w.Up[0] = p->Up.RX, w.Up[1] = p->Up.RY, w.Up[2] = p->Up.RZ;
    w.Right[0] = p->Right.RX, w.Right[1] = p->Right.RY, w.Right[2] = p->Right.RZ;
    ++nWorldItems;
    if (nWorldItems >= MAX_WORLD_ITEMS) Error("Max: nWorldItems=%d >= %d\n", nWorldItems, MAX_WORLD_ITEMS);
}

// Keeps the memory; AddWorldItem overwrites the entries from the start.
void ResetWorldItems() { nWorldItems = 0; }

// Looks the item up by its current position, so it must run before the item is moved away. One
// that is not at a recorded place is ignored.
void RebirthItem(OrgProjectStruct* p) {
    if (!RespawnPlayersOn || !RebirthItemValid) return;
    int i = FindWorldItem(p);
    if (i >= 0) AddRebirth(i, REBIRTH_ITEM, gPacketCounter + REBIRTH_DELAY_TICKS);
}

// Checks that each recorded item is either lying loose at its place or waiting for rebirth. With
// 10 recorded and 2 picked up, 8 loose and 2 pending make the sum right.
void CheckWorldItems() {
    int count = 0;
    for (const OrgProjectStruct* p = FirstEnumerated; p && p->NextEnumed != p; p = p->NextEnumed)
        if ((p->Flag & PRO_WORLDITEM) && !p->Mother && p->EventStart == -1 && FindWorldItem(p) >= 0) ++count;
    for (const RebirthStruct* r = RebirthVehicles; r; r = r->Next)
        if (r->Type == REBIRTH_ITEM) ++count;
    if (count != nWorldItems) Error("CheckWorldItems(%d < %d)", count, nWorldItems);
}

void RecreateAllItems() {
    std::printf("RecreateAllItems start\n");
    if (nWorldItems > 0) {
        // Remembers which items were lying loose, so that those already taken are not placed a
        // second time.
        std::vector<char> marked(static_cast<size_t>(nWorldItems), 0);
        // Starts at 1 because Pro[0] is the camera. Freeing is finished before anything is placed,
        // so the scan cannot run into an item it has just recreated.
        for (int k = 1; k < PMax; ++k) {
            OrgProjectStruct* p = Pro[k];
            if (!(p->Flag & PRO_INUSE) || !(p->Flag & PRO_WORLDITEM) || p->Player || p->Mother) continue;
            int i = FindWorldItem(p);
            if (i < 0) {
                Error("RecreateAllItems() %s ProInx=%d", ObjectName(p->DataIndex), k);
                return;
            }
            marked[static_cast<size_t>(i)] = 1;
            FreeProject(p);
        }
        for (int i = 0; i < nWorldItems; ++i) {
            if (!marked[static_cast<size_t>(i)]) continue;
            const WorldItemStruct& w = WorldItems[i];
            PlaceWorldItem(w);
            std::printf("%d ReCreateItem(%s) Pos=%f,%f,%f\n", i, ObjectName(w.DataIndex), w.Position[0], w.Position[1],
                        w.Position[2]);
        }
    }
    std::printf("RecreateAllItems end\n");
}

// Adds to a player's line and to its team's counters; kills may be negative. Actors that are not
// human players are ignored, and a null name leaves the name as it is.
void ChangePlayerStatus(OrgPlayerStruct* p, const char* name, int kills, int deaths) {
    int i = HumanIndex(p);
    if (i < 0) return;
    PlayerStatusStruct& line = PlayerStatus[i];
    if (name) {
        if (!FitsScoreLine(name)) {
            Error("ChangePlayerStatus() 1");
            return;
        }
        // Clearing the whole field removes the rest of a longer old name and supplies the
        // terminator, which the copy below leaves out.
        std::memset(line.Name, 0, sizeof line.Name);
        std::memcpy(line.Name, name, std::strlen(name));
    }
    // A count never drops below 0 (a suicide of a player without kills).
    auto add = [](uint16_t& count, int amount) {
        // Summed as int so that a negative result can be seen before it is stored unsigned: 3 and
        // -1 give 2, 0 and -1 give 0.
        int total = count + amount;
        count = static_cast<uint16_t>(total < 0 ? 0 : total);
    };
    if (!(line.nKills == 0 && kills < 1)) add(line.nKills, kills);
    add(line.nDeaths, deaths);
    bool team1 = (p->Color & 1) != 0;
    // The team total is limited separately from the player's line: a suicide by a player with 0
    // kills leaves the line at 0 but takes a team total of 5 down to 4.
    uint16_t& killed = team1 ? nKilledTeam1 : nKilledTeam2;
    uint16_t& died = team1 ? nDeathTeam1 : nDeathTeam2;
    if (!(killed == 0 && kills < 1)) add(killed, kills);
    add(died, deaths);
    std::printf("Score of player %d: %d kills, %d deaths at %d\n", i, line.nKills, line.nDeaths, gPacketCounter);
}

// Overwrites the line with absolute values and leaves the team counters alone, unlike
// ChangePlayerStatus.
void SetPlayerStatus(OrgPlayerStruct* p, const char* name, uint16_t kills, uint16_t deaths) {
    int i = HumanIndex(p);
    if (i < 0) {
        Error("SetPlayerStatus() 1");
        return;
    }
    PlayerStatusStruct& line = PlayerStatus[i];
    if (name) {
        if (!FitsScoreLine(name)) {
            Error("SetPlayerStatus() 2");
            return;
        }
        std::memset(line.Name, 0, sizeof line.Name);
        std::memcpy(line.Name, name, std::strlen(name));
    }
    line.nKills = kills;
    line.nDeaths = deaths;
}

void RemovePlayerStatus(int index) {
    constexpr int n = sizeof PlayerStatus / sizeof PlayerStatus[0];
    if (index < 0 || index >= n) return;
    for (int k = index; k + 1 < n; ++k) PlayerStatus[k] = PlayerStatus[k + 1];
    PlayerStatus[n - 1] = PlayerStatusStruct{};
}

// Six little-endian 16-bit counters, in the order in which SendGameInfoMessage writes them; change
// both together.
void DecodeGameInfo(const uint8_t in[GAMEINFO_SIZE], GameInfoMessageStruct* msg) {
    msg->nKilledTeam1 = GetLE16(in);
    msg->nDeathTeam1 = GetLE16(in + 2);
    msg->nKilledTeam2 = GetLE16(in + 4);
    msg->nDeathTeam2 = GetLE16(in + 6);
    msg->nFlagsTeam1 = GetLE16(in + 8);
    msg->nFlagsTeam2 = GetLE16(in + 10);
}

// Two header bytes, then four lines of 8 bytes at offsets 2, 10, 18 and 26: the name in 4 bytes,
// kills and deaths in 2 each. Start, cnt and the names are taken over unchecked; GotPlayerStatus
// tests them.
void DecodePlayerStatus(const uint8_t in[PLAYERSTATUS_SIZE], PlayerStatusMessageStruct* msg) {
    msg->Start = in[0];
    msg->cnt = in[1];
    for (int i = 0; i < 4; ++i) {
        const uint8_t* at = in + 2 + 8 * i;
        std::memcpy(msg->Status[i].Name, at, 4);
        msg->Status[i].nKills = GetLE16(at + 4);
        msg->Status[i].nDeaths = GetLE16(at + 6);
    }
}

// The received totals replace the local ones; nothing is added up.
void GameInfoMessage(const GameInfoMessageStruct* msg) {
    nKilledTeam1 = msg->nKilledTeam1;
    nDeathTeam1 = msg->nDeathTeam1;
    nKilledTeam2 = msg->nKilledTeam2;
    nDeathTeam2 = msg->nDeathTeam2;
    nFlagsTeam1 = msg->nFlagsTeam1;
    nFlagsTeam2 = msg->nFlagsTeam2;
}

void SendGameInfoMessage(int toPlayer) {
    uint8_t out[GAMEINFO_SIZE];
    const uint16_t counters[6] = {nKilledTeam1, nDeathTeam1, nKilledTeam2, nDeathTeam2, nFlagsTeam1, nFlagsTeam2};
    for (int i = 0; i < 6; ++i) PutLE16(out + 2 * i, counters[i]);
    DP_SendMessage(toPlayer, DP_GAMEINFO, out, GAMEINFO_SIZE);
}

void GotPlayerStatus(const PlayerStatusMessageStruct* msg) {
    // Keeps the copy inside PlayerStatus: Start 14 with cnt 2 fills the last two lines, Start 14
    // with cnt 3 is refused.
    if (msg->cnt < 1 || msg->cnt > 4 || msg->Start + msg->cnt > 16) {
        Error("DP_PLAYERSTATUS lines %d to %d out of range", msg->Start, msg->Start + msg->cnt - 1);
        return;
    }
    // The names are checked before the first line is copied, so a bad message changes nothing.
    for (int i = 0; i < msg->cnt; ++i) {
        if (!std::memchr(msg->Status[i].Name, 0, sizeof msg->Status[i].Name)) {
            Error("DP_PLAYERSTATUS name of line %d not terminated", msg->Start + i);
            return;
        }
    }
    for (int i = 0; i < msg->cnt; ++i) PlayerStatus[msg->Start + i] = msg->Status[i];
}

void SendPlayerStatus(int toPlayer) {
    if (nPlayers < 1) return;
    int first = toPlayer == nPlayers - 1 ? 0 : nPlayers - 1;
    for (int start = first; start < nPlayers; start += 4) {
        int cnt = nPlayers - start < 4 ? nPlayers - start : 4;
        // Zeroed because the message has a fixed size: unused lines go out as zeros.
        uint8_t out[PLAYERSTATUS_SIZE] = {};
        out[0] = static_cast<uint8_t>(start);
        out[1] = static_cast<uint8_t>(cnt);
        for (int i = 0; i < cnt; ++i) {
            uint8_t* at = out + 2 + 8 * i;
            std::memcpy(at, PlayerStatus[start + i].Name, 4);
            PutLE16(at + 4, PlayerStatus[start + i].nKills);
            PutLE16(at + 6, PlayerStatus[start + i].nDeaths);
        }
        DP_SendMessage(toPlayer, DP_PLAYERSTATUS, out, PLAYERSTATUS_SIZE);
    }
}

void ResetRulesForTest() {
    // The records go back to the free list one by one instead of being freed, since they are parts
    // of a single block that RebirthBlockMade keeps from being allocated again.
    while (RebirthVehicles) {
        RebirthStruct* r = RebirthVehicles;
        RebirthVehicles = r->Next;
        r->Next = FreeRebirths;
        FreeRebirths = r;
    }
    nWorldItems = 0;
    for (PlayerStatusStruct& line : PlayerStatus) line = PlayerStatusStruct{};
    nKilledTeam1 = nDeathTeam1 = nKilledTeam2 = nDeathTeam2 = nFlagsTeam1 = nFlagsTeam2 = 0;
    RespawnActive = 0;
}
