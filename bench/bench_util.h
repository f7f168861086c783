// Helpers shared by the benchmark programs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

// The engine logs every load; keep the log out of the benchmark's report.
struct QuietLog {
    QuietLog() {
        std::fflush(stdout);
        saved = ::dup(1);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietLog() {
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
    }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;
    int saved;
};
