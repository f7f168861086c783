// The game's shared input as the lobby reads it: 72 little-endian words (magic
// "GINP", version, write sequence, focus, mouse X and Y travel, buttons, an
// unused word, then the 256 key bytes four to a word).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace datakit {

struct InputShareFields {
    uint32_t magic = 0x504E4947;
    uint32_t version = 1;
    uint32_t sequence = 2;  // even: no write under way
    uint32_t focus = 1;
    int32_t mouseX = 0, mouseY = 0;
    uint32_t buttons = 0;
    std::array<uint8_t, 256> keys{};  // by scan code, 0x80 down
};

// The memory's 288 bytes.
std::string InputShareImage(const InputShareFields& fields);

}  // namespace datakit
