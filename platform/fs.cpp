#include "platform/fs.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

bool HasDrivePrefix(const char* p) {
    return std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// Splits at "/" and "\", dropping empty and "." components.
std::vector<std::string> Components(const char* p) {
    std::vector<std::string> parts;
    std::string cur;
    for (; *p; ++p) {
        if (*p == '/' || *p == '\\') {
            if (!cur.empty() && cur != ".") parts.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty() && cur != ".") parts.push_back(cur);
    return parts;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Finds the entry of dir whose name matches name ignoring case; exact matches win.
bool MatchInDir(const std::string& dir, const std::string& name, std::string* found) {
    std::string exact = dir.empty() ? name : dir + "/" + name;
    if (Exists(exact)) {
        *found = name;
        return true;
    }
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool ok = false;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            *found = e->d_name;
            ok = true;
            break;
        }
    }
    ::closedir(d);
    return ok;
}

}  // namespace

std::string fs_Resolve(const char* gamePath) {
    if (!gamePath) return std::string();
    const char* p = gamePath;
    bool absolute = false;
    if (HasDrivePrefix(p))
        p += 2;  // the drive is the working directory
    else if (*p == '/' || *p == '\\')
        absolute = true;
    // dir is the resolved prefix: "" for the working directory, "/" for the root.
    std::string dir = absolute ? "/" : "";
    for (const std::string& part : Components(p)) {
        std::string match = part;
        if (part != "..") {
            std::string base = dir;
            if (base.size() > 1 && base.back() == '/') base.pop_back();
            MatchInDir(base, part, &match);
        }
        if (dir.empty())
            dir = match;
        else if (dir.back() == '/')
            dir += match;
        else
            dir += "/" + match;
    }
    return dir.empty() ? std::string(".") : dir;
}

bool fs_IsConfined(const char* gamePath) {
    if (!gamePath || !*gamePath) return false;
    if (gamePath[0] == '/' || gamePath[0] == '\\') return false;
    if (HasDrivePrefix(gamePath)) return false;
    for (const std::string& part : Components(gamePath))
        if (part == "..") return false;
    return true;
}

FILE* fs_fopen(const char* gamePath, const char* mode) {
    if (!gamePath || !mode) return nullptr;
    return std::fopen(fs_Resolve(gamePath).c_str(), mode);
}

FILE* fs_fopen_data(const char* gamePath, const char* mode) {
    if (!fs_IsConfined(gamePath)) return nullptr;
    return fs_fopen(gamePath, mode);
}

bool fs_Exists(const char* gamePath) {
    return gamePath && Exists(fs_Resolve(gamePath));
}

int fs_remove(const char* gamePath) {
    return std::remove(fs_Resolve(gamePath).c_str());
}

int fs_rename(const char* fromGamePath, const char* toGamePath) {
    return std::rename(fs_Resolve(fromGamePath).c_str(), fs_Resolve(toGamePath).c_str());
}

bool fs_MakeDir(const char* gamePath) {
    std::string path = fs_Resolve(gamePath);
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}
