// The log is the standard output. Captured into a string around a block of code,
// or kept out of the way (a benchmark's report, a test's output).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Captures the log from construction until Take (or destruction). Captures nest.
class LogCapture {
public:
    LogCapture() {
        std::fflush(stdout);
        char pattern[] = "/tmp/gamelog.XXXXXX";
        file_ = ::mkstemp(pattern);
        if (file_ >= 0) ::unlink(pattern);
        saved_ = ::dup(1);
        if (file_ >= 0) ::dup2(file_, 1);
    }
    ~LogCapture() { Take(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The log written since construction; the log goes where it went before.
    std::string Take() {
        if (saved_ < 0) return text_;
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        saved_ = -1;
        if (file_ >= 0) {
            ::lseek(file_, 0, SEEK_SET);
            char buffer[4096];
            for (ssize_t n; (n = ::read(file_, buffer, sizeof buffer)) > 0;) text_.append(buffer, static_cast<size_t>(n));
            ::close(file_);
            file_ = -1;
        }
        return text_;
    }

private:
    int file_ = -1, saved_ = -1;
    std::string text_;
};

// Sends the log nowhere while it lives.
class QuietLog {
public:
    QuietLog() {
        std::fflush(stdout);
        saved_ = ::dup(1);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietLog() {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    int saved_;
};

// Runs f with the log captured and answers the log.
template <class F>
std::string Logged(F f) {
    LogCapture log;
    f();
    return log.Take();
}
