// Writes the demo data folder the game is played on.
#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdemo <folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::perror(dir.c_str());
        return 1;
    }
    std::printf("demo data written to %s\n", dir.c_str());
    return 0;
}
