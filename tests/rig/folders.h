// Folders and whole files of the test programs and the benchmarks.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datakit/binary.h"

namespace rig {

// Folders under /tmp to remove when the process that made them ends without
// unwinding (a death test's child that made its own ends through exit). A child
// forked from the maker leaves them to the maker.
struct MadeFolders {
    struct Folder {
        std::string path;
        pid_t owner;
    };
    std::vector<Folder> folders;
    ~MadeFolders() {
        std::error_code ec;
        for (const Folder& f : folders)
            if (f.owner == ::getpid()) std::filesystem::remove_all(f.path, ec);
    }
    static MadeFolders& Get() {
        static MadeFolders made;
        return made;
    }
    static std::string Make(const char* prefix) {
        std::string pattern = std::string("/tmp/") + prefix + ".XXXXXX";
        std::string path = ::mkdtemp(pattern.data());
        Get().folders.push_back({path, ::getpid()});
        return path;
    }
    static void Remove(const std::string& path) {
        std::vector<Folder>& all = Get().folders;
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].path == path) {
                all.erase(all.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace rig

// A fresh folder under /tmp, made the working directory while the object lives.
class TempDir {
public:
    explicit TempDir(const char* prefix = "gametest") {
        path_ = rig::MadeFolders::Make(prefix);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~TempDir() {
        std::filesystem::current_path(old_);
        rig::MadeFolders::Remove(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::filesystem::path old_;
};

// A fresh folder under /tmp that lives as long as the process that made it.
inline std::string ProcessFolder(const char* prefix) { return rig::MadeFolders::Make(prefix); }

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::string bytes;
    if (!datakit::ReadBytes(path, &bytes)) bytes.clear();
    return bytes;
}

inline void WriteFile(const std::string& path, const std::string& data) { datakit::WriteBytes(path, data); }
