// The main of every benchmark program: its standard output holds its results
// alone. The game's log (the game writes it on its standard output) goes to
// standard error instead, so that --benchmark_format=json gives a file that a
// JSON reader takes and the console table stays readable.
#pragma once

#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <vector>

// Moves the results' stream (std::cout, where the reporters write) onto its own
// copy of the standard output and sends the descriptor 1, and with it the log,
// to standard error. Without a terminal for the results, no colours in them.
inline void KeepStdoutForResults(int& argc, char**& argv) {
    std::fflush(stdout);
    int results = ::dup(1);
    if (results < 0) return;
    ::dup2(2, 1);
    static __gnu_cxx::stdio_filebuf<char> buffer(results, std::ios::out);
    std::cout.rdbuf(&buffer);
    if (!::isatty(results)) {
        static std::vector<char*> args(argv, argv + argc);
        static char noColour[] = "--benchmark_color=false";
        args.insert(args.begin() + 1, noColour);
        args.push_back(nullptr);
        argc = static_cast<int>(args.size()) - 1;
        argv = args.data();
    }
}

#define GAME_BENCHMARK_MAIN()                                               \
    int main(int argc, char** argv) {                                       \
        KeepStdoutForResults(argc, argv);                                   \
        benchmark::Initialize(&argc, argv);                                 \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;   \
        benchmark::RunSpecifiedBenchmarks();                                \
        benchmark::Shutdown();                                              \
        std::cout.flush();                                                  \
        return 0;                                                           \
    }                                                                       \
    int main(int, char**)
