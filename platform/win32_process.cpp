// Child processes, the program's own path and its replacement by another
// program, and libraries opened at run time.
#include <dirent.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/crt.h"
#include "platform/names.h"
#include "platform/win32.h"

extern char** environ;

namespace {

// ---- Child processes ----

struct Child {
    bool finished = false;
    uint32_t exitCode = 0;
};
std::map<pid_t, Child> children;
bool failNextSpawn = false;
int (*replaceProcess)(const char* path, char* const argv[]) = ::execv;

std::string companionFolderForTest;  // empty: beside the running executable

// Where a companion program or library of this name is: beside the running
// executable, never in the working folder, which holds the game's data and
// whatever else was put there. An absolute path is the program's own choice and
// stands as it is; any other name with a folder in it is none of ours.
std::string CompanionPath(const std::string& file) {
    if (file.empty()) return std::string();
    if (file[0] == '/') return file;
    if (file.find('/') != std::string::npos || file == "." || file == "..") return std::string();
    const std::string folder = companionFolderForTest.empty() ? std::string(GetExecutableDir()) : companionFolderForTest;
    return folder + file;
}

std::string FindProgram(const char* programName) {
    std::string name = programName;
    if (name.size() > 4 && NameEquals(name.c_str() + name.size() - 4, ".exe"))
        name.resize(name.size() - 4);
    std::string path = CompanionPath(name);
    if (path.empty() || ::access(path.c_str(), X_OK) != 0) return std::string();
    return path;
}

}  // namespace

bool ShellOpen(const char* url) {
    if (!url) return false;
    if (IsHeadless()) {
        std::printf("ShellOpen(%s): no display, not opened\n", url);
        std::fflush(stdout);
        return true;
    }
    const char* argv[] = {"xdg-open", url, nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    children[pid] = Child{};
    return true;
}

HANDLE SpawnProcess(const char* programName, const char* const argv[]) {
    if (failNextSpawn) {
        failNextSpawn = false;
        return INVALID_HANDLE;
    }
    std::string path = FindProgram(programName);
    if (path.empty()) return INVALID_HANDLE;
    // The child inherits the standard streams and the pipes made for it, nothing
    // else of this process: not its files, nor a pipe of whoever waits for this
    // process's end (a child holding that would keep the wait going).
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return INVALID_HANDLE;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* e = ::readdir(dir)) {
            char* end = nullptr;
            long fd = std::strtol(e->d_name, &end, 10);
            if (end == e->d_name || *end || fd <= 2 || fd == own || crt_inheritable(static_cast<int>(fd))) continue;
            posix_spawn_file_actions_addclose(&actions, static_cast<int>(fd));
        }
        ::closedir(dir);
    }
    pid_t pid;
    int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return INVALID_HANDLE;
    children[pid] = Child{};
    return pid;
}

void FailNextSpawnForTest() { failNextSpawn = true; }

void SetCompanionFolderForTest(const char* folder) {
    companionFolderForTest = folder && *folder ? folder : "";
    if (!companionFolderForTest.empty() && companionFolderForTest.back() != '/') companionFolderForTest += '/';
}

bool GetExitCodeProcess(HANDLE process, uint32_t* exitCode) {
    auto it = children.find(static_cast<pid_t>(process));
    if (it == children.end()) return false;
    Child& c = it->second;
    if (!c.finished) {
        int status = 0;
        pid_t r = ::waitpid(it->first, &status, WNOHANG);
        if (r == 0) {
            *exitCode = STILL_ACTIVE;
            return true;
        }
        if (r < 0) return false;
        c.finished = true;
        c.exitCode = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status))
                                       : 128u + static_cast<uint32_t>(WTERMSIG(status));
    }
    *exitCode = c.exitCode;
    return true;
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

const char* GetExecutablePath() {
    static std::string path;
    if (path.empty()) {
        char buf[4096];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) {
            buf[n] = 0;
            path = buf;
        } else {
            path = "/proc/self/exe";
        }
    }
    return path.c_str();
}

const char* GetExecutableDir() {
    static std::string dir;
    if (dir.empty()) {
        dir = GetExecutablePath();
        size_t slash = dir.rfind('/');
        dir = slash == std::string::npos ? "./" : dir.substr(0, slash + 1);
    }
    return dir.c_str();
}

bool ReplaceProcess(const char* programName, const char* const argv[]) {
    if (!programName || !argv) {
        errno = EINVAL;
        return false;
    }
    std::string path = NameEquals(programName, "game.exe") ? std::string(GetExecutablePath()) : FindProgram(programName);
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    std::vector<char*> args;
    args.push_back(path.data());
    if (argv[0])
        for (const char* const* a = argv + 1; *a; ++a) args.push_back(const_cast<char*>(*a));
    args.push_back(nullptr);
    std::fflush(nullptr);  // what was written so far reaches its files before the image goes
    replaceProcess(path.c_str(), args.data());
    return false;
}

void SetProcessReplacementForTest(int (*replace)(const char* path, char* const argv[])) {
    replaceProcess = replace ? replace : ::execv;
}

struct PlatformLibrary {
    void* handle;
};

HMODULE LoadLibrary(const char* name) {
    if (!name || !*name) return nullptr;
    std::string file = name;
    if (file.size() > 4 && NameEquals(file.c_str() + file.size() - 4, ".dll"))
        file.replace(file.size() - 4, 4, ".so");
    std::string path = CompanionPath(file);
    if (path.empty() || ::access(path.c_str(), R_OK) != 0) return nullptr;
    ForeignCallGuard fpu;  // the library's constructors and those of what it needs run here
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // A file that is there but does not load: say why (a name it needs, say).
        const char* why = ::dlerror();
        std::fprintf(stderr, "LoadLibrary(%s): %s\n", name, why ? why : "not loadable");
        return nullptr;
    }
    return new PlatformLibrary{handle};
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (!module) return nullptr;
    if (auto ordinal = reinterpret_cast<uintptr_t>(name); ordinal < 0x10000) {
        // An entry by ordinal (a small number in place of the name).
        if (ordinal == 0) return nullptr;
        std::string exported = "ordinal_" + std::to_string(ordinal);
        return ::dlsym(module->handle, exported.c_str());
    }
    if (void* entry = ::dlsym(module->handle, name)) return entry;
    // "_name@N" names the stack size of the arguments on the target platform.
    const char* at = std::strrchr(name, '@');
    if (name[0] != '_' || !at || at == name + 1 || !at[1]) return nullptr;
    for (const char* p = at + 1; *p; ++p)
        if (*p < '0' || *p > '9') return nullptr;
    std::string plain(name + 1, at);
    return ::dlsym(module->handle, plain.c_str());
}

bool FreeLibrary(HMODULE module) {
    if (!module) return false;
    bool ok;
    {
        ForeignCallGuard fpu;  // the library's destructors
        ok = ::dlclose(module->handle) == 0;
    }
    delete module;
    return ok;
}
