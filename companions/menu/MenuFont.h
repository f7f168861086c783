// The menu's own small font: 5 x 7 cells, capitals, digits and a few signs.
// Row bits run from 0x10 (left) to 0x01 (right); small letters draw as capitals
// and anything else as a blank.
#pragma once

#include <cstdint>

namespace menufont {

constexpr int kWidth = 5;
constexpr int kHeight = 7;

const uint8_t* Glyph(char c);

}  // namespace menufont
