// Stands in for the lobby process in tests: records its arguments and the first
// message the game sends, then waits until the file "lobby_exit" appears.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    FILE* args = std::fopen("lobby_args.txt", "w");
    for (int i = 0; i < argc; ++i) std::fprintf(args, "%s\n", argv[i]);
    std::fclose(args);

    int fds[4] = {-1, -1, -1, -1};
    if (argc < 2 || std::sscanf(argv[1], "%d %d %d %d", &fds[0], &fds[1], &fds[2], &fds[3]) != 4) return 2;
    unsigned char msg[9];
    size_t got = 0;
    while (got < sizeof msg) {
        ssize_t n = ::read(fds[2], msg + got, sizeof msg - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    FILE* out = std::fopen("lobby_msg.tmp", "w");
    for (size_t i = 0; i < got; ++i) std::fprintf(out, "%02x", msg[i]);
    std::fclose(out);
    std::rename("lobby_msg.tmp", "lobby_msg.txt");

    for (int i = 0; i < 3000 && ::access("lobby_exit", F_OK) != 0; ++i) ::usleep(10000);
    return 0;
}
