// The sound engine: sounds loaded by name into the sound table and played on
// projects through virtual channels.
#pragma once

#include <cstdint>

struct OrgProjectStruct;

// The length of a sound file in ticks (36.4 a second), from its header only;
// 0 when the file cannot be read.
uint32_t CheckWAVLength(const char* fileName);

// Stops every sound playing on the project.
void StopProjectSounds(OrgProjectStruct* project);
