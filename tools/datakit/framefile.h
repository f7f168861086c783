// Writer of the lobby's frame files (recorded input frames, replayed in place of
// live input): "LBFR", u16 version 1, u16 frame size 65, then the 65-byte frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datakit/pipemessages.h"

namespace datakit {

struct FrameFileFaults {
    std::optional<std::string> magic;         // 4 bytes in place of "LBFR"
    std::optional<uint16_t> version;          // in place of 1
    std::optional<uint16_t> frameSize;        // in place of 65
    std::optional<size_t> truncateTo;         // the file cut to this many bytes
};

std::string BuildFrameFile(const std::vector<InputFrame>& frames, const FrameFileFaults& faults = {});
bool WriteFrameFile(const std::string& path, const std::vector<InputFrame>& frames,
                    const FrameFileFaults& faults = {});

// The recorded runs are stretches of frames in which player 0 holds the same
// controls: this appends `ticks` of them.
void HoldControls(std::vector<InputFrame>& frames, int ticks, int speed, int yaw, uint8_t flags = 0, int8_t pitch = 0);

}  // namespace datakit
