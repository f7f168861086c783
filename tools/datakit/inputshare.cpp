/*
 * Packs the fields into eight 32-bit words in a fixed order, 32 bytes, then appends both 256-byte
 * key arrays unchanged, 544 bytes in all.
 */
#include "datakit/inputshare.h"

#include "datakit/binary.h"

namespace datakit {

std::string InputShareImage(const InputShareFields& f) {
    std::string out;
    // Presses 1, 2 and 3 pack to 0x00030201.
    uint32_t presses = f.buttonPresses[0] | f.buttonPresses[1] << 8 | static_cast<uint32_t>(f.buttonPresses[2]) << 16;
    for (uint32_t w : {f.magic, f.version, f.sequence, f.focus, static_cast<uint32_t>(f.mouseX),
                       static_cast<uint32_t>(f.mouseY), f.buttons, presses})
        PutU32(out, w);
    out.append(reinterpret_cast<const char*>(f.keys.data()), f.keys.size());
    out.append(reinterpret_cast<const char*>(f.keyPresses.data()), f.keyPresses.size());
    return out;
}

}  // namespace datakit
