// Writer of the messages on the pipes between the game and the lobby process:
// the 5-byte header and the payload of every kind, field by field. A header can
// carry another size than its payload has, and payloads can be cut or padded,
// so that tests can build wrong messages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datakit {

enum PipeKind : uint8_t {
    DP_INTERACTION = 20,
    DP_PACKET = 21,
    DP_WANTTOJOIN = 23,
    DP_STOPPLAYER = 24,
    DP_ENDGAME = 25,
    DP_ADDNOTUSEDPLAYERS = 26,
    DP_NEWREDPLAYER = 27,
    DP_NEWPLAYER = 28,
    DP_PARTINFO = 29,
    DP_DELETEPLAYER = 30,
    DP_PLAYERPOSITION = 31,
    DP_NOTPLAYERPOSITION = 32,
    DP_PING = 33,
    DP_QUIT = 34,
    DP_UNFREEZE = 35,
    DP_STARTPACKETS = 36,
    DP_FREEZE = 37,
    DP_GAMEINFO = 38,
    DP_DELETEWORLD = 39,
    DP_RESTART = 40,
    DP_ENUMERATED = 41,
    DP_HOSTFREEZED = 42,
    DP_HOSTUNFREEZED = 43,
    DP_RAND = 44,
    DP_PLAYERITEMMESSAGE = 45,
    DP_PLAYERSTATUS = 47,
    DP_READKEYDEFS = 48,
    DP_REBIRTH = 49,
    DP_LOBBYSTATUS = 51,
    DP_GAMEFULL = 52,
    DP_ENDOFHOSTPACKETS = 53,
    DP_PROCESSHANDLE = 69,
};

// Header (byte 0 LocalPlayer, byte 1 Player, byte 2 the kind, bytes 3-4 Size)
// and payload. sizeField: the Size written when it is to differ from the payload's.
std::string PipeMessage(uint8_t kind, const std::string& payload = {}, uint8_t localPlayer = 0,
                        uint8_t player = 0, std::optional<uint16_t> sizeField = {});
// The payload cut, or padded with zero bytes, to size bytes.
std::string Resized(std::string payload, size_t size);

// One player's controls. Yaw and Speed are signed 4-bit values (-8 to 7).
struct FrameAction {
    int8_t Pitch = 0, Roll = 0;
    int Yaw = 0, Speed = 0;
    uint8_t Flags = 0;
};
// The input frame (65 bytes).
struct InputFrame {
    uint8_t nPlayers = 1;
    std::array<FrameAction, 16> PlayersAction{};
};
uint8_t YawAndSpeed(int yaw, int speed);
std::string InteractionPayload(const InputFrame& frame);

std::string NewRedPayload(uint8_t color = 0);           // 1 byte
std::string DeletePlayerPayload(uint8_t player);        // 1 byte
std::string ProcessHandlePayload(uint32_t handle);      // 4 bytes
std::string WantToJoinPayload(const std::string& name);  // 4 bytes: up to 3 characters, then zeros

// 83 bytes.
struct NewPlayerFields {
    uint8_t Player = 0, CraftType = 4;
    uint16_t Flags = 0;
    std::array<float, 3> RespawnPosition{};
    float Pitch = 0, Roll = 0, Yaw = 0, Speed = 0;
    uint8_t ShipStatus = 0;
    int16_t Health = 100, Armor = 100;
    float ArmorAbsorbs = 0;
    int16_t Bullets = 0, Shells = 0, Gas = 0;
    float WantedPartOfPower = 0, Fuel = 1, PartOfPower = 0, PartOfTurning = 0, MaximumTurning = 0;
    uint8_t ActiveGear = 0, Color = 0;
    uint16_t Score = 0;
    int32_t gPacketCounter = 0, Team = 1;
    uint16_t SndDmyFlag = 0, MotherCounter = 0xFFFF;
};
std::string NewPlayerPayload(const NewPlayerFields& fields);

// 98 bytes.
struct PartInfoFields {
    uint8_t Player = 0, PlayerProjIndex = 0;
    std::array<float, 3> Position{}, Dof{0, 0, 1}, Up{0, -1, 0}, Right{1, 0, 0};
    std::array<float, 3> SpeedAngular{}, SpeedLinear{}, AccelerationAngular{}, AccelerationLinear{};
};
std::string PartInfoPayload(const PartInfoFields& fields);

// 2 + 2 x n bytes. nItemsField: the count written when it is to differ.
std::string ItemsPayload(uint8_t playerNr, const std::vector<uint16_t>& items,
                         std::optional<uint8_t> nItemsField = {});

// Kinds 31 and 32: 21 bytes.
std::string PlayerPositionPayload(uint8_t player, const std::array<float, 3>& position, float dofSumX,
                                  int32_t atCounter);

// 20 bytes.
struct EnumeratedFields {
    int32_t nEnumerated = 0, RandValue = 0, ImpulseCounter = 0;
    uint32_t CheckEnum = 0;
    int32_t AtCounter = 0;
};
std::string EnumeratedPayload(const EnumeratedFields& fields);

// 34 bytes: Start, cnt, then four name, kills and deaths entries (those not
// given are zero). A name fills its 4-byte field and is cut there, so a name of
// four characters has no terminating zero.
struct PlayerStatusEntry {
    std::string Name;
    uint16_t nKills = 0, nDeaths = 0;
};
std::string PlayerStatusPayload(uint8_t start, uint8_t cnt, const std::vector<PlayerStatusEntry>& entries);

// 81 bytes: cnt, then twenty packed entries (those not given are zero).
struct RebirthEntry {
    uint16_t Order = 0;           // 11 bits
    uint8_t Type = 0;             // 7 bits
    uint16_t DeltaAtPacket = 0;   // 14 bits
};
std::string RebirthPayload(uint8_t cnt, const std::vector<RebirthEntry>& entries);

// 12 bytes: nKilledTeam1, nDeathTeam1, nKilledTeam2, nDeathTeam2, nFlagsTeam1, nFlagsTeam2.
std::string GameInfoPayload(const std::array<uint16_t, 6>& counters);

// 12 bytes.
std::string LobbyStatusPayload(float packetLoss, int32_t nResends, int32_t nReq);

}  // namespace datakit
