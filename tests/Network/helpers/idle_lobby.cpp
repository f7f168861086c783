// Stands in for a running lobby process in the link tests, which play the
// lobby's side of the pipes themselves: it only lives, until the process named
// by its second argument (the one that started it) is gone, or for the
// milliseconds of its third argument.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // Nothing of the test's stays open here: a test that closes its end of a pipe
    // sees the pipe without reader, and whoever reads the test's output sees its end.
    int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    pid_t parent = argc > 2 ? static_cast<pid_t>(std::strtol(argv[2], nullptr, 10)) : ::getppid();
    long ms = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 120000;
    for (long waited = 0; waited < ms && ::getppid() == parent; waited += 5) ::usleep(5000);
    return 0;
}
