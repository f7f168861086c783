#include <string>

#include "system/System.h"

// The program's command line is its arguments joined by single blanks.
int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    return WinMain(GetModuleHandle(nullptr), nullptr, commandLine.c_str(), SW_SHOWDEFAULT);
}
