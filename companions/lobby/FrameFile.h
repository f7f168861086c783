// Files of input frames: what the lobby sent, recorded, to be replayed in place
// of live input.
//
// Layout (little-endian): "LBFR", u16 version 1, u16 frame size 65, then the
// frames one after another, each exactly as a frame message carries it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lobby/KeyBindings.h"

namespace lobby {

constexpr size_t kFrameFileHeader = 8;
constexpr uint16_t kFrameFileVersion = 1;

// The frames of a file's bytes; false with the reason in *why. Single play takes
// only frames for one player.
bool ParseFrameFile(const uint8_t* data, size_t size, std::vector<Frame>* frames, std::string* why);

// Writes frames as they are sent, each one flushed, so that an ended run keeps them.
struct FrameRecorder {
    FILE* fp = nullptr;
    bool failed = false;
};
bool RecorderOpen(FrameRecorder* recorder, const std::string& path);
// false once a write has failed; the recording stops there.
bool RecorderWrite(FrameRecorder* recorder, const Frame& frame);
// false when the file could not be finished.
bool RecorderClose(FrameRecorder* recorder);

}  // namespace lobby
