#include <string>

#include "game/Tessary/shell/Program.h"

// The program: its command line is its arguments joined by single blanks, and
// the game's entry runs it.
int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    return WinMain(GetModuleHandle(nullptr), nullptr, commandLine.c_str(), SW_SHOWDEFAULT);
}
