// The game's shared input as the lobby reads it: 136 little-endian words (magic
// "GINP", version, write sequence, focus, mouse X and Y travel, buttons, the
// buttons' press counts a byte each, then the 256 key bytes four to a word and
// the 256 keys' press counts the same way).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace datakit {

struct InputShareFields {
    uint32_t magic = 0x504E4947;
    uint32_t version = 2;
    uint32_t sequence = 2;  // even: no write under way
    uint32_t focus = 1;
    int32_t mouseX = 0, mouseY = 0;
    uint32_t buttons = 0;
    std::array<uint8_t, 256> keys{};  // by scan code, 0x80 down
    std::array<uint8_t, 3> buttonPresses{};
    std::array<uint8_t, 256> keyPresses{};  // presses so far, wrapping
};

// The memory's 544 bytes.
std::string InputShareImage(const InputShareFields& fields);

}  // namespace datakit
