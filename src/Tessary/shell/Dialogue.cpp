#include "Tessary/shell/Dialogue.h"

#include <cstdint>
#include <cstdio>

#include "Sound/Sound.h"

void DLGSoundReady(OrgProjectStruct* pro, const char* path) {
    std::printf("DLGSoundReady called Pro=%x Path=%s\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(pro)), path ? path : "");
    // No dialogue or briefing interface waits for a sound yet.
    if (pro && path) StopFX(path, pro);
}
