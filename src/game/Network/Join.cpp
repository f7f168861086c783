/*
 * Carries a running match into a game that joins it, and watches that the games stay in step. The
 * state of actors, parts, carried items and pending rebirths is copied into message structs,
 * packed into little-endian byte records and sent; the receiving game decodes the records and
 * applies them. WantToJoin drives the sending with time frozen, and its order matters, since
 * parts, items and rebirths refer to actors and a clock that must arrive first. After a lost
 * connection GotDeleteWorld empties the world and handles messages until a restart has come. The
 * host compares reports with its history of past ticks, and a mismatch ends in SendCorrectWorld.
 */
#include "game/Network/Join.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3dload.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Network/Respawn.h"
#include "game/Network/TickLoop.h"
#include "game/Misc/SaveGameFile.h"
#include "game/Tessary/Items.h"
#include "game/Tessary/actors/RedWeapon.h"
#include "game/Tessary/actors/Vehicles.h"
#include "system/Fatal.h"
#include "game/Tessary/shell/MenuApp.h"
#include "game/Tessary/shell/Tessary.h"
#include "engine/directin/Control.h"
#include "platform/bytes.h"
#include "system/System.h"

namespace {

// A VertexStruct holds two triples, R and P. These four helpers pick one of them, because the
// messages keep each vector as a plain array of three floats.
void FromR(float out[3], const VertexStruct& v) {
    out[0] = v.RX;
    out[1] = v.RY;
    out[2] = v.RZ;
}

void FromP(float out[3], const VertexStruct& v) {
    out[0] = v.PX;
    out[1] = v.PY;
    out[2] = v.PZ;
}

void ToR(VertexStruct& v, const float in[3]) {
    v.RX = in[0];
    v.RY = in[1];
    v.RZ = in[2];
}

void ToP(VertexStruct& v, const float in[3]) {
    v.PX = in[0];
    v.PY = in[1];
    v.PZ = in[2];
}

}  // namespace

// One number addresses both tables: numbers below VEHICLE_NUMBER_BASE index pPlayers, and from
// there on the difference indexes pNotUsedPlayers. Negative numbers and numbers past a table's
// count give nullptr, so callers must test the result.
OrgPlayerStruct* AddressedPlayer(int index) {
    if (index >= 0 && index < VEHICLE_NUMBER_BASE) return index < nPlayers ? pPlayers[index] : nullptr;
    int j = index - VEHICLE_NUMBER_BASE;
    return j >= 0 && j < nNotUsedPlayers ? pNotUsedPlayers[j] : nullptr;
}

// SetPlayerInfo is the mirror of this copy, except for CraftType and RespawnPosition, which
// NewPlayerMessage hands to CreatePlayer instead. A field added here needs its line there and its
// bytes in both EncodeNewPlayer and DecodeNewPlayer.
void PlayerToMessage(const OrgPlayerStruct* p, NewPlayerMessageStruct* msg) {
    msg->CraftType = p->Type;
    msg->Flags = p->Flags;
    msg->Pitch = p->Pitch;
    msg->Roll = p->Roll;
    msg->Yaw = p->Yaw;
    msg->Speed = p->Speed;
    msg->ShipStatus = p->ShipStatus;
    msg->Health = p->Health;
    msg->Armor = p->Armor;
    msg->ArmorAbsorbs = p->ArmorAbsorbs;
    msg->Bullets = p->Bullets;
    msg->Shells = p->Shells;
    msg->Gas = p->Gas;
    msg->Fuel = p->Fuel;
    msg->WantedPartOfPower = p->WantedPartOfPower;
    msg->Score = p->Score;
    msg->Color = p->Color;
    FromR(msg->RespawnPosition, p->RespawnPosition);
    msg->Team = p->Team;
    msg->SndDmyFlag = p->SndDmyFlag;
    // Power, turning and gear live in the actor's first part, not in the actor. Without parts
    // these four message fields keep what the caller put there, zeros when it is
    // UpdateNewPlayerMessage.
    if (p->nProjects > 0) {
        const OrgProjectStruct* body = Pro[p->pProjects[0]];
        msg->PartOfPower = body->PartOfPower;
        msg->PartOfTurning = body->PartOfTurning;
        msg->MaximumTurning = body->MaximumTurning;
        msg->ActiveGear = body->ActiveGear;
    }
}

// The struct is cleared first, so an unknown index leaves a record with just the number and the
// tick. The index is cut to one byte, so callers must keep it at 255 or below, as WantToJoin
// checks.
void UpdateNewPlayerMessage(NewPlayerMessageStruct* msg, int index) {
    std::memset(msg, 0, sizeof *msg);
    msg->Player = static_cast<uint8_t>(index);
    msg->gPacketCounter = gPacketCounter;
    const OrgPlayerStruct* p = AddressedPlayer(index);
    if (!p) {
        Error("UpdateNewPlayerMessage() no player %d", index);
        return;
    }
    PlayerToMessage(p, msg);
    // A pointer means nothing in another game, so the actor this one is attached to travels as its
    // Counter. NO_COUNTER stands for no mother, or a mother part that belongs to no player.
    msg->MotherCounter = NO_COUNTER;
    if (p->nProjects > 0) {
        const OrgProjectStruct* mother = Pro[p->pProjects[0]]->Mother;
        if (mother && mother->Player) msg->MotherCounter = static_cast<uint16_t>(mother->Player->Counter);
    }
}

void SetPlayerInfo(OrgPlayerStruct* p, const NewPlayerMessageStruct* msg) {
    // Runs before the copying, so that the message's values have the last word over any field
    // below that it changes.
    if (msg->Flags & PLAYER_PARKED) DisableVehicle(p);
    p->Flags = msg->Flags;
    p->Pitch = msg->Pitch;
    p->Roll = msg->Roll;
    p->Yaw = msg->Yaw;
    p->Speed = msg->Speed;
    p->ShipStatus = msg->ShipStatus;
    p->Health = msg->Health;
    p->Armor = msg->Armor;
    p->ArmorAbsorbs = msg->ArmorAbsorbs;
    p->Bullets = msg->Bullets;
    p->Shells = msg->Shells;
    p->Gas = msg->Gas;
    p->Fuel = msg->Fuel;
    p->WantedPartOfPower = msg->WantedPartOfPower;
    p->Score = msg->Score;
    p->Color = msg->Color;
    p->Team = msg->Team;
    p->SndDmyFlag = msg->SndDmyFlag;
    if (p->nProjects > 0) {
        OrgProjectStruct* body = Pro[p->pProjects[0]];
        body->PartOfPower = msg->PartOfPower;
        body->PartOfTurning = msg->PartOfTurning;
        body->MaximumTurning = msg->MaximumTurning;
        body->ActiveGear = msg->ActiveGear;
    }
    // Just the number is stored here; the mother may not have arrived yet, so it is not looked up.
    p->MotherCounter = msg->MotherCounter;
}

// Speed and Acceleration each hold two vectors, angular in P and linear in R. With the position
// and three axes that makes eight vectors, the same eight that EncodePartInfo writes.
void ProjectToPartInfo(PartInfoMessageStruct* msg, const OrgProjectStruct* project) {
    FromR(msg->Position, project->Position);
    FromR(msg->Dof, project->Dof);
    FromR(msg->Up, project->Up);
    FromR(msg->Right, project->Right);
    FromP(msg->SpeedAngular, project->Speed);
    FromR(msg->SpeedLinear, project->Speed);
    FromP(msg->AccelerationAngular, project->Acceleration);
    FromR(msg->AccelerationLinear, project->Acceleration);
}

void PartInfoToProject(const PartInfoMessageStruct* msg, OrgProjectStruct* project) {
    ToR(project->Position, msg->Position);
    ToR(project->Dof, msg->Dof);
    ToR(project->Up, msg->Up);
    ToR(project->Right, msg->Right);
    ToP(project->Speed, msg->SpeedAngular);
    ToR(project->Speed, msg->SpeedLinear);
    ToP(project->Acceleration, msg->AccelerationAngular);
    ToR(project->Acceleration, msg->AccelerationLinear);
}

// On a bad index or part the record keeps its two numbers and is otherwise zero. A valid part runs
// from 0 to nProjects - 1.
void UpdatePartInfoMessage(PartInfoMessageStruct* msg, int index, int part) {
    std::memset(msg, 0, sizeof *msg);
    msg->Player = static_cast<uint8_t>(index);
    msg->PlayerProjIndex = static_cast<uint8_t>(part);
    const OrgPlayerStruct* p = AddressedPlayer(index);
    if (!p || part < 0 || part >= p->nProjects) {
        Error("UpdatePartInfoMessage() no part %d of player %d", part, index);
        return;
    }
    ProjectToPartInfo(msg, Pro[p->pProjects[part]]);
}

namespace {

// Into the part the record names; false when there is no such part.
bool WritePartInfo(const PartInfoMessageStruct* msg) {
    // The record carries its own address, actor number and part number, and touches no other part.
    // The actor must already exist with its parts, which is why an actor's record is sent before
    // those of its parts.
    const OrgPlayerStruct* p = AddressedPlayer(msg->Player);
    if (!p || msg->PlayerProjIndex >= p->nProjects) {
        Error("SetPartInfo() no part %d of player %d", msg->PlayerProjIndex, msg->Player);
        return false;
    }
    PartInfoToProject(msg, Pro[p->pProjects[msg->PlayerProjIndex]]);
    return true;
}

}  // namespace

void SetPartInfo(const PartInfoMessageStruct* msg) {
    std::printf("-----Got SetPartInfo() at time %f\n", GetExactTime());
    if (WritePartInfo(msg)) std::printf("-----SetPartInfo() finished at time %f\n", GetExactTime());
}

// The caller owns the returned array and must free it. An index of 0 or more writes actor and part
// numbers into each record, as SetAllPartInfo needs; a negative index leaves both at zero, so such
// records hold the motion but no usable address.
PartInfoMessageStruct* ReadAllPartInfo(const OrgPlayerStruct* p, int index) {
    // At least one element is asked for, because calloc of zero elements may return null and would
    // then look like a lack of memory.
    size_t n = p->nProjects > 0 ? static_cast<size_t>(p->nProjects) : 1;
    auto* info = static_cast<PartInfoMessageStruct*>(std::calloc(n, sizeof(PartInfoMessageStruct)));
    if (!info) {
        Error("out of mem 223");
        return nullptr;
    }
    for (int k = 0; k < p->nProjects; ++k) {
        if (index >= 0) {
            UpdatePartInfoMessage(&info[k], index, k);
        } else {
            ProjectToPartInfo(&info[k], Pro[p->pProjects[k]]);
        }
    }
    return info;
}

// Inside a tick (the world reset): no wall-clock lines.
void SetAllPartInfo(const OrgPlayerStruct* p, const PartInfoMessageStruct* info, int count) {
    // The actor passed in just limits the count; where a record goes is decided by the numbers
    // inside it. The first record that cannot be placed ends the loop, and the parts written
    // before it stay changed.
    for (int k = 0; k < count && k < p->nProjects; ++k)
        if (!WritePartInfo(&info[k])) return;
}

// ---- Records on the pipe ----

namespace {

void PutFloats(uint8_t* out, const float* v, int n) {
    for (int i = 0; i < n; ++i) PutLEFloat(out + 4 * i, v[i]);
}

void GetFloats(const uint8_t* in, float* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = GetLEFloat(in + 4 * i);
}

}  // namespace

// Fields are packed without padding, so many lie at odd offsets: ShipStatus takes byte 32 and
// Health starts at 33. Writing byte by byte keeps the record independent of struct layout and
// alignment. The last field starts at 81, which makes 83 bytes in all, and DecodeNewPlayer must
// use the same offsets.
void EncodeNewPlayer(const NewPlayerMessageStruct& m, uint8_t out[NEWPLAYER_SIZE]) {
    out[0] = m.Player;
    out[1] = m.CraftType;
    PutLE16(out + 2, m.Flags);
    PutFloats(out + 4, m.RespawnPosition, 3);
    PutLEFloat(out + 16, m.Pitch);
    PutLEFloat(out + 20, m.Roll);
    PutLEFloat(out + 24, m.Yaw);
    PutLEFloat(out + 28, m.Speed);
    out[32] = m.ShipStatus;
    PutLE16(out + 33, static_cast<uint16_t>(m.Health));
    PutLE16(out + 35, static_cast<uint16_t>(m.Armor));
    PutLEFloat(out + 37, m.ArmorAbsorbs);
    PutLE16(out + 41, static_cast<uint16_t>(m.Bullets));
    PutLE16(out + 43, static_cast<uint16_t>(m.Shells));
    PutLE16(out + 45, static_cast<uint16_t>(m.Gas));
    PutLEFloat(out + 47, m.WantedPartOfPower);
    PutLEFloat(out + 51, m.Fuel);
    PutLEFloat(out + 55, m.PartOfPower);
    PutLEFloat(out + 59, m.PartOfTurning);
    PutLEFloat(out + 63, m.MaximumTurning);
    out[67] = m.ActiveGear;
    out[68] = m.Color;
    PutLE16(out + 69, m.Score);
    PutLE32(out + 71, static_cast<uint32_t>(m.gPacketCounter));
    PutLE32(out + 75, static_cast<uint32_t>(m.Team));
    PutLE16(out + 79, m.SndDmyFlag);
    PutLE16(out + 81, m.MotherCounter);
}

// Expects a whole record and checks no values; NewPlayerMessage tests the tick and the gear before
// it uses them.
void DecodeNewPlayer(const uint8_t in[NEWPLAYER_SIZE], NewPlayerMessageStruct* m) {
    m->Player = in[0];
    m->CraftType = in[1];
    m->Flags = GetLE16(in + 2);
    GetFloats(in + 4, m->RespawnPosition, 3);
    m->Pitch = GetLEFloat(in + 16);
    m->Roll = GetLEFloat(in + 20);
    m->Yaw = GetLEFloat(in + 24);
    m->Speed = GetLEFloat(in + 28);
    m->ShipStatus = in[32];
    // The cast to int16_t brings the sign back: a Health of -5 travels as 0xFFFB, which read as
    // unsigned would be 65531.
    m->Health = static_cast<int16_t>(GetLE16(in + 33));
    m->Armor = static_cast<int16_t>(GetLE16(in + 35));
    m->ArmorAbsorbs = GetLEFloat(in + 37);
    m->Bullets = static_cast<int16_t>(GetLE16(in + 41));
    m->Shells = static_cast<int16_t>(GetLE16(in + 43));
    m->Gas = static_cast<int16_t>(GetLE16(in + 45));
    m->WantedPartOfPower = GetLEFloat(in + 47);
    m->Fuel = GetLEFloat(in + 51);
    m->PartOfPower = GetLEFloat(in + 55);
    m->PartOfTurning = GetLEFloat(in + 59);
    m->MaximumTurning = GetLEFloat(in + 63);
    m->ActiveGear = in[67];
    m->Color = in[68];
    m->Score = GetLE16(in + 69);
    m->gPacketCounter = static_cast<int32_t>(GetLE32(in + 71));
    m->Team = static_cast<int32_t>(GetLE32(in + 75));
    m->SndDmyFlag = GetLE16(in + 79);
    m->MotherCounter = GetLE16(in + 81);
}

void EncodePartInfo(const PartInfoMessageStruct& m, uint8_t out[PARTINFO_SIZE]) {
    out[0] = m.Player;
    out[1] = m.PlayerProjIndex;
    // The order of this list is the record's layout and must stay the same in DecodePartInfo.
    // Vector i starts at 2 + 12 * i, so Right (i = 3) lies at byte 38 and the eighth vector ends
    // at 98.
    const float* v[8] = {m.Position, m.Dof, m.Up, m.Right, m.SpeedAngular, m.SpeedLinear, m.AccelerationAngular,
                         m.AccelerationLinear};
    for (int i = 0; i < 8; ++i) PutFloats(out + 2 + 12 * i, v[i], 3);
}

void DecodePartInfo(const uint8_t in[PARTINFO_SIZE], PartInfoMessageStruct* m) {
    m->Player = in[0];
    m->PlayerProjIndex = in[1];
    float* v[8] = {m->Position, m->Dof, m->Up, m->Right, m->SpeedAngular, m->SpeedLinear, m->AccelerationAngular,
                   m->AccelerationLinear};
    for (int i = 0; i < 8; ++i) GetFloats(in + 2 + 12 * i, v[i], 3);
}

// Returns the bytes used, two for the header and two for each item: 3 items give 8. A count over
// the limit is cut to the limit; SendAllItems splits its lists beforehand, so it loses none here.
int EncodeItems(const ItemsMessageStruct& m, uint8_t out[MAX_ITEMS_SIZE]) {
    int n = m.nItems > MAX_ITEMS_PER_MESSAGE ? MAX_ITEMS_PER_MESSAGE : m.nItems;
    out[0] = m.PlayerNr;
    out[1] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) PutLE16(out + 2 + 2 * i, m.Items[i]);
    return 2 + 2 * n;
}

// The size must match the count exactly: a count of 3 is accepted with 8 bytes and refused with 7
// or 9. All tests come before the first write, so on false the message struct is unchanged.
bool DecodeItems(const uint8_t* in, int size, ItemsMessageStruct* m) {
    if (size < 2 || size > MAX_ITEMS_SIZE) return false;
    int n = in[1];
    if (n > MAX_ITEMS_PER_MESSAGE || size != 2 + 2 * n) return false;
    m->PlayerNr = in[0];
    m->nItems = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) m->Items[i] = GetLE16(in + 2 + 2 * i);
    return true;
}

// Order takes bits 0 to 10, Type bits 11 to 17 and the delay bits 18 to 31, together 32. Order 5,
// Type 3 and delay 100 give 5 + 6144 + 26214400 = 26220549. Larger values would lose their high
// bits without notice, so SendRebirths checks the ranges first.
uint32_t PackRebirth(int Order, int Type, int DeltaAtPacket) {
    return (static_cast<uint32_t>(Order) & 0x7FF) | (static_cast<uint32_t>(Type) & 0x7F) << 11 |
           (static_cast<uint32_t>(DeltaAtPacket) & 0x3FFF) << 18;
}

void UnpackRebirth(uint32_t packed, int* Order, int* Type, int* DeltaAtPacket) {
    *Order = static_cast<int>(packed & 0x7FF);
    *Type = static_cast<int>(packed >> 11 & 0x7F);
    *DeltaAtPacket = static_cast<int>(packed >> 18 & 0x3FFF);
}

// All slots are written whatever cnt says, so the record has a fixed size. The receiver must go by
// cnt, since the slots past it hold no rebirths.
void EncodeRebirth(const RebirthMessageStruct& m, uint8_t out[REBIRTH_SIZE]) {
    out[0] = m.cnt;
    for (int i = 0; i < REBIRTHS_PER_MESSAGE; ++i) PutLE32(out + 1 + 4 * i, m.Rebirths[i]);
}

void DecodeRebirth(const uint8_t in[REBIRTH_SIZE], RebirthMessageStruct* m) {
    m->cnt = in[0];
    for (int i = 0; i < REBIRTHS_PER_MESSAGE; ++i) m->Rebirths[i] = GetLE32(in + 1 + 4 * i);
}

// Reads 21 bytes. Player and vehicle reports share this layout: CheckNotPlayerPosition uses
// DofSumX, while CheckPlayerPosition leaves it aside.
void DecodePlayerPosition(const uint8_t* in, PlayerPositionMessageStruct* m) {
    m->Player = in[0];
    GetFloats(in + 1, m->Position, 3);
    m->DofSumX = GetLEFloat(in + 13);
    m->AtCounter = static_cast<int32_t>(GetLE32(in + 17));
}

void DecodeEnumerated(const uint8_t* in, EnumeratedMessageStruct* m) {
    m->nEnumerated = static_cast<int32_t>(GetLE32(in));
    m->RandValue = static_cast<int32_t>(GetLE32(in + 4));
    m->ImpulseCounter = static_cast<int32_t>(GetLE32(in + 8));
    m->CheckEnum = GetLE32(in + 12);
    m->AtCounter = static_cast<int32_t>(GetLE32(in + 16));
}

// ---- The join ----

namespace {

// These flags keep SendCorrectWorld and GotDeleteWorld from being entered twice. DeleteWorldBusy
// also tells CheckRestartWait that a wait is running.
int CorrectBusy = 0;
int DeleteWorldBusy = 0;
double DeleteWorldSince = 0.0;  // when the wait for the restart began

constexpr uint8_t KEY_ESCAPE = 1;
// Reports from a player are ignored this long after a correction for it.
constexpr int CORRECTION_QUIET_TICKS = 72;
constexpr float POSITION_TOLERANCE = 0.001f;

// A game that joined the match (the menu's join mode), not the host.
bool JoiningGame() { return IsSlave() != 0; }

// The player number of a created actor, -1 for one in neither table.
int ActorNumber(const OrgPlayerStruct* p) {
    // The reverse of AddressedPlayer, found by searching both tables: the vehicle in slot 2 gives
    // VEHICLE_NUMBER_BASE + 2.
    for (int i = 0; i < nPlayers; ++i)
        if (pPlayers[i] == p) return i;
    for (int j = 0; j < nNotUsedPlayers; ++j)
        if (pNotUsedPlayers[j] == p) return VEHICLE_NUMBER_BASE + j;
    return -1;
}

// The list ends in an actor whose Next points to itself, and f is not called for that one. Next is
// read after f returns, so f must not delete the actor it is given. The guard reports a list of
// more than 65536 actors instead of walking for ever.
template <typename F>
void ForEachCreated(F f) {
    int guard = 0;
    for (OrgPlayerStruct* a = FirstCreatedPlayer; a && a->Next != a; a = a->Next) {
        if (++guard > 0x10000) {
            Error("created-actor list does not end");
            return;
        }
        f(a);
    }
}

}  // namespace

// A slot below the count that is null or has no parts counts as never sent. Just the first such
// slot is reported, players before vehicles.
void CheckPlayerTablesWhole(const char* where) {
    for (int i = 0; i < nPlayers; ++i)
        if (!pPlayers[i] || pPlayers[i]->nProjects < 1) {
            Error("%s: player %d of %d was never sent", where, i, nPlayers);
            return;
        }
    for (int j = 0; j < nNotUsedPlayers; ++j)
        if (!pNotUsedPlayers[j] || pNotUsedPlayers[j]->nProjects < 1) {
            Error("%s: vehicle %d of %d was never sent", where, j, nNotUsedPlayers);
            return;
        }
}

// Both range tests come before any change, so a refused record leaves the clock and the tables as
// they were.
void NewPlayerMessage(const NewPlayerMessageStruct* msg) {
    std::printf("-----Got NewPlayerMessage(CraftType=%d) at time %f\n", msg->CraftType, GetExactTime());
    // The host's record sets this game's clock and a vehicle's gear: both must be ones the game can run with.
    if (msg->gPacketCounter < 0 || msg->gPacketCounter > LAST_SAVED_TICK) {
        Error("DP_NEWPLAYER tick %d, outside 0..%d", msg->gPacketCounter, LAST_SAVED_TICK);
        return;
    }
    if (msg->ActiveGear > LAST_GEAR) {
        Error("DP_NEWPLAYER gear %d, outside 0..%d", msg->ActiveGear, LAST_GEAR);
        return;
    }
    EatAllPackets();
    // Taking over the host's tick here matters for the rebirths that follow: they carry delays,
    // and RebirthMessage adds them to this counter.
    gPacketCounter = msg->gPacketCounter;
    OrgPlayerStruct* p = msg->Player >= VEHICLE_NUMBER_BASE ? FetchNextpNotUsedPlayers(msg->Player - VEHICLE_NUMBER_BASE)
                                                            : FetchNextpPlayers(msg->Player);
    if (!p) return;
    // The actor is created before SetPlayerInfo because gear and turning are written into its
    // first part, and skipped when it has none.
    CreatePlayer(p, msg->CraftType, msg->RespawnPosition[0], msg->RespawnPosition[1], msg->RespawnPosition[2]);
    SetPlayerInfo(p, msg);
    ResetAllProjects = 1;
    // After this game's own player, the host sends nothing that leaves a gap.
    if (localPlayer >= 0 && localPlayer < nPlayers) CheckPlayerTablesWhole("NewPlayerMessage");
    std::printf("-----Got NewPlayerMessage() finished at time %f\n", GetExactTime());
}

// The items are all checked before GiveBackCarriedItems is called, so one bad index means that
// none of this message is given. The count must fit the local array, which DecodeItems ensures.
// The player must already be in the table, so actors have to arrive before items.
void ItemMessage(const ItemsMessageStruct* msg) {
    if (msg->PlayerNr >= nPlayers) {
        Error("DP_PLAYERITEMMESSAGE for player %d of %d", msg->PlayerNr, nPlayers);
        return;
    }
    int indices[MAX_ITEMS_PER_MESSAGE];
    for (int i = 0; i < msg->nItems; ++i) {
        if (msg->Items[i] >= nFiles) {
            Error("DP_PLAYERITEMMESSAGE item %d of %d objects", msg->Items[i], nFiles);
            return;
        }
        indices[i] = msg->Items[i];
    }
    GiveBackCarriedItems(msg->PlayerNr, indices, msg->nItems);
}

void SendAllItems(int toPlayer) {
    for (int i = 0; i < nPlayers; ++i) {
        // A player with a negative Hand is left out, and one with no carried items causes no
        // message either.
        if (pPlayers[i]->Hand < 0) continue;
        int n = 0;
        int* items = ReadCarriedItems(pPlayers[i], &n);
        // Long lists go out in pieces: one item more than MAX_ITEMS_PER_MESSAGE gives a full
        // message and a second one with a single item.
        for (int start = 0; start < n; start += MAX_ITEMS_PER_MESSAGE) {
            ItemsMessageStruct msg{};
            msg.PlayerNr = static_cast<uint8_t>(i);
            int cnt = n - start < MAX_ITEMS_PER_MESSAGE ? n - start : MAX_ITEMS_PER_MESSAGE;
            msg.nItems = static_cast<uint8_t>(cnt);
            for (int k = 0; k < cnt; ++k) msg.Items[k] = static_cast<uint16_t>(items[start + k]);
            uint8_t out[MAX_ITEMS_SIZE];
            int size = EncodeItems(msg, out);
            DP_SendMessage(toPlayer, DP_PLAYERITEMMESSAGE, out, size);
        }
        // The list belongs to this caller once ReadCarriedItems has returned it.
        std::free(items);
    }
}

void SendRebirths(int toPlayer) {
    RebirthMessageStruct msg{};
    // Sends the whole fixed-size record, then starts an empty one with cnt at 0, ready for the
    // next entry.
    auto flush = [&]() {
        uint8_t out[REBIRTH_SIZE];
        EncodeRebirth(msg, out);
        DP_SendMessage(toPlayer, DP_REBIRTH, out, REBIRTH_SIZE);
        msg = RebirthMessageStruct{};
    };
    for (const RebirthStruct* r = RebirthVehicles; r; r = r->Next) {
        // A delay is sent instead of a tick: a rebirth due at 1300 goes out at tick 1000 as 300,
        // and the receiver adds its own counter again.
        int delta = r->AtPacket - gPacketCounter;
        // One due at this very tick comes at once on the newcomer too.
        if (delta < 0) delta = 0;
        // The three limits are the widths of the fields in PackRebirth: 14 bits for the delay, 11
        // for Order and 7 for Type. Widening a field there means changing its limit here.
        if (delta > 16383) {
            Error("SendRebirths(1)");
            return;
        }
        if (r->Order > 2047) {
            Error("SendRebirths(2)");
            return;
        }
        if (r->Type > 127) {
            Error("SendRebirths(3)");
            return;
        }
        // The position, direction and name gathered here serve the log line alone; the message
        // holds just Order, Type and delay. For vehicles the printed vectors stay zero.
        bool item = r->Type == REBIRTH_ITEM;
        float at[3] = {}, dof[3] = {};
        const char* name = nullptr;
        if (item && r->Order < nWorldItems) {
            const WorldItemStruct& w = WorldItems[r->Order];
            std::memcpy(at, w.Position, sizeof at);
            std::memcpy(dof, w.Dof, sizeof dof);
            name = GetStringIndex(w.DataIndex);
        } else if (!item) {
            name = GetPlayerTypeString(r->Type);
        }
        std::printf("SendRebirth(%s %s:Order=%d RespawnAtpacket=%d %f, %f, %f   (%f,%f,%f)\n",
                    item ? "IsItem" : "IsVehicle", name ? name : "", r->Order, r->AtPacket, at[0], at[1], at[2],
                    dof[0], dof[1], dof[2]);
        msg.Rebirths[msg.cnt++] = PackRebirth(r->Order, r->Type, delta);
        if (msg.cnt == REBIRTHS_PER_MESSAGE) flush();
    }
    // Sends the last, partly filled record. With no rebirth pending, or with the entries filling
    // their records exactly, nothing is left to send.
    if (msg.cnt > 0) flush();
}

// Entries are handled one by one, so those before a bad one have already been added when it is
// reported.
void RebirthMessage(const RebirthMessageStruct* msg) {
    if (msg->cnt > REBIRTHS_PER_MESSAGE) {
        Error("DP_REBIRTH of %d entries", msg->cnt);
        return;
    }
    for (int i = 0; i < msg->cnt; ++i) {
        int order = 0, type = 0, delta = 0;
        UnpackRebirth(msg->Rebirths[i], &order, &type, &delta);
        if (type == REBIRTH_ITEM) {
            if (order >= nWorldItems) {
                Error("DP_REBIRTH of world item %d of %d", order, nWorldItems);
                return;
            }
            // The host has already lost this item: so does the newcomer.
            if (JoiningGame()) {
                const WorldItemStruct& w = WorldItems[order];
                // The object is recognised by having exactly the coordinates of its world item,
                // without tolerance. The break must follow FreeProject directly, since the loop's
                // step would otherwise read the link of a freed object.
                for (OrgProjectStruct* p = FirstEnumerated; p && p->NextEnumed != p; p = p->NextEnumed) {
                    if (p->Position.RX == w.Position[0] && p->Position.RY == w.Position[1] &&
                        p->Position.RZ == w.Position[2]) {
                        const char* name = GetStringIndex(p->DataIndex);
                        std::printf("Slave kill item %s\n", name ? name : "");
                        FreeProject(p);
                        break;
                    }
                }
            }
        }
        std::printf("Got rebirthmessage %d\n", i);
        AddRebirth(order, type, delta + gPacketCounter);
    }
}

// The newcomer gets the game info, each actor followed by its parts, then the carried items, all
// before its own actor is created. That actor is then announced to the games 1 and up, the
// newcomer included, and the rebirths come last.
void WantToJoin(int NewPlayer, const uint8_t* nameBytes) {
    // At most three characters are taken, stopping at a zero byte; the fourth stays zero and ends
    // the string.
    char name[4] = {};
    for (int i = 0; i < 3 && nameBytes[i]; ++i) name[i] = static_cast<char>(nameBytes[i]);
    // Time stands still so that the records, sent one after another, describe the same tick. The
    // two refusals below send DP_UNFREEZE, and a completed join calls UnFreezeTime.
    TimeFreezed = 1;
    GodMode = 0;
    std::printf("-----Got WantToJoin Name:%s newplayernr=%d nPlayers=%d at time %f\n", name, NewPlayer, nPlayers,
                GetExactTime());
    // With nPlayers at 3, a request for number 2 counts as already in, 3 joins and 4 is ignored.
    if (NewPlayer < nPlayers) {
        std::printf(" -----WantToJoin player already in.\n");
        DP_SendMessage(0, DP_UNFREEZE, nullptr, 0);
        return;
    }
    // Only the next number can join: anything else would leave a gap.
    if (NewPlayer != nPlayers || NewPlayer >= MAX_FRAME_PLAYERS) {
        std::printf(" -----WantToJoin player %d is not the next one (%d): ignored.\n", NewPlayer, nPlayers);
        DP_SendMessage(0, DP_UNFREEZE, nullptr, 0);
        return;
    }
    EatAllPackets();
    SendGameInfoMessage(NewPlayer);

    bool failed = false;
    ForEachCreated([&](OrgPlayerStruct* a) {
        // The walk cannot be stopped from inside, so after a failure the remaining calls return at
        // once.
        if (failed) return;
        int index = ActorNumber(a);
        if (index < 0) {
            Error("WantToJoin PlayerIndex not found!");
            failed = true;
            return;
        }
        // The record's player byte holds numbers up to 255.
        if (index > 255) {
            Error("WantToJoin: vehicle %d does not fit the player byte", index - VEHICLE_NUMBER_BASE);
            failed = true;
            return;
        }
        NewPlayerMessageStruct np;
        UpdateNewPlayerMessage(&np, index);
        uint8_t out[NEWPLAYER_SIZE];
        EncodeNewPlayer(np, out);
        DP_SendMessage(NewPlayer, DP_NEWPLAYER, out, NEWPLAYER_SIZE);
        for (int k = 0; k < a->nProjects; ++k) {
            PartInfoMessageStruct pi;
            UpdatePartInfoMessage(&pi, index, k);
            uint8_t part[PARTINFO_SIZE];
            EncodePartInfo(pi, part);
            DP_SendMessage(NewPlayer, DP_PARTINFO, part, PARTINFO_SIZE);
        }
    });
    if (failed) return;
    SendAllItems(NewPlayer);

    NewRedMessageStruct red{};
    // From here the new actor is the last table entry, nPlayers - 1. Creating it earlier would
    // have put it among the actors sent above.
    CreateNewRedPlayer(&red);
    SetPlayerStatus(pPlayers[nPlayers - 1], name, 0, 0);
    for (int i = 1; i < nPlayers; ++i) {
        DP_SendMessage(i, DP_NEWREDPLAYER, &red.Color, 1);
        SendPlayerStatus(i);
    }
    ForEachCreated([&](OrgPlayerStruct* a) {
        // A vehicle without armor left stops the join before the rebirths are sent.
        if (!failed && (a->Flags & PLAYER_VEHICLE) && a->Armor <= 0) {
            Error("WantToJoin while vehicle is dead");
            failed = true;
        }
    });
    if (failed) return;
    SendRebirths(NewPlayer);
    // If time had started again on the way, the records sent would no longer describe one single
    // tick.
    if (!TimeFreezed) {
        Error("Time not freezed in WantToJoin()");
        return;
    }
    UnFreezeTime();
    ResetAllProjects = 1;
    std::printf("-----Finished WantToJoin newplayernr=%d nPlayers=%d at time %f\n", NewPlayer, nPlayers,
                GetExactTime());
}

void GotDeleteWorld() {
    if (DeleteWorldBusy) {
        Error("Should not be here in GotDeleteWorld()");
        return;
    }
    DeleteWorldBusy = 1;
    EatAllPackets();
    std::printf("Lost connection at %d\n", gPacketCounter);
    // The numbers from before the loss are kept to be compared with the rebuilt world: 4 players
    // before and 3 after is an error.
    int oldVehicles = nNotUsedPlayers, oldPlayers = nPlayers;
    // The head is fetched anew each time, as deleting changes the list. A head that points to
    // itself is the end marker and stays; a head still there after DeletePlayer would make the
    // loop endless, so it is reported.
    while (OrgPlayerStruct* p = FirstCreatedPlayer) {
        if (p->Next == p) break;
        // Cleared before the deletion, so that no die function is left on the actor to be called.
        p->DieFunction = nullptr;
        DeletePlayer(p, 1);
        if (FirstCreatedPlayer == p) {
            Error("GotDeleteWorld: actor not removed");
            return;
        }
    }
    // With no local player, NewPlayerMessage skips its check for gaps while the tables are still
    // being filled.
    localPlayer = -1;
    // A restart that came before the loss is not the one awaited.
    GotRestart = 0;
    DeleteWorldSince = GetExactTime();
    // This loop does its own message handling, because the restart it waits for arrives through
    // ProcessPipeMessages. It sleeps just while the restart is still missing.
    while (!GotRestart) {
        CheckRestartWait(GetExactTime());
        EatWinMessages();
        DI_ReadKeys();
        if (CheckKey(KEY_ESCAPE)) {
            Error("Break from GotDeleteWorld()");
            return;
        }
        ProcessPipeMessages();
        if (!GotRestart) Sleep(1);
    }
    if (nNotUsedPlayers != oldVehicles || nPlayers != oldPlayers) {
        std::printf("GotDeleteWorld Error2: %d %d %d %d\n", oldVehicles, nNotUsedPlayers, oldPlayers, nPlayers);
        Error("GotDeleteWorld Error2");
        return;
    }
    CheckAttachedPlayers();
    std::printf("Reestablished connection at %d\n", gPacketCounter);
    DeleteWorldBusy = 0;
}

// Does nothing outside the wait in GotDeleteWorld. A wait of exactly RESTART_WAIT_SECONDS still
// passes; the report comes once it is longer.
void CheckRestartWait(double now) {
    if (!DeleteWorldBusy || now - DeleteWorldSince <= RESTART_WAIT_SECONDS) return;
    DeleteWorldBusy = 0;  // one fatal report
    Error("GotDeleteWorld: no restart from the host in %d seconds", static_cast<int>(RESTART_WAIT_SECONDS));
}

// ---- The host's checks ----

namespace {

// The history slot a report is compared with, or NULL when it is ignored.
const PacketHistoryStruct* ReportSlot(int sender, int atCounter) {
    // Reports are judged on the host alone, which is player 0. The sender's range is tested before
    // it indexes LastSendCorrect.
    if (localPlayer != 0) return nullptr;
    if (sender < 0 || sender >= MAX_FRAME_PLAYERS || atCounter < 0) return nullptr;
    // After a correction at tick 1000, reports handled up to tick 1071 are dropped and those from
    // 1072 on count again.
    if (gPacketCounter - LastSendCorrect[sender] < CORRECTION_QUIET_TICKS) return nullptr;
    // The history is a ring with one slot for each of the last HISTORY_TICKS ticks. Older ticks
    // share a slot with newer ones, and the current tick is not accepted yet, so both are refused
    // before the remainder picks the slot.
    if (atCounter < gPacketCounter - HISTORY_TICKS || atCounter >= gPacketCounter) return nullptr;
    return &PacketHistory[atCounter % HISTORY_TICKS];
}

// At a tolerance of 0.001, 10.0005 against 10 counts as equal and 10.002 as different.
bool Differs(float a, float b) { return std::fabs(a - b) > POSITION_TOLERANCE; }

}  // namespace

// The comparison uses the host's position at the reported tick, not the present one, and the
// player number is tested against the count of that tick. The first axis that differs starts the
// correction, and the others are not looked at.
void CheckPlayerPosition(int s, const PlayerPositionMessageStruct* msg) {
    const PacketHistoryStruct* h = ReportSlot(s, msg->AtCounter);
    if (!h) return;
    ++nPlayerPositionsChecked;
    if (msg->Player >= h->nPlayersAtPacket || msg->Player >= MAX_FRAME_PLAYERS) {
        Error("Player inx out of range in DP_PLAYERPOSITION");
        return;
    }
    static const char* const axis[3] = {"X1=%f  X2=%f\n", "Y1=%f  Y2=%f\n", "Z1=%f  Z2=%f\n"};
    for (int k = 0; k < 3; ++k) {
        float mine = h->Positions[msg->Player][k];
        if (!Differs(msg->Position[k], mine)) continue;
        std::printf("AtCounter=%d gPacketCounter=%d\n", msg->AtCounter, gPacketCounter);
        std::printf("from slave player %d. i=%d\n", s, msg->Player);
        std::printf(axis[k], msg->Position[k], mine);
        SendCorrectWorld(s);
        return;
    }
}

// Here msg->Player is the vehicle's slot itself, without VEHICLE_NUMBER_BASE. The direction sum is
// compared before the position, and one difference in either is enough.
void CheckNotPlayerPosition(int s, const PlayerPositionMessageStruct* msg) {
    const PacketHistoryStruct* h = ReportSlot(s, msg->AtCounter);
    if (!h) return;
    ++nPlayerPositionsChecked;
    if (msg->Player >= h->nNotPlayersAtPacket || msg->Player >= HISTORY_VEHICLES) {
        std::printf("Vehicle inx out of range in DP_NOTPLAYERPOSITION %d %d\n", msg->Player, h->nNotPlayersAtPacket);
        Error("Vehicle inx out of range in DP_NOTPLAYERPOSITION");
        return;
    }
    int i = msg->Player;
    if (Differs(msg->DofSumX, h->DofSumsX[i])) {
        std::printf("Not AtCounter=%d gPacketCounter=%d\n", msg->AtCounter, gPacketCounter);
        // The slot may have changed since the reported tick, so it is tested before its Type is
        // printed; -1 means there is no vehicle in it now.
        std::printf("Player type =%d\n", i < nNotUsedPlayers && pNotUsedPlayers[i] ? pNotUsedPlayers[i]->Type : -1);
        std::printf("Not same DofSums = %f %f\n", msg->DofSumX, h->DofSumsX[i]);
        SendCorrectWorld(s);
        return;
    }
    for (int k = 0; k < 3; ++k) {
        if (!Differs(msg->Position[k], h->NotPositions[i][k])) continue;
        std::printf("Not AtCounter=%d gPacketCounter=%d\n", msg->AtCounter, gPacketCounter);
        std::printf("from slave player %d. i=%d\n", s, i);
        SendCorrectWorld(s);
        return;
    }
}

// These values are counters and random state, so they must be equal exactly, without tolerance.
// The chain prints the first difference it meets; if all four agree it returns before the
// correction.
void CheckEnumeratedReport(int s, const EnumeratedMessageStruct* msg) {
    const PacketHistoryStruct* h = ReportSlot(s, msg->AtCounter);
    if (!h) return;
    if (msg->CheckEnum != h->CheckEnumAtPacket) {
        std::printf("MessagegPacketCounter=%d HostgPacketCounter=%d CheckEnum error messsage:%d host:%d", msg->AtCounter,
                    gPacketCounter, static_cast<int>(msg->CheckEnum), static_cast<int>(h->CheckEnumAtPacket));
        std::printf("nEnumerated Message:%d nEnumerated Host:%d", msg->nEnumerated, h->nEnumeratedAtPacket);
    } else if (msg->nEnumerated != h->nEnumeratedAtPacket) {
        std::printf("AtCounter=%d gPacketCounter=%d\n", msg->AtCounter, gPacketCounter);
        std::printf("enumerated error %d %d", msg->nEnumerated, h->nEnumeratedAtPacket);
    } else if (msg->ImpulseCounter != h->DorvCounterAtPacket) {
        std::printf("AtCounter=%d gPacketCounter=%d\n", msg->AtCounter, gPacketCounter);
        std::printf("ImpulseCounter error %d %d", msg->ImpulseCounter, h->DorvCounterAtPacket);
    } else if (msg->RandValue != h->RandValueAtPacket) {
        std::printf("RandAtPacket=%d EnumMessage.RandValue=%d\n", h->RandValueAtPacket, msg->RandValue);
        std::printf("AtCounter=%d gPacketCounter=%d\n", msg->AtCounter, gPacketCounter);
        std::printf("Rand different");
    } else {
        return;
    }
    std::printf("\n");
    SendCorrectWorld(s);
}

// The tick is noted so that ReportSlot drops this player's next reports. The call then lists the
// enumerated objects and ends in Error. CorrectBusy stays set afterwards, so later calls return at
// once.
void SendCorrectWorld(int player) {
    if (CorrectBusy) return;
    CorrectBusy = 1;
    if (player >= 0 && player < MAX_FRAME_PLAYERS) LastSendCorrect[player] = gPacketCounter;
    DisplayEnumerated();
    Error("SendCorrectWorld(toPlayer:%d)", player);
}

// Both flags can stay set after an Error, which would make the next SendCorrectWorld return early
// and the next GotDeleteWorld fail. The packet history and the noted correction ticks are not
// reset here.
void ResetJoinForTest() {
    CorrectBusy = 0;
    DeleteWorldBusy = 0;
}
