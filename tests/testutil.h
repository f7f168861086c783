// Small helpers shared by the test programs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A fresh folder under /tmp, made the working directory while the object lives.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/gametest.XXXXXX";
        path_ = ::mkdtemp(pattern);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~TempDir() {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::filesystem::path old_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// The log is the standard output: capture it around a block of code.
struct LogCapture {
    LogCapture() {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
    }
    std::string Take() {
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

// Tables of cases name each case by its `what` field, in the test name and where
// GoogleTest prints the parameter (by default it prints the bytes, addresses and all).
struct NamedByWhat {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.what;
    }
};

inline std::string HelperPath(const std::string& name) {
    return std::string(TEST_BINARY_DIR) + "/testhelpers/" + name;
}
