// Helpers of the test programs: the shared rig (folders, log captures) and what
// only GoogleTest tests need.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "rig/folders.h"
#include "rig/log.h"

// Keeps the log out of the test output while it lives. What was captured is
// shown again when the test has failed meanwhile (the failure lines are in it).
class QuietUnlessFailed {
public:
    ~QuietUnlessFailed() {
        if (taken) return;
        std::string text = log.Take();
        if (testing::Test::HasFailure()) std::fprintf(stderr, "%s", text.c_str());
    }
    std::string Take() {
        taken = true;
        return log.Take();
    }

private:
    LogCapture log;
    bool taken = false;
};

// Tables of cases name each case by its `what` field, in the test name and where
// GoogleTest prints the parameter (by default it prints the bytes, addresses and all).
struct NamedByWhat {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.what;
    }
};

// A fatal end whose log lines (the standard output) the pattern sees too.
#define EXPECT_FATAL(statement, pattern)                          \
    EXPECT_EXIT(                                                  \
        {                                                         \
            std::fflush(stdout);                                  \
            ::dup2(2, 1);                                         \
            statement;                                            \
        },                                                        \
        testing::ExitedWithCode(1), pattern)

// A helper program that tests start.
inline std::string HelperPath(const std::string& name) {
    return std::string(TEST_BINARY_DIR) + "/testhelpers/" + name;
}
