// The C runtime services the game relies on: the classic 15-bit random generator,
// the low-level file calls on pipe descriptors, and math-error detection.
#pragma once

#include <cfenv>
#include <cstddef>
#include <cstdint>

// Every simulation draw comes from here, never from the host's rand.
constexpr int CRT_RAND_MAX = 32767;
void crt_srand(unsigned int seed);
int crt_rand();
// The generator's state, for checksums of the simulation (drawing nothing).
uint32_t crt_randstate();

// A second generator with the same law, for draws that only change what this
// machine shows or plays (behind a camera-distance, effects-level or local-view
// test). Machines of a match may make different numbers of such draws, so they
// must never come from crt_rand, whose sequence all machines share.
void crt_CosmeticSrand(unsigned int seed);
int crt_CosmeticRand();

// Anonymous pipe whose two descriptors a child process inherits; 0 on success.
int crt_pipe(int fds[2], unsigned int size);
int crt_read(int fd, void* buffer, unsigned int count);
int crt_write(int fd, const void* buffer, unsigned int count);
int crt_close(int fd);
// Whether the descriptor is one end of such a pipe (made and not yet closed here).
bool crt_inheritable(int fd);
// Bytes waiting in a pipe (the size a file-status query reports); -1 on error.
long crt_pending(int fd);
// Blocks until the pipe has bytes to read, its writer is gone, or the time is
// up; true when something can be read.
bool crt_waitread(int fd, int milliseconds);

// Math errors: kinds as the runtime's math-error record numbers them.
enum MathErrorKind {
    MATHERR_NONE = 0,
    MATHERR_DOMAIN = 1,
    MATHERR_SING = 2,
    MATHERR_OVERFLOW = 3,
    MATHERR_UNDERFLOW = 4,
    MATHERR_TLOSS = 5,
    MATHERR_PLOSS = 6,
};
// Clears the floating-point exception flags.
void crt_ClearMathErrors();
// Tests and clears the flags raised since the last call: invalid operation,
// division by zero and overflow, in that order of precedence; MATHERR_NONE when none.
int crt_TakeMathError();

// Keeps the calling thread's floating-point state apart from a call into foreign
// code: SDL and the display, sound and input drivers behind it, a library opened
// at run time. The exception flags and control modes in force are saved when the
// guard is made and put back when it goes, so that a flag the foreign code raised
// (a GL driver testing its NaN handling, say) never reads as a math error of the
// game in crt_TakeMathError, while a flag the game raised before the call stays
// raised. Every platform call into such code on the game's thread sits inside one.
class ForeignCallGuard {
public:
    ForeignCallGuard() { std::fegetenv(&saved); }
    ~ForeignCallGuard() { std::fesetenv(&saved); }
    ForeignCallGuard(const ForeignCallGuard&) = delete;
    ForeignCallGuard& operator=(const ForeignCallGuard&) = delete;

private:
    std::fenv_t saved;
};
