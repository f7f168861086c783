/*
 * Writes the actors into a save game and rebuilds them from it. The stream carries no tags or
 * lengths per field, so the loading code must read the same fields in the same order under the
 * same conditions as the saving code wrote them. SaveAllPlayers numbers the actors and stores
 * links between them as those numbers; SavePlayer writes the record of one actor. LoadAllPlayers
 * has LoadPlayer create an actor afresh, lay the saved state over it and move its parts back to
 * their saved table slots. Links between actors are resolved after the last record, when both ends
 * exist.
 */
#include "game/Network/SavePlayers.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/Misc/Event.h"
#include "engine/Misc/Land.h"
#include "game/Misc/SaveGameFile.h"
#include "game/Network/Join.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Screxec.h"
#include "game/Tessary/Items.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/AI.h"
#include "system/Fatal.h"
#include "platform/bytes.h"

namespace {

// The least bytes of one record: flags, state, OrgArmor and the part count.
constexpr long MIN_RECORD_SIZE = 4 + SAVE_PLAYERSTATE_SIZE + 2 + 4;
// Indices that may not appear as an actor's part. Their numbers are held in globals that
// CheckMovePlayerProject does not update, so exchanging such a slot would leave the global
// pointing at a part.
bool IsSpecialProject(int i) {
    return i == gLandView || i == gLandScape || i == gHorizon || i == gWaterBottom || i == SunProInx;
}

void Write(FILE* fp, const void* data, size_t size) {
    if (size) std::fwrite(data, 1, size, fp);
}
void WriteI32(FILE* fp, int32_t v) {
    uint8_t b[4];
    PutLE32(b, static_cast<uint32_t>(v));
    Write(fp, b, 4);
}
int32_t ReadI32(FILE* fp, const char* section) {
    uint8_t b[4];
    ReadSaveGame(fp, b, 4, section);
    return static_cast<int32_t>(GetLE32(b));
}

// The cursor is taken by reference and moves on 4 bytes per float, so successive calls write one
// field group after another.
void PutFloats(uint8_t*& at, const float* f, int n) {
    for (int i = 0; i < n; ++i, at += 4) PutLEFloat(at, f[i]);
}
void GetFloats(const uint8_t*& at, float* f, int n) {
    for (int i = 0; i < n; ++i, at += 4) f[i] = GetLEFloat(at);
}

// The fields are packed by hand, little endian, and must add up to SAVE_PLAYERSTATE_SIZE: 32 bytes
// up to Speed, 37 after Armor, 47 after Gas, 67 after the five floats, 83 after MotherCounter. The
// memset gives byte 0 and the four skipped tick bytes a fixed value of zero. Any change here needs
// the same change in GetState.
void PutState(uint8_t* r, const NewPlayerMessageStruct& m) {
    std::memset(r, 0, SAVE_PLAYERSTATE_SIZE);
    uint8_t* at = r;
    at[1] = m.CraftType;
    PutLE16(at + 2, m.Flags);
    at += 4;
    PutFloats(at, m.RespawnPosition, 3);
    const float axes[4] = {m.Pitch, m.Roll, m.Yaw, m.Speed};
    PutFloats(at, axes, 4);
    *at++ = m.ShipStatus;
    PutLE16(at, static_cast<uint16_t>(m.Health)), at += 2;
    PutLE16(at, static_cast<uint16_t>(m.Armor)), at += 2;
    PutLEFloat(at, m.ArmorAbsorbs), at += 4;
    PutLE16(at, static_cast<uint16_t>(m.Bullets)), at += 2;
    PutLE16(at, static_cast<uint16_t>(m.Shells)), at += 2;
    PutLE16(at, static_cast<uint16_t>(m.Gas)), at += 2;
    const float more[5] = {m.WantedPartOfPower, m.Fuel, m.PartOfPower, m.PartOfTurning, m.MaximumTurning};
    PutFloats(at, more, 5);
    *at++ = m.ActiveGear;
    *at++ = m.Color;
    PutLE16(at, m.Score), at += 2;
    at += 4;  // the tick carries nothing here
    PutLE32(at, static_cast<uint32_t>(m.Team)), at += 4;
    PutLE16(at, m.SndDmyFlag), at += 2;
    PutLE16(at, m.MotherCounter);
}

// Mirror of PutState. The message is cleared first, so fields that the record does not carry start
// from their defaults.
void GetState(const uint8_t* r, NewPlayerMessageStruct& m) {
    m = NewPlayerMessageStruct{};
    const uint8_t* at = r;
    m.CraftType = at[1];
    m.Flags = GetLE16(at + 2);
    at += 4;
    GetFloats(at, m.RespawnPosition, 3);
    float axes[4];
    GetFloats(at, axes, 4);
    m.Pitch = axes[0], m.Roll = axes[1], m.Yaw = axes[2], m.Speed = axes[3];
    m.ShipStatus = *at++;
    // The cast through int16_t restores the sign: a Health of -5 is stored as 0xFFFB and would
    // otherwise read back as 65531.
    m.Health = static_cast<int16_t>(GetLE16(at)), at += 2;
    m.Armor = static_cast<int16_t>(GetLE16(at)), at += 2;
    m.ArmorAbsorbs = GetLEFloat(at), at += 4;
    m.Bullets = static_cast<int16_t>(GetLE16(at)), at += 2;
    m.Shells = static_cast<int16_t>(GetLE16(at)), at += 2;
    m.Gas = static_cast<int16_t>(GetLE16(at)), at += 2;
    float more[5];
    GetFloats(at, more, 5);
    m.WantedPartOfPower = more[0], m.Fuel = more[1], m.PartOfPower = more[2], m.PartOfTurning = more[3];
    m.MaximumTurning = more[4];
    m.ActiveGear = *at++;
    m.Color = *at++;
    m.Score = GetLE16(at), at += 2;
    at += 4;
    m.Team = static_cast<int32_t>(GetLE32(at)), at += 4;
    m.SndDmyFlag = GetLE16(at), at += 2;
    m.MotherCounter = GetLE16(at);
}

// Two zero bytes, then eight vectors of three floats: 2 + 8 * 3 * 4 = 98 bytes, which is
// SAVE_PARTINFO_SIZE. The order of the vectors is the file format and is repeated in GetPartInfo.
void PutPartInfo(uint8_t* r, const PartInfoMessageStruct& m) {
    r[0] = r[1] = 0;
    uint8_t* at = r + 2;
    const float* v[8] = {m.Position, m.Dof, m.Up, m.Right, m.SpeedAngular, m.SpeedLinear, m.AccelerationAngular,
                         m.AccelerationLinear};
    for (const float* f : v) PutFloats(at, f, 3);
}
void GetPartInfo(const uint8_t* r, PartInfoMessageStruct& m) {
    m = PartInfoMessageStruct{};
    const uint8_t* at = r + 2;
    float* v[8] = {m.Position, m.Dof, m.Up, m.Right, m.SpeedAngular, m.SpeedLinear, m.AccelerationAngular,
                   m.AccelerationLinear};
    for (float* f : v) GetFloats(at, f, 3);
}

// Dead actors are left out, but a vehicle is kept even at zero health. The numbering, the count
// and the writing loop in SaveAllPlayers all rely on this one test giving the same answer within a
// save.
bool IsSavedPlayer(const OrgPlayerStruct* p) { return p->Health > 0 || (p->Flags & PLAYER_VEHICLE); }
// Decides whether a record has an item section. LoadPlayer asks this of the rebuilt actor, so its
// hand and AI flag must give the answer they gave at saving, or the rest of the stream is read out
// of step.
bool HoldsItems(const OrgPlayerStruct* p) { return p->Hand != -1 && !(p->Flags & PLAYER_AI); }

// An actor whose Next is itself is no longer linked; the walk ends there instead of looping for
// ever.
OrgPlayerStruct* NextCreated(OrgPlayerStruct* p) { return p->Next == p ? nullptr : p->Next; }

// Null when the level has no landscape project; then no land face is saved, and a record that
// names one is refused.
OrgObjectStruct* LandscapeMesh() {
    return gLandScape >= 0 && gLandScape < PMax && Pro[gLandScape] ? Pro[gLandScape]->Large : nullptr;
}

// The owner of a project: the actor whose part list or hand names it.
OrgPlayerStruct* OwnerOf(int index) {
    OrgProjectStruct* p = index >= 0 && index < PMax ? Pro[index] : nullptr;
    return p ? p->Player : nullptr;
}

}  // namespace

// Expects MotherCounter to be set already, as SaveAllPlayers does. The record is the state,
// OrgArmor, the part count, the motion of all parts, then flags and land face per part, the items
// and last the table indices. Two parts without land faces or items take 83 + 2 + 4 + 196 + 18 + 8
// = 311 bytes.
void SavePlayer(OrgPlayerStruct* p, FILE* fp) {
    std::printf("Save Player of type %d cnt=%d MotherCounter=%d at filepos:%ld\n", p->Type, p->Counter,
                p->MotherCounter, std::ftell(fp));
    if (p->Type >= NUMBER_OF_PLAYER_TYPES) {
        Error("SavePlayer() type error");
        return;
    }
    NewPlayerMessageStruct m{};
    PlayerToMessage(p, &m);
    // Set after PlayerToMessage, so that the number from the save's own numbering goes into the
    // record whatever that call put there.
    m.MotherCounter = p->MotherCounter;
    uint8_t state[SAVE_PLAYERSTATE_SIZE];
    PutState(state, m);
    Write(fp, state, sizeof state);
    uint8_t b[4];
    PutLE16(b, static_cast<uint16_t>(p->OrgArmor));
    Write(fp, b, 2);
    WriteI32(fp, p->nProjects);

    // The array is handed over to this function, which frees it once the motions are written.
    PartInfoMessageStruct* info = ReadAllPartInfo(p, -1);
    if (!info) return;
    for (int k = 0; k < p->nProjects; ++k) {
        uint8_t r[SAVE_PARTINFO_SIZE];
        PutPartInfo(r, info[k]);
        Write(fp, r, sizeof r);
    }
    std::free(info);

    OrgObjectStruct* land = LandscapeMesh();
    for (int k = 0; k < p->nProjects; ++k) {
        const OrgProjectStruct* part = Pro[p->pProjects[k]];
        uint8_t r[13];
        r[0] = part->WeaponType;
        PutLE32(r + 1, part->Flag);
        // A face pointer means nothing in another run, so the position of the face in the
        // landscape's list is stored instead; -1 stands for no face or one not found there.
        int face = -1;
        if (part->LandFace && land)
            for (int f = 0; f < land->nFaces && face < 0; ++f)
                if (land->OrgpFaces[f] == part->LandFace) face = f;
        PutLE32(r + 5, face >= 0 ? 1u : 0u);
        PutLE32(r + 9, static_cast<uint32_t>(face));
        // The index follows only when the marker is 1, so a part takes 13 or 9 bytes. LoadPlayer
        // reads 9 and fetches the other 4 by the marker.
        Write(fp, r, face >= 0 ? 13 : 9);
    }

    if (HoldsItems(p)) {
        const OrgProjectStruct* hand = Pro[p->Hand];
        WriteI32(fp, hand->nChilds);
        for (int i = 0; i < hand->nChilds; ++i) {
            std::printf("Save player item %s\n", GetPrintStringIndex(hand->pChilds[i]->DataIndex));
            // Items are stored by data index, not by table slot, because LoadPlayer makes new
            // projects from the name behind that index.
            WriteI32(fp, hand->pChilds[i]->DataIndex);
        }
    }

    std::printf("Save Player. PMax=%d\n", PMax);
    for (int k = 0; k < p->nProjects; ++k) {
        std::printf("Save player project %d=Pro[%d]\n", k, p->pProjects[k]);
        WriteI32(fp, p->pProjects[k]);
    }
}

// Works in separate passes because a rider may come before its vehicle in the list: all numbers
// must be given out before any MotherCounter is taken from them. With a living actor, a dead one
// and a vehicle in the list, the living actor gets 0, the vehicle 1, and the dead one is passed
// over.
void SaveAllPlayers(FILE* fp) {
    int n = 0;
    for (OrgPlayerStruct* p = GetFirstCreatedPlayer(); p; p = NextCreated(p))
        if (IsSavedPlayer(p)) p->Counter = n++;
    for (OrgPlayerStruct* p = GetFirstCreatedPlayer(); p; p = NextCreated(p)) {
        if (!IsSavedPlayer(p)) continue;
        p->MotherCounter = NO_COUNTER;
        // Seating is read from the first part, the body: its Mother is a part of the carrying
        // actor, and that part's Player is the carrier.
        const OrgProjectStruct* mother = p->nProjects > 0 ? Pro[p->pProjects[0]]->Mother : nullptr;
        if (mother && mother->Player) {
            // Equal numbers would make the record its own mother, which LoadPlayer refuses.
            if (mother->Player->Counter == p->Counter) {
                Error("SaveAllPlayers() mother counter same");
                return;
            }
            p->MotherCounter = static_cast<uint16_t>(mother->Player->Counter);
        }
    }
    WriteI32(fp, n);
    for (OrgPlayerStruct* p = GetFirstCreatedPlayer(); p; p = NextCreated(p)) {
        if (!IsSavedPlayer(p)) continue;
        // The flags stand ahead of the record because LoadAllPlayers must know the kind of actor
        // before it can choose where the actor is to live.
        WriteI32(fp, p->Flags);
        SavePlayer(p, fp);
        if (p->Flags & PLAYER_AI) {
            std::printf("   SavePlayer is AI\n");
            // The watched actor by its Counter in this file.
            SaveAIPlayerInfo(p, fp);
        } else if (p->Flags & PLAYER_VEHICLE) {
            std::printf("   SavePlayer is VEHICLE\n");
        } else {
            std::printf("   SavePlayer is NORMAL player\n");
        }
        std::fflush(stdout);
        for (int k = 0; k < p->nProjects; ++k) SaveScriptState(Pro[p->pProjects[k]], fp);
    }
    // Numbers the whole list again, the actors left out of the save included. Otherwise a dead
    // actor would keep an old number that a saved one may now hold as well.
    int c = 0;
    for (OrgPlayerStruct* p = GetFirstCreatedPlayer(); p; p = NextCreated(p)) p->Counter = c++;
    std::printf("SaveAllPlayers. nPlayers=%d nNotUsedPlayers=%d\n", nPlayers, nNotUsedPlayers);
    std::fflush(stdout);
}

// The owners are found through the table, so their lists must be corrected before the entries
// change places. Slot a must have an owner; slot b may be unowned. The projects themselves do not
// move in memory, so pointers to them stay valid and just their ProInx changes.
void CheckMovePlayerProject(int a, int b) {
    OrgPlayerStruct* ownerA = OwnerOf(a);
    if (!ownerA) {
        Error("CheckMovePlayerProject() NULL");
        return;
    }
    int changed = -1;
    if (ownerA->Hand == a) ownerA->Hand = b;
    for (int k = 0; k < ownerA->nProjects; ++k)
        if (ownerA->pProjects[k] == a) {
            ownerA->pProjects[k] = b;
            changed = k;
            break;
        }
    OrgPlayerStruct* ownerB = OwnerOf(b);
    if (ownerB) {
        if (ownerB->Hand == b) ownerB->Hand = a;
        for (int k = 0; k < ownerB->nProjects; ++k) {
            // When one actor owns both slots, the entry just rewritten must be passed over. With
            // parts {5, 9}, a = 5 and b = 9, the first loop gives {9, 9} and this one {9, 5};
            // without the test it would turn the first entry back to 5 and undo the exchange.
            if (ownerB == ownerA && k == changed) continue;
            if (ownerB->pProjects[k] == b) {
                ownerB->pProjects[k] = a;
                break;
            }
        }
    }
    OrgProjectStruct* t = Pro[a];
    Pro[a] = Pro[b];
    Pro[b] = t;
    Pro[a]->ProInx = a;
    Pro[b]->ProInx = b;
}

// The steps follow the record and also depend on each other: the actor must be created before its
// parts can take their motion, and the items must be in the hand before slots are exchanged.
void LoadPlayer(FILE* fp, OrgPlayerStruct* p) {
    long at = std::ftell(fp);
    uint8_t state[SAVE_PLAYERSTATE_SIZE];
    ReadSaveGame(fp, state, sizeof state, "players");
    NewPlayerMessageStruct m;
    GetState(state, m);
    if (m.CraftType >= NUMBER_OF_PLAYER_TYPES) {
        Error("LoadPlayer() %s: actor type %d", GameFPName, m.CraftType);
        return;
    }
    const float stateFloats[13] = {m.RespawnPosition[0], m.RespawnPosition[1], m.RespawnPosition[2], m.Pitch, m.Roll,
                                   m.Yaw, m.Speed, m.ArmorAbsorbs, m.WantedPartOfPower, m.Fuel, m.PartOfPower,
                                   m.PartOfTurning, m.MaximumTurning};
    // Checked before CreatePlayer, so that the position and the other floats are tested before an
    // actor is built from them.
    CheckSavedFloats(stateFloats, 13, "an actor's state");
    SavedInRange(m.ActiveGear, 0, LAST_GEAR, "an actor's gear");
    CreatePlayer(p, m.CraftType, m.RespawnPosition[0], m.RespawnPosition[1], m.RespawnPosition[2]);
    const char* typeName = GetPlayerTypeString(p->Type);
    std::printf("Load Player of type %s Counter=%d MotherCounter=%d at filepos:%ld\n", typeName ? typeName : "",
                p->Counter, m.MotherCounter, at);
    std::fflush(stdout);
    // CheckEvents runs with the counter one tick ahead, as it does in UpdateAll after the
    // increment. The counter is then put back, or loading ten actors would move the game time on
    // by ten ticks.
    ++gPacketCounter;
    CheckEvents();
    --gPacketCounter;

    uint8_t b[4];
    ReadSaveGame(fp, b, 2, "players");
    p->OrgArmor = static_cast<int16_t>(GetLE16(b));
    SetPlayerInfo(p, &m);
    if (m.MotherCounter == p->Counter) {
        Error("LoadPlay() mother=%d is itself!", m.MotherCounter);
        return;
    }
    int32_t n = ReadI32(fp, "players");
    // The parts come from CreatePlayer, not from the file, so the counts must agree. This also
    // bounds the allocations and loops below, which use n.
    if (n != p->nProjects) {
        std::printf("Saved->nProjects=%d Created->nProjects=%d\n", n, p->nProjects);
        Error("Saved player has differents nProjects");
        return;
    }
    // The motions of all parts lie together ahead of the first part's flags, so they are read as
    // one block.
    std::vector<uint8_t> motion(static_cast<size_t>(n) * SAVE_PARTINFO_SIZE);
    ReadSaveGame(fp, motion.data(), motion.size(), "players");
    OrgObjectStruct* land = LandscapeMesh();
    for (int k = 0; k < n; ++k) {
        OrgProjectStruct* part = Pro[p->pProjects[k]];
        PartInfoMessageStruct info;
        GetPartInfo(motion.data() + static_cast<size_t>(k) * SAVE_PARTINFO_SIZE, info);
        const float* vectors[8] = {info.Position, info.Dof, info.Up, info.Right, info.SpeedAngular, info.SpeedLinear,
                                   info.AccelerationAngular, info.AccelerationLinear};
        for (const float* v : vectors) CheckSavedFloats(v, 3, "the motion of an actor's part");
        PartInfoToProject(&info, part);
        uint8_t r[9];
        ReadSaveGame(fp, r, 9, "players");
        part->WeaponType = r[0];
        part->Flag = GetLE32(r + 1);
        if (GetLE32(r + 5) == 1) {
            int32_t face = ReadI32(fp, "players");
            if (!land || face < 0 || face >= land->nFaces) {
                Error("LoadPlayer() LandFaceInx out of range (%s: %d)", GameFPName, face);
                return;
            }
            part->LandFace = land->OrgpFaces[face];
        }
    }
    for (int k = 0; k < n; ++k) {
        OrgProjectStruct* part = Pro[p->pProjects[k]];
        // Must come after the loop that restores Flag, since the saved word may have PRO_PLACED
        // set. The P triple of DetectPosition is put 5 units below the part: a part at height 100
        // gets 95.
        part->Flag &= ~PRO_PLACED;
        part->DetectPosition.PX = part->Position.RX;
        part->DetectPosition.PY = part->Position.RY - 5.0f;
        part->DetectPosition.PZ = part->Position.RZ;
    }

    if (HoldsItems(p)) {
        int32_t items = ReadI32(fp, "players");
        if (items < 0 || items > SAVE_MAX_ITEMS) {
            Error("LoadPlayer() %s: %d items", GameFPName, items);
            return;
        }
        // Scripts are switched on while the items are handed over, whatever the caller had set,
        // and the former setting is put back afterwards.
        int scripts = ScriptDisabled;
        ScriptDisabled = 0;
        for (int i = 0; i < items; ++i) {
            int32_t di = ReadI32(fp, "players");
            const char* name = di >= 0 && di < nFiles ? GetStringIndex(di) : nullptr;
            if (!name) {
                Error("LoadPlayer() %s: item data index %d", GameFPName, di);
                return;
            }
            int k = GetProject(name, 1);
            if (k < 0) {
                Error("LoadPlayer() %s: no item %s", GameFPName, name);
                return;
            }
            std::printf("%d Load player item %s\n", i, name);
            AddPlayerItem(p, k);
        }
        ScriptDisabled = scripts;
    }

    // All indices are read and checked before the first exchange. Slot 0, anything outside the
    // table and the special projects are refused.
    std::vector<int32_t> saved(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        saved[k] = ReadI32(fp, "players");
        if (saved[k] < 1 || saved[k] >= PMax || IsSpecialProject(saved[k])) {
            Error("LoadPlayer() %s: part index %d", GameFPName, saved[k]);
            return;
        }
    }
    // An exchange can settle a later part too: with parts in {12, 13} and {13, 12} saved, the
    // first round swaps both and the second finds nothing to do.
    for (int k = 0; k < n; ++k) {
        int current = p->pProjects[k];
        if (current == saved[k]) continue;
        int hand = p->Hand;
        CheckMovePlayerProject(current, saved[k]);
        if (p->pProjects[k] != saved[k]) {
            Error("Player->pProjects[c]=%d != pProjects[c]=%d\n", p->pProjects[k], saved[k]);
            return;
        }
        if (!(Pro[saved[k]]->Flag & PRO_INUSE)) {
            Error("LoadPlayer(): Pro[Player->pProjects[%d]]=%d not active", k, saved[k]);
            return;
        }
        if (hand != -1 && hand != current && hand == saved[k]) {
            Error("hand error %d %d hand:%d", current, saved[k], hand);
            return;
        }
        if (p->Hand != -1 && Pro[p->Hand]->Player != p) {
            Error("LoadPlayer() hand error");
            return;
        }
    }
    // A second look is needed because a later exchange can displace an earlier part. If the file
    // named slot 20 twice for parts {12, 13}, the first round gives {20, 13} and the second {13,
    // 20}; both pass the test inside the loop, and the first entry fails here.
    for (int k = 0; k < n; ++k) {
        std::printf("after %d force this Pro[%d] <-> Old Pro[%d]\n", k, p->pProjects[k], saved[k]);
        if (p->pProjects[k] != saved[k]) {
            Error("%d LoadPlayer() %d != %d", k, p->pProjects[k], saved[k]);
            return;
        }
    }
}

void LoadAllPlayers(FILE* fp) {
    std::printf("LoadAllPlayers startup. nPlayers=%d nNotUsedPlayers=%d\n", nPlayers, nNotUsedPlayers);
    std::fflush(stdout);
    int32_t n = ReadI32(fp, "players");
    // The count is held against the bytes left in the file before anything is built. A record
    // takes at least 4 + 83 + 2 + 4 = 93 bytes, so 930 remaining bytes allow at most 10 actors.
    // The second seek returns to the first record.
    long here = std::ftell(fp);
    std::fseek(fp, 0, SEEK_END);
    long left = std::ftell(fp) - here;
    std::fseek(fp, here, SEEK_SET);
    if (n < 0 || n > left / MIN_RECORD_SIZE) {
        Error("LoadAllPlayers() %s: %d actors in %ld bytes", GameFPName, n, left);
        return;
    }
    for (int i = 0; i < n; ++i) {
        int32_t flags = ReadI32(fp, "players");
        OrgPlayerStruct* p;
        if (flags & PLAYER_AI) {
            // An AI actor gets its own zeroed block, while vehicles and human players take the
            // next entry of their tables. AI is tested first, as in SaveAllPlayers, so both sides
            // agree on whether an AI record follows.
            p = static_cast<OrgPlayerStruct*>(std::calloc(1, sizeof(OrgPlayerStruct)));
            if (!p) {
                Error("LoadAllPlayers() out of mem");
                return;
            }
            std::printf("   This player is AI\n");
        } else if (flags & PLAYER_VEHICLE) {
            p = FetchNextpNotUsedPlayers(nNotUsedPlayers);
            std::printf("   This player is Vehicle\n");
        } else {
            p = FetchNextpPlayers(nPlayers);
            std::printf("   This player is Normal player!\n");
        }
        std::fflush(stdout);
        LoadPlayer(fp, p);
        if (flags & PLAYER_AI) LoadAIPlayerInfo(p, fp);
        for (int k = 0; k < p->nProjects; ++k) LoadScriptState(Pro[p->pProjects[k]], fp);
    }
    std::printf("LoadAllPlayers. nPlayers=%d nNotUsedPlayers=%d\n", nPlayers, nNotUsedPlayers);
    std::fflush(stdout);
    // A save holds exactly one human player.
    if (nPlayers != 1) {
        Error("LoadAllPlayers() to many RED players (%s: %d)", GameFPName, nPlayers);
        return;
    }
    // Seats and targets wait until here because an actor may refer to one that stands later in the
    // file.
    CheckAttachedPlayers();
    for (OrgPlayerStruct* p = GetFirstCreatedPlayer(); p; p = NextCreated(p)) {
        if (!(p->Flags & PLAYER_AI)) continue;
        // LookForCounter is the target's number in the save's numbering, so the rebuilt actors
        // must carry the same Counter values for the search to find the right one. A value of -1
        // means no target; a number that no actor carries is refused.
        int32_t c = p->LookForCounter;
        p->LookFor = nullptr;
        if (c == -1) continue;
        for (OrgPlayerStruct* q = GetFirstCreatedPlayer(); q && !p->LookFor; q = NextCreated(q))
            if (q->Counter == c) p->LookFor = q;
        if (!p->LookFor) {
            Error("LookForCounter %d not found LoadAllPlayer() (%s)", c, GameFPName);
            return;
        }
        const char* typeName = GetPlayerTypeString(p->Type);
        if (p->LookFor->Type == TYPE_RED) std::printf("Player %s looks at Red\n", typeName ? typeName : "");
    }
    std::printf("LoadAllPlayers() finished\n");
}
