/*
 * Steps two independent random generators through one shared function, and wraps the pipe calls so
 * that a set remembers which descriptors were made here. crt_pipe puts both ends into the set and
 * crt_close takes them out, so these descriptors must be closed through crt_close. The math-error
 * pair works on the calling thread's exception flags.
 */
#include "platform/crt.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <set>

namespace {
uint32_t randState = 1;
// The descriptors of the pipes made here, until closed here: the only ones a
// child process inherits.
std::set<int>& Inheritable() {
    static std::set<int> fds;
    return fds;
}
uint32_t cosmeticState = 1;

int NextRand(uint32_t& state) {
    // The unsigned arithmetic wraps modulo 2^32, as the law needs. State 1 becomes 2745024, whose
    // bits 16 to 30 give 41.
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7fff);
}
}  // namespace

void crt_srand(unsigned int seed) { randState = seed; }

int crt_rand() { return NextRand(randState); }

void crt_CosmeticSrand(unsigned int seed) { cosmeticState = seed; }

int crt_CosmeticRand() { return NextRand(cosmeticState); }

uint32_t crt_randstate() { return randState; }

int crt_pipe(int fds[2], unsigned int size) {
    // Without close-on-exec, so that the child process inherits both ends.
    if (::pipe(fds) != 0) return -1;
    Inheritable().insert(fds[0]);
    Inheritable().insert(fds[1]);
#ifdef F_SETPIPE_SZ
    if (size) ::fcntl(fds[0], F_SETPIPE_SZ, static_cast<int>(size));
#else
    (void)size;
#endif
    return 0;
}

int crt_read(int fd, void* buffer, unsigned int count) {
    return static_cast<int>(::read(fd, buffer, count));
}

int crt_write(int fd, const void* buffer, unsigned int count) {
    return static_cast<int>(::write(fd, buffer, count));
}

int crt_close(int fd) {
    // Forgotten before the close, since the system may reuse the number for a descriptor that must
    // not be inherited.
    Inheritable().erase(fd);
    return ::close(fd);
}

bool crt_inheritable(int fd) { return Inheritable().count(fd) != 0; }

long crt_pending(int fd) {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) return -1;
    return n;
}

bool crt_waitread(int fd, int milliseconds) {
    pollfd pfd{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&pfd, 1, milliseconds);
    } while (r < 0 && errno == EINTR);
    // A hang-up counts as readable: the read that follows returns 0 at once.
    return r > 0;
}

void crt_ClearMathErrors() { std::feclearexcept(FE_ALL_EXCEPT); }

int crt_TakeMathError() {
    int raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    if (!raised) return MATHERR_NONE;
    std::feclearexcept(FE_ALL_EXCEPT);
    if (raised & FE_INVALID) return MATHERR_DOMAIN;
    if (raised & FE_DIVBYZERO) return MATHERR_SING;
    return MATHERR_OVERFLOW;
}
