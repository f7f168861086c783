// Stands in for a program the game runs: writes its arguments, one a line, to
// "args.txt" in the working folder, and ends with exit code 5.
#include <cstdio>

int main(int argc, char** argv) {
    FILE* fp = std::fopen("args.txt", "w");
    if (!fp) return 2;
    for (int i = 0; i < argc; ++i) std::fprintf(fp, "%s\n", argv[i]);
    std::fclose(fp);
    return 5;
}
