/*
 * Turns recorded input frames into bytes on disk and back. Parsing checks the header, then the
 * body length, then the player count of each frame. Recording passes one FrameRecorder from open
 * through the writes to close, and a failure noted in it stops later writes and shows in the
 * result of close.
 */
#include "lobby/FrameFile.h"

#include <cstring>

#include "platform/bytes.h"

namespace lobby {

namespace {
constexpr char kMagic[4] = {'L', 'B', 'F', 'R'};
}

bool ParseFrameFile(const uint8_t* data, size_t size, std::vector<Frame>* frames, std::string* why) {
    // Emptied first, so a failure leaves no old or partial frames with the caller.
    frames->clear();
    if (size < kFrameFileHeader || std::memcmp(data, kMagic, 4) != 0) {
        *why = "not a frame file";
        return false;
    }
    if (uint16_t version = GetLE16(data + 4); version != kFrameFileVersion) {
        *why = "version " + std::to_string(version) + " (this lobby reads version 1)";
        return false;
    }
    if (uint16_t frameSize = GetLE16(data + 6); frameSize != kFrameSize) {
        *why = "frames of " + std::to_string(frameSize) + " bytes (they have 65)";
        return false;
    }
    // Cannot wrap, since the size check above ensures a whole header. With 138 bytes the body is
    // 130, two frames; 140 would leave 2 over. A header alone gives zero frames and succeeds.
    size_t body = size - kFrameFileHeader;
    if (body % kFrameSize) {
        *why = std::to_string(body % kFrameSize) + " bytes after the last whole frame";
        return false;
    }
    std::vector<Frame> read(body / kFrameSize);
    for (size_t i = 0; i < read.size(); ++i) {
        std::memcpy(read[i].data(), data + kFrameFileHeader + i * kFrameSize, kFrameSize);
        if (read[i][0] != 1) {
            *why = "frame " + std::to_string(i) + " is for " + std::to_string(read[i][0]) +
                   " players (single play has 1)";
            return false;
        }
    }
    *frames = std::move(read);
    return true;
}

bool RecorderOpen(FrameRecorder* r, const std::string& path) {
    r->fp = std::fopen(path.c_str(), "wb");
    r->failed = r->fp == nullptr;
    if (r->failed) return false;
    uint8_t header[kFrameFileHeader];
    std::memcpy(header, kMagic, 4);
    PutLE16(header + 4, kFrameFileVersion);
    PutLE16(header + 6, kFrameSize);
    // On failure here fp stays open, so RecorderClose is still needed to release it.
    if (std::fwrite(header, 1, sizeof header, r->fp) != sizeof header || std::fflush(r->fp) != 0) r->failed = true;
    return !r->failed;
}

bool RecorderWrite(FrameRecorder* r, const Frame& frame) {
    if (!r->fp || r->failed) return false;
    if (std::fwrite(frame.data(), 1, frame.size(), r->fp) != frame.size() || std::fflush(r->fp) != 0)
        r->failed = true;
    return !r->failed;
}

bool RecorderClose(FrameRecorder* r) {
    if (!r->fp) return !r->failed;
    if (std::fclose(r->fp) != 0) r->failed = true;
    r->fp = nullptr;
    return !r->failed;
}

}  // namespace lobby
