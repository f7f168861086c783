#include "game/Network/TickLoop.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/3dcode/View.h"
#include "engine/Misc/Event.h"
#include "engine/Misc/Land.h"
#include "game/Misc/World.h"
#include "game/Network/Join.h"
#include "game/Network/Players.h"
#include "game/Network/Respawn.h"
#include "game/Script/Screxec.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/combat/Snowrain.h"
#include "game/Tessary/Items.h"
#include "system/Fatal.h"
#include "engine/directin/Control.h"
#include "platform/bytes.h"
#include "platform/crt.h"
#include "system/System.h"

UpdateWorldFunctionType UpdateWorldFunction = nullptr;
int Initialize = 1;
int ResetAllProjects = 0;
int RebirthItemValid = 0;
int Frame = 0;
PacketHistoryStruct PacketHistory[HISTORY_TICKS];

namespace {

constexpr uint8_t KEY_ESCAPE = 1;
constexpr uint8_t KEY_F1 = 59;
constexpr uint8_t STATUS_FIRE = 0x01;
constexpr uint8_t STATUS_EXACT = 0x80;  // pitch and roll taken as they are
constexpr float FRAME_PITCH_STEP = 0.007874016f;  // 1/127
constexpr float FRAME_YAW_STEP = 0.14285715f;     // 1/7
// Project Flag bit cleared by the reset (a collision mark of the last tick).
constexpr uint32_t PRO_COLLIDED = 0x80;
// Project Type bits of a shot and of an area blast.
constexpr uint8_t TYPE_SHOT_OR_BLAST = 0x03;
// Slaves report one player's and one vehicle's position every this many ticks.
constexpr int POSITION_REPORT_TICKS = 36;

int Queued() { return (PermHeadUI - PermTailUI + FRAME_RING_SIZE) % FRAME_RING_SIZE; }

OrgProjectStruct* Body(const OrgPlayerStruct* p) { return Pro[p->pProjects[0]]; }

const char* ObjectName(const OrgProjectStruct* p) {
    const char* name = GetStringIndex(p->DataIndex);
    return name ? name : "";
}

void ZeroBoth(VertexStruct& v) { v.RX = v.RY = v.RZ = v.PX = v.PY = v.PZ = 0.0f; }

// The camera and what stands where this machine looks from.
bool FollowsTheCamera(const OrgProjectStruct* p) {
    int i = p->ProInx;
    return i == 0 || i == SunProInx || i == gLandView || i == gHorizon || i == WeatherObjIndex;
}

// Effects only this machine shows are no part of the compared world.
bool Collides(const OrgProjectStruct* p) {
    if (IsCosmeticProject(p)) return false;
    return (p->Flag & (PRO_HITOBJECTS | PRO_HITLAND)) && p->Detect && p->Detect->nVertices >= 1;
}

// ---- The world reset ----

// A project kept through the reset starts again without collision or motion history.
void ResetProjectState(OrgProjectStruct* p) {
    p->DetectRotated = 0;
    SetCollisionFlags(p);
    p->Flag &= ~PRO_COLLIDED;
    p->DetectMin = {0.0f, 0.0f, 0.0f};
    p->DetectMax = {0.0f, 0.0f, 0.0f};
    if (p->Detect)
        for (int v = 0; v < p->Detect->nVertices; ++v) {
            VertexStruct* vertex = p->Detect->pVertices[v];
            vertex->PX = vertex->PY = vertex->PZ = 0.0f;
        }
    ZeroBoth(p->PosAdjust);
    ZeroBoth(p->SpeedAdjust);
    ZeroBoth(p->Force);
    ZeroBoth(p->CollisionNormal);
    ZeroBoth(p->CollisionNormalSpeed);
    p->nCollisions = 0.0f;
    p->PresentGrip = 0;
    p->DetectPosition.RX = p->DetectPosition.PX = p->Position.RX;
    p->DetectPosition.RY = p->DetectPosition.PY = p->Position.RY;
    p->DetectPosition.RZ = p->DetectPosition.PZ = p->Position.RZ;
    p->Flag |= PRO_PLACED;
    p->EndPacketExplosion = 0;
}

void ResetWorld() {
    int respawn = RespawnPlayersOn;
    RespawnPlayersOn = 0;
    ResetView();
    std::printf("ResetAllProjects at %d\n", gPacketCounter);

    // Everything short-lived goes: shots, blasts, effects.
    for (int k = 0; k < PMax; ++k)
        if ((Pro[k]->Flag & PRO_INUSE) && Pro[k]->EventStart != -1) FreeProject(Pro[k]);
    std::fflush(stdout);

    ResetCollisions();
    DeleteAllEvents();
    crt_srand(4711);
    // The random table too: a newcomer's read position is not the others'.
    CurRandom = 0;

    ResetAll();
    RecreateAllItems();
    std::printf("Kill all shots etc\n");

    // Loose moving objects go; what stays forgets its collisions.
    for (int k = 1; k < PMax; ++k) {
        OrgProjectStruct* p = Pro[k];
        if (!(p->Flag & PRO_INUSE)) continue;
        if (p->EventStart != -1) {
            FreeProject(p);
            continue;
        }
        if (p->NextEnumed == p) continue;
        if (!(p->Flag & PRO_WORLDITEM) && !p->Player && (p->Flag & (PRO_MOVES | PRO_ROTATES))) {
            FreeProject(p);
            continue;
        }
        ResetProjectState(p);
    }

    for (int k = 1; k < PMax; ++k) {
        OrgProjectStruct* p = Pro[k];
        if (!(p->Flag & PRO_INUSE)) {
            if (p->NextEnumed != p) RemoveFromEnumerated(p);
            continue;
        }
        if (p->Type & TYPE_SHOT_OR_BLAST) {
            int dataIndex = p->DataIndex, type = p->Type;
            FreeProject(p);
            std::printf("Pro %d di=%d type=%d\n", k, dataIndex, type);
            Error("Projectiles or explosion not killed by ResetAllProjects");
            return;
        }
    }

    for (OrgPlayerStruct* a = FirstCreatedPlayer; a; a = a->Next) {
        a->ChangeVehicleStart = gPacketCounter;
        SetFireStart(a, gPacketCounter);
    }

    RespawnPlayersOn = respawn;
    ResetAllProjects = 0;
    for (OrgPlayerStruct* a = FirstCreatedPlayer; a; a = a->Next)
        std::printf("dorv Player %d nBullets=%d nShells=%d nGas=%d\n", a->Counter, a->Bullets, a->Shells, a->Gas);
    DisplayEnumerated();
    int count = 0;
    std::printf("CheckEnumerated: CheckSum=%x\n", CheckEnumerated(&count));
}

// ---- The steps of a tick ----

// Every player's controls from the frame.
void ApplyFrame(const InteractionStruct& frame) {
    for (int i = 0; i < nPlayers; ++i) {
        float pitch, roll, yaw, speed;
        DecodeAction(frame.PlayersAction[i], &pitch, &roll, &yaw, &speed);
        SetParameters(pPlayers[i], pitch, roll, yaw, speed, frame.PlayersAction[i].Flags);
    }
}

void MoveProjects() {
    for (int b = 0; b < BMax; ++b) Bump1(b);
    for (OrgProjectStruct* p = FirstEnumerated; p;) {
        OrgProjectStruct* next = p->NextEnumed;
        if (next == p) {
            Error("pPro->Next == NextEnumed");
            return;
        }
        int i = p->ProInx;
        if (p->Flag & PRO_MOVES) AddGravity(i);
        if (p->Flag & (PRO_MOVES | PRO_ROTATES)) AddDrag(i);
        if (p->PresentGrip && (p->Flag & PRO_MOVES)) AddFriction(i);
        if (p->Flag & (PRO_MOVES | PRO_ROTATES)) UpdateSingle(i);
        if (p->UpdateFunction) p->UpdateFunction(p);
        p = next;
    }
}

// Every actor's control function, at most once per tick. The successor is taken
// before the call (an actor may delete itself); an actor that has left the list
// meanwhile sends the walk back to the head.
void ControlActors() {
    int stamp = gPacketCounter - 1;
    for (OrgPlayerStruct* p = FirstCreatedPlayer; p;) {
        if (p->Next == p) {
            p = FirstCreatedPlayer;
            continue;
        }
        OrgPlayerStruct* next = p->Next;
        if (p->ControlFunction && p->ControlFunctionCalledAtPacket != stamp) {
            p->ControlFunctionCalledAtPacket = stamp;
            p->ControlFunction(p);
        }
        p = next;
    }
}

void DetectAllCollisions() {
    for (int b = 0; b < BMax; ++b) Bump2(b);
    DorvCounter = 0;
    ResetCollisions();
    RebirthItemValid = 1;
    DetectCollisions();
    RebirthItemValid = 0;
}

// Dead riders fall out of their vehicles.
void PutDeadRidersOut() {
    for (OrgPlayerStruct* p = FirstCreatedPlayer; p;) {
        OrgPlayerStruct* next = p->Next;
        if (next == p) {
            Error("dorv2");
            return;
        }
        if (!(p->Flags & PLAYER_VEHICLE) && p->Health <= 0 && p->nProjects > 0 && Body(p)->Mother)
            ForceChangeVehicle(p, nullptr, 1);
        p = next;
    }
}

float DofSumX(const OrgPlayerStruct* p) {
    float sum = 0.0f;
    for (int i = 0; i < p->nProjects; ++i) sum += Pro[p->pProjects[i]]->Dof.RX;
    return sum;
}

void SendPosition(int kind, int number, const OrgPlayerStruct* p, float dofSumX) {
    const OrgProjectStruct* body = Body(p);
    PlayerPositionMessageStruct msg{static_cast<uint8_t>(number),
                                    {body->Position.RX, body->Position.RY, body->Position.RZ},
                                    dofSumX,
                                    gPacketCounter};
    uint8_t bytes[PLAYERPOSITION_SIZE];
    EncodePlayerPosition(msg, bytes);
    DP_SendMessage(0, kind, bytes, PLAYERPOSITION_SIZE);
}

// A slave tells the host what its world looks like; the host keeps its own.
void ReportWorld(int r) {
    if (localPlayer > 0) {
        static uint32_t lastSent = 0;
        static int reportedPlayer = 0, reportedVehicle = 0;
        int n = 0;
        uint32_t s = CheckEnumerated(&n);
        if (s != lastSent) {
            EnumeratedMessageStruct msg{n, r, DorvCounter, s, gPacketCounter};
            uint8_t bytes[ENUMERATED_SIZE];
            EncodeEnumerated(msg, bytes);
            DP_SendMessage(0, DP_ENUMERATED, bytes, ENUMERATED_SIZE);
            lastSent = s;
            std::printf("Sent DP_ENUMERATED at %d CheckEnum=%d nEnum=%d\n", gPacketCounter, static_cast<int>(s), n);
        }
        if ((gPacketCounter + 2 * localPlayer) % POSITION_REPORT_TICKS == 0) {
            if (++reportedPlayer >= nPlayers) reportedPlayer = 0;
            if (reportedPlayer < nPlayers) SendPosition(DP_PLAYERPOSITION, reportedPlayer, pPlayers[reportedPlayer], 0.0f);
            if (nNotUsedPlayers > 0) {
                if (++reportedVehicle >= nNotUsedPlayers || reportedVehicle >= HISTORY_VEHICLES) reportedVehicle = 0;
                const OrgPlayerStruct* v = pNotUsedPlayers[reportedVehicle];
                if (v && v->nProjects > 0) SendPosition(DP_NOTPLAYERPOSITION, reportedVehicle, v, DofSumX(v));
            }
        }
        return;
    }
    PacketHistoryStruct& h = PacketHistory[gPacketCounter % HISTORY_TICKS];
    for (int i = 0; i < nPlayers && i < MAX_FRAME_PLAYERS; ++i) {
        const OrgProjectStruct* body = Body(pPlayers[i]);
        h.Positions[i][0] = body->Position.RX;
        h.Positions[i][1] = body->Position.RY;
        h.Positions[i][2] = body->Position.RZ;
    }
    h.nPlayersAtPacket = nPlayers;
    h.RandValueAtPacket = r;
    h.CheckEnumAtPacket = CheckEnumerated(&h.nEnumeratedAtPacket);
    h.DorvCounterAtPacket = DorvCounter;
    int n = 0;
    for (; n < nNotUsedPlayers && n < HISTORY_VEHICLES; ++n) {
        const OrgPlayerStruct* v = pNotUsedPlayers[n];
        if (!v || v->nProjects < 1) continue;
        const OrgProjectStruct* body = Body(v);
        h.NotPositions[n][0] = body->Position.RX;
        h.NotPositions[n][1] = body->Position.RY;
        h.NotPositions[n][2] = body->Position.RZ;
        h.DofSumsX[n] = DofSumX(v);
    }
    h.nNotPlayersAtPacket = n;
}

// Projects whose life is over are freed.
void FreeExpiredProjects() {
    for (OrgProjectStruct* p = FirstEnumerated; p;) {
        OrgProjectStruct* next = p->NextEnumed;
        if (next == p) {
            Error("pPro->Next == NextEnumed 1");
            return;
        }
        if (p->EventStart != -1 &&
            ((p->Flag & PRO_WORLDITEM) || gPacketCounter > p->EventStart + p->EventLength)) {
            // In single play a shot of a player that ends here is heard by the AI.
            if (RespawnPlayersOn == 0 && p->Player && (p->Type & 0x01) && !(p->Flag & PRO_NOIMPULSE))
                AddToAIAlertList(p->Player, &p->Position);
            FreeProject(p);
        }
        p = next;
    }
}

}  // namespace

// One tick, in this order.
int UpdateAll() {
    // 1. Nothing to do without a frame; frames before the first player are dropped.
    if (Queued() == 0) return 0;
    if (nPlayers == 0) {
        PermTailUI = (PermTailUI + 1) % FRAME_RING_SIZE;
        return Queued() != 0;
    }
    // 2. The replay and view recorders would run here for the host; the game
    //    opens neither file.
    // 3. The world reset a join, a new player or a restart asked for.
    if (ResetAllProjects == 1 && nPlayers > 1) ResetWorld();
    // 4. The frame must be for the players this machine has.
    const InteractionStruct& frame = PermUI[PermTailUI];
    if (frame.nPlayers != nPlayers) {
        std::printf("nPlayers=%d PermUI[PermTailUI].nPlayers=%d\n", nPlayers, frame.nPlayers);
        Error("nPlayers diff");
        return 0;
    }
    // 5. Every player's controls.
    ApplyFrame(frame);
    PermTailUI = (PermTailUI + 1) % FRAME_RING_SIZE;
    // 6. Joints, then every project's motion and update function.
    MoveProjects();
    // 7. The level's callback.
    if (UpdateWorldFunction) UpdateWorldFunction();
    // 8. Every actor's control function.
    ControlActors();
    // 9. Joints again, then the collisions and their hit handlers.
    DetectAllCollisions();
    // 10. Dead riders out.
    PutDeadRidersOut();
    // 11. Every machine draws one random number per tick.
    ++Frame;
    int r = crt_rand();
    // 12. The desynchronisation reports of a match.
    if (RespawnPlayersOn == 1) ReportWorld(r);
    // 13. The tick advances; what is due runs.
    RebirthItemValid = 1;
    ++gPacketCounter;
    CheckEvents();
    // 14. Projects whose life is over.
    FreeExpiredProjects();
    // 15. The match's items, respawns and rebirths.
    if (RespawnPlayersOn == 1) CheckWorldItems();
    RespawnPlayers();
    RebirthItemValid = 0;
    return Queued() != 0;
}

void UpdateWorld(UpdateWorldFunctionType function) {
    if (TimeFreezed == 1) {
        ProcessPipeMessages();
        return;
    }
    UpdateWorldFunction = function;

    // Catching up: every queued frame at once; the tick messages so far are forgotten.
    if (Initialize == 1) {
        std::printf("-----Initialize started at time %f\n", GetExactTime());
        std::printf("Initialize at %d\n", gPacketCounter);
        Initialize = 0;
        ProcessPipeMessages();
        DebugCheckBreak(4);
        int queued = CountPackets();
        // Two looks at the pipe at most: a lobby that sends as fast as the game
        // reads would otherwise keep the catching up going for the whole game,
        // with no frame drawn. What comes later is caught up on the next call.
        for (int look = 0; queued != 0 && look < 2; ++look) {
            while (UpdateAll()) {
            }
            ProcessPipeMessages();
            DebugCheckBreak(4);
            queued = CountPackets();
        }
        nLobbyPackets = 0;
        std::printf("-----Initialize finished at time %f\n", GetExactTime());
        // The log shows at once that this game plays.
        std::fflush(stdout);
        return;
    }

    // One tick per tick message.
    while (nLobbyPackets <= 0) {
        DebugCheckBreak(5);
        ProcessPipeMessages();
        // Until the lobby writes again.
        if (nLobbyPackets <= 0) crt_waitread(Server_hpipe[0], 1);
    }
    int k = nLobbyPackets;
    if (Queued() > k + 1) Initialize = 1;
    for (int i = 0; i < k; ++i) {
        if (Queued() == 0) {
            Initialize = 1;
            return;
        }
        do {
            DebugCheckBreak(6);
            ProcessPipeMessages();
            if (Queued() == 0) {
                Initialize = 1;
                crt_waitread(Server_hpipe[0], 1);
            }
        } while (Queued() == 0);
        UpdateAll();
        --nLobbyPackets;
    }
}

int CountPackets() {
    ProcessPipeMessages();
    return Queued();
}

void ResetUpdateWorld() { Initialize = 1; }

void EatAllPackets() {
    do {
        DebugCheckBreak(1);
    } while (UpdateAll());
}

void DebugCheckBreak(int where) {
    static int running = 0;
    if (running) return;
    running = 1;
    DI_ReadKeys();
    if (CheckKey(KEY_ESCAPE) && CheckKey(KEY_F1)) Error("breaked from DebugCheckBreak(%d)", where);
    running = 0;
}

void DecodeAction(const ActionStruct& action, float* pitch, float* roll, float* yaw, float* speed) {
    auto nibble = [](int bits) { return bits >= 8 ? bits - 16 : bits; };
    *pitch = static_cast<float>(action.Pitch) * FRAME_PITCH_STEP;
    *roll = static_cast<float>(action.Roll) * FRAME_PITCH_STEP;
    *yaw = static_cast<float>(nibble(action.YawAndSpeed & 0x0F)) * FRAME_YAW_STEP;
    *speed = static_cast<float>(nibble(action.YawAndSpeed >> 4)) * FRAME_YAW_STEP;
}

void SetParameters(OrgPlayerStruct* p, float Pitch, float Roll, float Yaw, float Speed, uint8_t ShipStatus) {
    if (!p) return;
    // A rider steers its vehicle.
    if (!(p->Flags & PLAYER_VEHICLE) && p->nProjects > 0) {
        OrgProjectStruct* mother = Body(p)->Mother;
        if (mother && mother->Player) SetParameters(mother->Player, Pitch, Roll, Yaw, Speed, ShipStatus);
    }
    if (ShipStatus & STATUS_EXACT) {
        p->Pitch = Pitch;
        p->Roll = Roll;
    } else {
        if (p->Type == TYPE_RED) {
            if (Roll > RED_TILT_LIMIT) Roll = RED_TILT_LIMIT;
            if (Roll < -RED_TILT_LIMIT) Roll = -RED_TILT_LIMIT;
            if (Pitch > RED_TILT_LIMIT) Pitch = RED_TILT_LIMIT;
            if (Pitch < -RED_TILT_LIMIT) Pitch = -RED_TILT_LIMIT;
        }
        SetParameter(&p->Pitch, Pitch, p->ReactionSpeed);
        SetParameter(&p->Roll, Roll, p->ReactionSpeed);
    }
    SetParameter(&p->Yaw, Yaw, p->ReactionSpeed);
    SetParameter(&p->Speed, Speed, p->ReactionSpeed);
    p->ShipStatus = ShipStatus;
    AdjustFireStart(p);
}

void SetParameter(float* value, float wanted, float reactionSpeed) {
    float step = reactionSpeed + reactionSpeed;
    if (wanted > *value) {
        *value += step;
        if (*value > wanted) *value = wanted;
    } else if (wanted < *value) {
        *value -= step;
        if (*value < wanted) *value = wanted;
    }
}

void AdjustFireStart(OrgPlayerStruct* p) {
    if (!(p->ShipStatus & STATUS_FIRE)) return;
    if (gPacketCounter > p->FireStart && gPacketCounter - p->FireStart < p->FireDelay)
        p->ShipStatus &= static_cast<uint8_t>(~STATUS_FIRE);
    else
        SetFireStart(p, gPacketCounter);
}

void RestartSinglePlayer() {
    while (CountPackets()) UpdateAll();
    AddNotUsedPlayers();
    NewRedMessageStruct msg{0};
    CreateNewRedPlayer(&msg);
    PeekMouse();
    ResetMouse();
    ResetUpdateWorld();
}

int ReplayFinished() { return 0; }

void CloseReplayfile() {}

uint32_t CheckEnumerated(int* count) {
    static uint32_t previous = 0;
    uint32_t sum = 0;
    uint32_t k = 0;
    const OrgProjectStruct* first = nullptr;
    for (const OrgProjectStruct* p = FirstEnumerated; p && p->NextEnumed != p; p = p->NextEnumed) {
        if (!Collides(p)) continue;
        if (!first) first = p;
        ++k;
        sum += k * static_cast<uint32_t>(p->DataIndex);
    }
    if (sum != previous) {
        std::printf("NewDataIndex:%s CheckEnumerated(prev=%u new=%u) nEnum=%d at gpacketcounter=%d\n",
                    first ? ObjectName(first) : "", previous, sum, static_cast<int>(k), gPacketCounter);
        previous = sum;
    }
    if (count) *count = static_cast<int>(k);
    return sum;
}

void DisplayEnumerated() {
    std::printf("DisplayEnumerated() start\n");
    uint32_t sum = 0;
    uint32_t k = 0;
    for (const OrgProjectStruct* p = FirstEnumerated; p && p->NextEnumed != p; p = p->NextEnumed) {
        if (!Collides(p)) {
            std::printf("Not collision: %s\n", ObjectName(p));
            continue;
        }
        ++k;
        sum += k * static_cast<uint32_t>(p->DataIndex);
        std::printf("Check %d = %s checksum=%u\n", static_cast<int>(k), ObjectName(p), sum);
    }
    std::printf("DisplayEnumerated() end\n");
}

// Every human and vehicle is deleted and built again from its own record and
// part states, riders seated again, so that every machine holds the same actors.
void ResetAll() {
    const int slots = VEHICLE_NUMBER_BASE + nNotUsedPlayers + 1;
    auto** parts = static_cast<PartInfoMessageStruct**>(std::calloc(slots, sizeof(PartInfoMessageStruct*)));
    if (!parts) {
        Error("out of mem 900");
        return;
    }
    auto* partCount = static_cast<int*>(std::calloc(slots, sizeof(int)));
    auto* mother = static_cast<int*>(std::calloc(slots, sizeof(int)));
    if (!partCount || !mother) {
        std::free(parts);
        std::free(partCount);
        std::free(mother);
        Error("out of mem 901");
        return;
    }
    struct FreeArray {
        void operator()(int* p) const { std::free(p); }
    };
    std::vector<std::unique_ptr<int[], FreeArray>> items(nPlayers);
    std::vector<int> itemCount(nPlayers, 0);
    auto vehicleOwning = [](const OrgProjectStruct* motherBody) {
        for (int j = 0; j < nNotUsedPlayers; ++j)
            if (pNotUsedPlayers[j] && pNotUsedPlayers[j] == motherBody->Player) return j;
        return -1;
    };
    auto rebuild = [](OrgPlayerStruct* p, int index) {
        NewPlayerMessageStruct msg;
        UpdateNewPlayerMessage(&msg, index);
        int scripts = ScriptDisabled;
        ScriptDisabled = 1;
        DeletePlayer(p, 0);
        ScriptDisabled = scripts;
        CreatePlayer(p, msg.CraftType, msg.RespawnPosition[0], msg.RespawnPosition[1], msg.RespawnPosition[2]);
        SetPlayerInfo(p, &msg);
        p->MotherCounter = NO_COUNTER;
    };

    // Every part's state, and the items the humans carry.
    for (int i = 0; i < nPlayers; ++i) {
        OrgPlayerStruct* p = pPlayers[i];
        parts[i] = ReadAllPartInfo(p, i);
        partCount[i] = p->nProjects;
        if (p->Hand < 0) {
            Error("no hand in ResetAll");
            return;
        }
        // The carried items (the hand's children), given back below.
        items[i].reset(ReadCarriedItems(p, &itemCount[i]));
    }
    for (int j = 0; j < nNotUsedPlayers; ++j) {
        parts[VEHICLE_NUMBER_BASE + j] = ReadAllPartInfo(pNotUsedPlayers[j], VEHICLE_NUMBER_BASE + j);
        partCount[VEHICLE_NUMBER_BASE + j] = pNotUsedPlayers[j]->nProjects;
    }

    // The humans, out of their vehicles first.
    for (int i = 0; i < nPlayers; ++i) {
        OrgPlayerStruct* p = pPlayers[i];
        mother[i] = -1;
        if (OrgProjectStruct* m = Body(p)->Mother) {
            mother[i] = vehicleOwning(m);
            if (mother[i] < 0) {
                Error("ResetALL() nNotUsedPlayers not found");
                return;
            }
            DettachPlayers(pNotUsedPlayers[mother[i]], p);
        }
        rebuild(p, i);
    }
    // The vehicles, off the vehicles that carry them first.
    for (int j = 0; j < nNotUsedPlayers; ++j) {
        int slot = VEHICLE_NUMBER_BASE + j;
        mother[slot] = -1;
        if (OrgProjectStruct* m = Body(pNotUsedPlayers[j])->Mother) {
            mother[slot] = vehicleOwning(m);
            if (mother[slot] < 0) {
                Error("ResetALL() nNotUsedPlayers not found 2");
                return;
            }
            DettachPlayers(pNotUsedPlayers[mother[slot]], pNotUsedPlayers[j]);
        }
    }
    for (int j = 0; j < nNotUsedPlayers; ++j) rebuild(pNotUsedPlayers[j], VEHICLE_NUMBER_BASE + j);

    // Mounted vehicles and riders back in place.
    for (int j = 0; j < nNotUsedPlayers; ++j) {
        int m = mother[VEHICLE_NUMBER_BASE + j];
        if (m >= 0) AttachPlayers(pNotUsedPlayers[m], pNotUsedPlayers[j]);
    }
    for (int i = 0; i < nPlayers; ++i)
        if (mother[i] >= 0) ForceChangeVehicle(pPlayers[i], pNotUsedPlayers[mother[i]], 0);

    // Every part's state back, and the humans' items.
    for (int i = 0; i < nPlayers; ++i) {
        SetAllPartInfo(pPlayers[i], parts[i], partCount[i]);
        GiveBackCarriedItems(i, items[i].get(), itemCount[i]);
    }
    for (int j = 0; j < nNotUsedPlayers; ++j)
        SetAllPartInfo(pNotUsedPlayers[j], parts[VEHICLE_NUMBER_BASE + j], partCount[VEHICLE_NUMBER_BASE + j]);
    for (int s = 0; s < slots; ++s) std::free(parts[s]);
    std::free(parts);
    std::free(partCount);
    std::free(mother);
}

uint32_t WorldChecksum() {
    std::vector<uint8_t> bytes;
    auto put = [&bytes](uint32_t v) {
        uint8_t b[4];
        PutLE32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
    };
    auto putFloat = [&bytes](float f) {
        uint8_t b[4];
        PutLEFloat(b, f);
        bytes.insert(bytes.end(), b, b + 4);
    };
    auto putR = [&](const VertexStruct& v) {
        putFloat(v.RX);
        putFloat(v.RY);
        putFloat(v.RZ);
    };
    auto putRP = [&](const VertexStruct& v) {
        putR(v);
        putFloat(v.PX);
        putFloat(v.PY);
        putFloat(v.PZ);
    };
    // Projects by their place in the in-use list: the slot a project took depends
    // on what the machine freed before (a host played alone before a join), the
    // list order does not. The camera, what follows it and the effects only this
    // machine shows are its view, not the world.
    for (const OrgProjectStruct* p = FirstEnumerated; p && p->NextEnumed != p; p = p->NextEnumed) {
        if (IsCosmeticProject(p) || FollowsTheCamera(p)) continue;
        put(static_cast<uint32_t>(p->DataIndex));
        putR(p->Position);
        putR(p->Dof);
        putR(p->Up);
        putR(p->Right);
        putRP(p->Speed);
        putRP(p->Acceleration);
    }
    for (const OrgPlayerStruct* a = FirstCreatedPlayer; a && a->Next != a; a = a->Next) {
        putFloat(a->Pitch);
        putFloat(a->Roll);
        putFloat(a->Yaw);
        putFloat(a->Speed);
        put(a->ShipStatus);
        put(static_cast<uint32_t>(static_cast<uint16_t>(a->Health)));
        put(static_cast<uint32_t>(static_cast<uint16_t>(a->Armor)));
        put(a->Flags);
    }
    put(static_cast<uint32_t>(gPacketCounter));
    put(crt_randstate());
    put(CurRandom % 512u);
    return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

void ResetTickLoopForTest() {
    UpdateWorldFunction = nullptr;
    Initialize = 1;
    ResetAllProjects = 0;
    RebirthItemValid = 0;
    Frame = 0;
    std::memset(PacketHistory, 0, sizeof PacketHistory);
}
