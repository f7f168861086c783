/*
 * Serialises pipe messages into byte strings. A payload function lays out the fields of one kind,
 * Resized can then change the length, and PipeMessage puts the header in front. The functions
 * share no state, and the caller has to pair the kind with the matching payload, since PipeMessage
 * does not compare them.
 */
#include "datakit/pipemessages.h"

#include "datakit/binary.h"

namespace datakit {

namespace {
// The cast keeps the bit pattern, so -1 is written as 0xFFFF.
void PutI16(std::string& out, int16_t v) { PutU16(out, static_cast<uint16_t>(v)); }
void PutTriple(std::string& out, const std::array<float, 3>& v) {
    for (float f : v) PutF32(out, f);
}
}  // namespace

std::string PipeMessage(uint8_t kind, const std::string& payload, uint8_t localPlayer, uint8_t player,
                        std::optional<uint16_t> sizeField) {
    std::string out;
    PutU8(out, localPlayer);
    PutU8(out, player);
    PutU8(out, kind);
    // The size counts the payload without the 5 header bytes. It has 16 bits, so a payload must
    // stay within 65535 bytes for the two to agree. A forced size leaves the payload itself
    // untouched.
    PutU16(out, sizeField ? *sizeField : static_cast<uint16_t>(payload.size()));
    return out + payload;
}

std::string Resized(std::string payload, size_t size) {
    payload.resize(size, '\0');
    return payload;
}

// Yaw takes the low four bits and speed the high four. Masking keeps the two's complement form of
// negative values: yaw -1 and speed 3 give 0x3F.
uint8_t YawAndSpeed(int yaw, int speed) { return static_cast<uint8_t>((yaw & 0xF) | ((speed & 0xF) << 4)); }

std::string InteractionPayload(const InputFrame& frame) {
    std::string out;
    PutU8(out, frame.nPlayers);
    // All 16 slots are written whatever nPlayers says, which keeps the length at 1 + 16 x 4 bytes.
    for (const FrameAction& a : frame.PlayersAction) {
        PutU8(out, static_cast<uint8_t>(a.Pitch));
        PutU8(out, static_cast<uint8_t>(a.Roll));
        PutU8(out, YawAndSpeed(a.Yaw, a.Speed));
        PutU8(out, a.Flags);
    }
    return out;
}

// The count-and-character constructor keeps a colour of 0 as a real byte instead of ending up with
// an empty string.
std::string NewRedPayload(uint8_t color) { return std::string(1, static_cast<char>(color)); }

std::string DeletePlayerPayload(uint8_t player) { return std::string(1, static_cast<char>(player)); }

std::string ProcessHandlePayload(uint32_t handle) {
    std::string out;
    PutU32(out, handle);
    return out;
}

std::string WantToJoinPayload(const std::string& name) {
    std::string out;
    // Cutting to three characters leaves the fourth byte of the field for the terminating zero.
    PutField(out, name.substr(0, 3), 4);
    return out;
}

// Fields go out one at a time because copying the struct would bring in alignment padding, for
// instance between the 8-bit ShipStatus and the 16-bit Health. The order here is the wire layout
// and must not follow a reordering of the struct.
std::string NewPlayerPayload(const NewPlayerFields& f) {
    std::string out;
    PutU8(out, f.Player);
    PutU8(out, f.CraftType);
    PutU16(out, f.Flags);
    PutTriple(out, f.RespawnPosition);
    PutF32(out, f.Pitch);
    PutF32(out, f.Roll);
    PutF32(out, f.Yaw);
    PutF32(out, f.Speed);
    PutU8(out, f.ShipStatus);
    PutI16(out, f.Health);
    PutI16(out, f.Armor);
    PutF32(out, f.ArmorAbsorbs);
    PutI16(out, f.Bullets);
    PutI16(out, f.Shells);
    PutI16(out, f.Gas);
    PutF32(out, f.WantedPartOfPower);
    PutF32(out, f.Fuel);
    PutF32(out, f.PartOfPower);
    PutF32(out, f.PartOfTurning);
    PutF32(out, f.MaximumTurning);
    PutU8(out, f.ActiveGear);
    PutU8(out, f.Color);
    PutU16(out, f.Score);
    PutI32(out, f.gPacketCounter);
    PutI32(out, f.Team);
    PutU16(out, f.SndDmyFlag);
    PutU16(out, f.MotherCounter);
    return out;
}

std::string PartInfoPayload(const PartInfoFields& f) {
    std::string out;
    PutU8(out, f.Player);
    PutU8(out, f.PlayerProjIndex);
    // Eight triples of 12 bytes follow the two index bytes; the order of this list sets their
    // places in the payload.
    for (const auto* v : {&f.Position, &f.Dof, &f.Up, &f.Right, &f.SpeedAngular, &f.SpeedLinear,
                          &f.AccelerationAngular, &f.AccelerationLinear})
        PutTriple(out, *v);
    return out;
}

std::string ItemsPayload(uint8_t playerNr, const std::vector<uint16_t>& items, std::optional<uint8_t> nItemsField) {
    std::string out;
    PutU8(out, playerNr);
    // The count is one byte, so it matches the list up to 255 items; a forced count does not
    // change how many items follow.
    PutU8(out, nItemsField ? *nItemsField : static_cast<uint8_t>(items.size()));
    for (uint16_t item : items) PutU16(out, item);
    return out;
}

std::string PlayerPositionPayload(uint8_t player, const std::array<float, 3>& position, float dofSumX,
                                  int32_t atCounter) {
    std::string out;
    PutU8(out, player);
    PutTriple(out, position);
    PutF32(out, dofSumX);
    PutI32(out, atCounter);
    return out;
}

std::string EnumeratedPayload(const EnumeratedFields& f) {
    std::string out;
    PutI32(out, f.nEnumerated);
    PutI32(out, f.RandValue);
    PutI32(out, f.ImpulseCounter);
    PutU32(out, f.CheckEnum);
    PutI32(out, f.AtCounter);
    return out;
}

std::string PlayerStatusPayload(uint8_t start, uint8_t cnt, const std::vector<PlayerStatusEntry>& entries) {
    std::string out;
    PutU8(out, start);
    PutU8(out, cnt);
    // The table has four places regardless of cnt. Entries after the fourth are dropped, and start
    // and cnt are written as given, without being checked against the list.
    for (size_t i = 0; i < 4; ++i) {
        PlayerStatusEntry e = i < entries.size() ? entries[i] : PlayerStatusEntry{};
        PutField(out, e.Name, 4);
        PutU16(out, e.nKills);
        PutU16(out, e.nDeaths);
    }
    return out;
}

std::string RebirthPayload(uint8_t cnt, const std::vector<RebirthEntry>& entries) {
    std::string out;
    PutU8(out, cnt);
    for (size_t i = 0; i < 20; ++i) {
        RebirthEntry e = i < entries.size() ? entries[i] : RebirthEntry{};
        // Order fills bits 0-10, Type bits 11-17 and DeltaAtPacket bits 18-31. The masks cut
        // oversized values so that they cannot spill into a neighbour. Order 5, Type 2 and delta 3
        // give 5 + 4096 + 786432, or 0xC1005.
        PutU32(out, (e.Order & 0x7FFu) | ((e.Type & 0x7Fu) << 11) | (static_cast<uint32_t>(e.DeltaAtPacket & 0x3FFFu) << 18));
    }
    return out;
}

std::string GameInfoPayload(const std::array<uint16_t, 6>& counters) {
    std::string out;
    for (uint16_t c : counters) PutU16(out, c);
    return out;
}

std::string LobbyStatusPayload(float packetLoss, int32_t nResends, int32_t nReq) {
    std::string out;
    PutF32(out, packetLoss);
    PutI32(out, nResends);
    PutI32(out, nReq);
    return out;
}

}  // namespace datakit
