#include "platform/inputshare.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/bytes.h"

namespace {

// The memory as 32-bit words, each written and read whole:
//   0 magic, 1 version, 2 sequence (odd while a write is under way),
//   3 focus, 4 mouse X travel, 5 mouse Y travel, 6 buttons, 7 the buttons'
//   press counts (a byte each, left first), 8-71 the 256 key bytes, four to a
//   word, little-endian, 72-135 the keys' press counts the same way.
constexpr uint32_t kMagic = 0x504E4947;  // "GINP"
constexpr uint32_t kVersion = 2;
constexpr int kWords = 136;
constexpr size_t kBytes = kWords * 4;
enum { W_MAGIC, W_VERSION, W_SEQUENCE, W_FOCUS, W_MOUSEX, W_MOUSEY, W_BUTTONS, W_BUTTONPRESSES, W_KEYS,
       W_KEYPRESSES = W_KEYS + 64 };

struct Writer {
    int state = 0;  // 0 not tried, 1 open, -1 failed
    uint32_t* words = nullptr;
    pid_t owner = 0;
    std::string name;
};
Writer writer;
bool removalRegistered = false;

void RemoveShare() {
    // A child forked from the game leaves the memory to the game.
    if (writer.state == 1 && writer.owner == ::getpid()) ::unlink(writer.name.c_str());
}

// A folder only this user can write: the user's runtime folder when it is one,
// else "/tmp/game-input-<uid>", made for it. Empty when there is none.
bool OnlyOurs(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
std::string ShareFolder() {
    struct stat st;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        if (::lstat(runtime, &st) == 0 && OnlyOurs(st)) return runtime;
    std::string folder = "/tmp/game-input-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    if (::lstat(folder.c_str(), &st) != 0 || !OnlyOurs(st)) return std::string();
    return folder;
}

// A file of this user's: what another could have put there is refused.
bool OursToRead(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
           st.st_size >= static_cast<off_t>(kBytes);
}

bool OpenWriter() {
    if (writer.state != 0 && writer.owner != ::getpid()) {
        // A forked child shares its own input, not its parent's.
        if (writer.words) ::munmap(writer.words, kBytes);
        writer = Writer{};
    }
    if (writer.state != 0) return writer.state == 1;
    writer.state = -1;
    writer.owner = ::getpid();
    writer.name = InputShareName(static_cast<uint32_t>(writer.owner));
    if (writer.name.empty()) {
        std::fprintf(stderr, "input is not shared: no folder that only this user can write\n");
        return false;
    }
    // Made afresh and only for this user; a file left by an earlier process of the
    // same id (in the user's own folder) goes first, anything else is refused.
    const int flags = O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(writer.name.c_str(), flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        struct stat st;
        if (::lstat(writer.name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
            ::unlink(writer.name.c_str()) == 0)
            fd = ::open(writer.name.c_str(), flags, 0600);
    }
    if (fd < 0) {
        std::fprintf(stderr, "input is not shared: %s cannot be made (%s)\n", writer.name.c_str(),
                     errno == EEXIST ? "it exists and is not ours" : std::strerror(errno));
        return false;
    }
    void* map = MAP_FAILED;
    if (::ftruncate(fd, kBytes) == 0) map = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) {
        ::unlink(writer.name.c_str());
        std::fprintf(stderr, "input is not shared: %s cannot be mapped\n", writer.name.c_str());
        return false;
    }
    writer.words = static_cast<uint32_t*>(map);
    writer.state = 1;
    if (!removalRegistered) std::atexit(RemoveShare);
    removalRegistered = true;
    return true;
}

void Store(uint32_t* words, int at, uint32_t value) { __atomic_store_n(&words[at], value, __ATOMIC_RELAXED); }
uint32_t Load(const uint32_t* words, int at) { return __atomic_load_n(&words[at], __ATOMIC_RELAXED); }

}  // namespace

std::string InputShareName(uint32_t pid) {
    std::string folder = ShareFolder();
    return folder.empty() ? folder : folder + "/game-input-" + std::to_string(pid);
}

void InputSharePublish(const InputSnapshot& s) {
    if (!OpenWriter()) return;
    uint32_t* w = writer.words;
    uint32_t sequence = Load(w, W_SEQUENCE);
    if (sequence & 1) ++sequence;  // left odd by a writer that died mid-write
    Store(w, W_SEQUENCE, sequence + 1);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    Store(w, W_MAGIC, kMagic);
    Store(w, W_VERSION, kVersion);
    Store(w, W_FOCUS, s.focus ? 1 : 0);
    Store(w, W_MOUSEX, static_cast<uint32_t>(s.mouseX));
    Store(w, W_MOUSEY, static_cast<uint32_t>(s.mouseY));
    Store(w, W_BUTTONS, s.buttons);
    uint8_t presses[4] = {s.buttonPresses[0], s.buttonPresses[1], s.buttonPresses[2], 0};
    Store(w, W_BUTTONPRESSES, GetLE32(presses));
    for (int i = 0; i < 64; ++i) Store(w, W_KEYS + i, GetLE32(s.keys + 4 * i));
    for (int i = 0; i < 64; ++i) Store(w, W_KEYPRESSES + i, GetLE32(s.keyPresses + 4 * i));
    __atomic_thread_fence(__ATOMIC_RELEASE);
    Store(w, W_SEQUENCE, sequence + 2);
}

bool InputShareOpen(InputShareReader* reader, uint32_t pid) {
    InputShareClose(reader);
    std::string name = InputShareName(pid);
    if (name.empty()) return false;
    int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    void* map = MAP_FAILED;
    if (OursToRead(fd)) map = ::mmap(nullptr, kBytes, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return false;
    reader->pid = pid;
    reader->map = map;
    return true;
}

bool InputShareRead(const InputShareReader& reader, InputSnapshot* out) {
    if (!reader.map) return false;
    const auto* w = static_cast<const uint32_t*>(reader.map);
    uint32_t copy[kWords];
    for (int attempt = 0; attempt < 1000; ++attempt) {
        uint32_t before = __atomic_load_n(&w[W_SEQUENCE], __ATOMIC_ACQUIRE);
        if (before & 1) continue;
        for (int i = 0; i < kWords; ++i) copy[i] = Load(w, i);
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if (Load(w, W_SEQUENCE) != before) continue;
        if (copy[W_MAGIC] != kMagic || copy[W_VERSION] != kVersion) return false;
        out->focus = copy[W_FOCUS] != 0;
        out->mouseX = static_cast<int32_t>(copy[W_MOUSEX]);
        out->mouseY = static_cast<int32_t>(copy[W_MOUSEY]);
        out->buttons = copy[W_BUTTONS];
        uint8_t presses[4];
        PutLE32(presses, copy[W_BUTTONPRESSES]);
        std::memcpy(out->buttonPresses, presses, 3);
        for (int i = 0; i < 64; ++i) PutLE32(out->keys + 4 * i, copy[W_KEYS + i]);
        for (int i = 0; i < 64; ++i) PutLE32(out->keyPresses + 4 * i, copy[W_KEYPRESSES + i]);
        return true;
    }
    return false;
}

void InputShareClose(InputShareReader* reader) {
    if (reader->map) ::munmap(const_cast<void*>(reader->map), kBytes);
    reader->map = nullptr;
    reader->pid = 0;
}
