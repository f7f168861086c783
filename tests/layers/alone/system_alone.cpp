// The program layer without the layers above: linked from the program layer and
// the platform only, every file of it taken whole, so that a call up fails the
// link. With nothing registered, a run must still end (the window's end posts the
// quit message) and the fatal path must still log, box and end with code 1.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "system/Fatal.h"
#include "system/System.h"

namespace {
int failures = 0;

std::string ReadLog() {
    std::ifstream in("error.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s (the log: \"%s\")\n", what, ReadLog().c_str());
        ++failures;
    }
}

// The exit code of a child process that runs `program` under the program layer.
int RunChild(void (*program)(const char*)) {
    pid_t child = fork();
    if (child == 0) std::_Exit(WinMainWith(GetModuleHandle(nullptr), "", SW_SHOWDEFAULT, program));
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
}  // namespace

int main() {
    Expect(RunChild([](const char*) { std::printf("ran alone\n"); }) == 0, "a plain run ends with code 0");
    Expect(ReadLog() == "ran alone\n", "the run's log holds what the program wrote");

    Expect(RunChild([](const char*) { Error("alone %d", 7); }) == 1, "the fatal path ends with code 1");
    // With nothing registered nothing is released between the log line and the box.
    Expect(ReadLog() == "Error:alone 7\nMessageBox [Vantrel]: alone 7\n", "the fatal path logs its text and shows it");

    Expect(RunChild([](const char*) { ExitGame("over"); }) == 0, "the normal end ends with code 0");
    Expect(ReadLog() == "over\n", "the normal end logs its text");
    if (failures == 0) std::printf("the program layer links and runs alone\n");
    return failures == 0 ? 0 : 1;
}
