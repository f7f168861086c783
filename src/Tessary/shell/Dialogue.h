// Spoken dialogue: the lines of the dialogue database, their queue and their
// subtitles. For now only the sound engine's answer to a line's sound.
#pragma once

struct OrgProjectStruct;

// The sound engine's answer, on the main thread, to a sound asked for on a loader
// thread: pro is the project it was started on, or NULL when it could not be
// loaded. While no dialogue or briefing runs, the sound is not wanted and is
// stopped again.
void DLGSoundReady(OrgProjectStruct* pro, const char* path);
