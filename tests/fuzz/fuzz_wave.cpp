// WAVE files: the format and sample readers, the length check, and the sound
// engine's load. A sound file the engine refuses is named in the fatal text.
#include <cstdlib>
#include <string>

#include "engine/Sound/Sound.h"
#include "engine/Sound/Wave.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("wave", argc, argv);
    fuzz::StartSound();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("fuzz.wav", data, size);
    std::string text;
    bool survived = fuzz::Survives(
        [] {
            uint32_t bytes = 0, samples = 0, dataSize = 0;
            WAVEFORMATEX* format = nullptr;
            uint8_t* samplesRead = nullptr;
            if (WaveLoadFile("fuzz.wav", &bytes, &samples, &format, &samplesRead) == WAVE_OK) {
                std::free(format);
                std::free(samplesRead);
            }
            format = nullptr;
            if (LoadWaveInfo("fuzz.wav", &dataSize, &format) == WAVE_OK) std::free(format);
            CheckWAVLength("fuzz.wav");
            LoadFX("fuzz.wav", 0);
        },
        &text);
    if (!survived && text.find("fuzz.wav") == std::string::npos)
        fuzz::Broken("a sound file is refused without its name: \"%s\"", text.c_str());
    // The next input is a new sound of the same name.
    fuzz::StopSound();
    fuzz::StartSound();
    return 0;
}
