#include "system/Fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "system/System.h"

char ErrStr[256];
int Busy = 0;

namespace {
void (*fatalHook)(const char* text) = nullptr;
// Filled by the game before main; constant-initialised, so that a registration
// made by another file's start-up code is never overwritten.
void (*fatalRelease)() = nullptr;
void (*endOfPlay)() = nullptr;
}  // namespace

void SetFatalHook(void (*hook)(const char* text)) { fatalHook = hook; }
void SetFatalRelease(void (*release)()) { fatalRelease = release; }
void SetEndOfPlay(void (*end)()) { endOfPlay = end; }

void RunFatalRelease() {
    if (fatalRelease) fatalRelease();
}

void ExitGame(const char* text) {
    if (Busy == 1) return;
    std::printf("%s\n", text);
    std::fflush(stdout);
    if (fatalHook) {
        fatalHook(text);
        return;
    }
    Busy = 1;
    if (endOfPlay) endOfPlay();
    RestoreSystem();
    Busy = 0;
    std::exit(0);
}

void Error(const char* format, ...) {
    if (Busy == 1) return;
    Busy = 1;
    va_list args;
    va_start(args, format);
    std::vsnprintf(ErrStr, sizeof ErrStr, format, args);
    va_end(args);
    std::printf("Error:%s\n", ErrStr);
    std::fflush(stdout);
    if (fatalHook) {
        Busy = 0;  // the hook unwinds: a later error is a new one
        fatalHook(ErrStr);
        Busy = 1;
    }
    RunFatalRelease();
    ShowError(ErrStr);
    RestoreSystem();
    Busy = 0;
    std::exit(1);
}
