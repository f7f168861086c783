// Stands in for a running lobby process in the link tests, which play the
// lobby's side of the pipes themselves: it only lives. It ends when the process
// that started it is gone, after the milliseconds given as its second argument,
// or after two minutes.
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // The pipes it inherits stay the test's own: a test that closes its end sees
    // the pipe without reader or writer.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    pid_t parent = ::getppid();
    long ms = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 120000;
    for (long waited = 0; waited < ms && ::getppid() == parent; waited += 5) ::usleep(5000);
    return 0;
}
