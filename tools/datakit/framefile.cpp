/*
 * Lays input frames out as bytes, a short header and then the payloads in order, and writes them
 * to a file. The faults replace header fields or cut the end, leaving the payloads themselves
 * unchanged.
 */
#include "datakit/framefile.h"

#include "datakit/binary.h"

namespace datakit {

std::string BuildFrameFile(const std::vector<InputFrame>& frames, const FrameFileFaults& faults) {
    std::string out;
    PutField(out, faults.magic ? *faults.magic : "LBFR", 4);
    PutU16(out, faults.version ? *faults.version : 1);
    PutU16(out, faults.frameSize ? *faults.frameSize : 65);
    for (const InputFrame& f : frames) out += InteractionPayload(f);
    // Applied last, so the cut can fall inside the header too; a longer length never pads.
    if (faults.truncateTo && *faults.truncateTo < out.size()) out.resize(*faults.truncateTo);
    return out;
}

bool WriteFrameFile(const std::string& path, const std::vector<InputFrame>& frames, const FrameFileFaults& faults) {
    return WriteBytes(path, BuildFrameFile(frames, faults));
}

void HoldControls(std::vector<InputFrame>& frames, int ticks, int speed, int yaw, uint8_t flags, int8_t pitch) {
    InputFrame f;
    f.PlayersAction[0].Speed = speed;
    f.PlayersAction[0].Yaw = yaw;
    f.PlayersAction[0].Flags = flags;
    f.PlayersAction[0].Pitch = pitch;
    // Appends identical copies; ticks must not be negative, as the cast would make it a huge
    // count.
    frames.insert(frames.end(), static_cast<size_t>(ticks), f);
}

}  // namespace datakit
