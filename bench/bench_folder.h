// A benchmark's scratch folder under the system's temporary folder, made the
// working directory for the whole run and removed when the process that made
// it ends (a forked child leaves it alone).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::filesystem::path EnterBenchFolder(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / (name + "." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "LEVEL1");
    std::filesystem::current_path(dir);
    static std::string folder = dir.string();
    static pid_t owner = ::getpid();
    std::atexit([] {
        if (::getpid() != owner) return;
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    return dir;
}
