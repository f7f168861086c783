#include "Sound/Sound.h"

#include <cstdlib>
#include <cstring>

#include "Sound/Wave.h"
#include "Tessary/shell/Tessary.h"

uint32_t CheckWAVLength(const char* fileName) {
    if (!fileName) return 0;
    if (std::strlen(fileName) > 99) {
        Error("CheckWAVLength() filename too long!");
        return 0;
    }
    uint32_t bytes = 0;
    WAVEFORMATEX* format = nullptr;
    if (LoadWaveInfo(fileName, &bytes, &format) != WAVE_OK) return 0;
    // Bytes over bytes per second: the same length whatever the sample size.
    uint32_t byteRate = format->nSamplesPerSec * format->nBlockAlign;
    std::free(format);
    if (byteRate == 0) return 0;
    return static_cast<uint32_t>(static_cast<double>(bytes) * 36.4 / byteRate);
}

void StopProjectSounds(OrgProjectStruct*) {
    // No channel plays until the sound engine is started.
}
