// The lobby's reading of a frame file to replay: a file it takes holds whole
// frames for one player and nothing else.
#include <string>
#include <vector>

#include "fuzzrig.h"
#include "lobby/FrameFile.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("framefile", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<lobby::Frame> frames;
    std::string why;
    bool ok = lobby::ParseFrameFile(data, size, &frames, &why);
    if (ok != why.empty()) fuzz::Broken("taken %d with the reason \"%s\"", ok, why.c_str());
    if (!ok && !frames.empty()) fuzz::Broken("%zu frames from a refused file", frames.size());
    if (ok && lobby::kFrameFileHeader + frames.size() * lobby::kFrameSize != size)
        fuzz::Broken("%zu frames from %zu bytes", frames.size(), size);
    for (const lobby::Frame& f : frames)
        if (f[0] != 1) fuzz::Broken("a frame for %u players", f[0]);
    return 0;
}
