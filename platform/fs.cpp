/*
 * Maps game paths onto what is on disk and builds the opening, bounded reading, listing and
 * replacing writes on that mapping. fs_Resolve walks a path one component at a time against real
 * folders, so the same text can resolve differently once files appear or go. Reads with a plain
 * "r" mode and fs_ReadFileUpTo pass through OpenToRead, which checks what was opened before anyone
 * reads it. A replacing write runs Open, Write and Commit in that order, and the destructor drops
 * whatever was not committed. The write path also consults gWriteFailure, one unlocked global
 * shared by every writer.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/names.h"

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
            // ".." is kept for the callers to judge: "data\\.\LEVEL1/" gives "data" and "LEVEL1",
            // while "a/../b" gives three parts.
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
    // Trying the exact name first saves a folder scan, and decides the case where two entries
    // differ only in letter case.
    if (Exists(exact)) {
        *found = name;
        return true;
    }
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    // found is left alone on a miss, so the caller keeps its own spelling, also for everything
    // below a folder that does not exist.
    if (!d) return false;
    bool ok = false;
    while (dirent* e = ::readdir(d)) {
        if (NameEquals(e->d_name, name.c_str())) {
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
    // Null gives an empty path, which system calls reject, whereas an empty string gives "." at
    // the end.
    if (!gamePath) return std::string();
    const char* p = gamePath;
    bool absolute = false;
    // The drive test comes first so that the separator after "c:" does not make the path absolute.
    // With "data" on disk and no "new.txt", "C:\Data\new.txt" leaves "\Data\new.txt", whose empty
    // first component is dropped, and ends as "data/new.txt".
    if (HasDrivePrefix(p))
        p += 2;  // the drive is the working directory
    else if (*p == '/' || *p == '\\')
        absolute = true;
    // dir is the resolved prefix: "" for the working directory, "/" for the root.
    std::string dir = absolute ? "/" : "";
    for (const std::string& part : Components(p)) {
        std::string match = part;
        // ".." is appended without a lookup and left to the system to follow.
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
    // Judged on the text alone: "a/../b" is refused although it would end up inside.
    for (const std::string& part : Components(gamePath))
        if (part == "..") return false;
    return true;
}

namespace {

// Opens a file only to read it: a regular file (or a folder, when asked, whose
// reads then fail), never a wait (opening a named pipe waits for a writer) and
// never a device. errno says why not.
int OpenToRead(const std::string& path, struct stat* st, bool folderToo) {
    // O_NONBLOCK lets the open of a pipe return at once. The type is then checked on the
    // descriptor, so the check concerns the very object that will be read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0 || !(S_ISREG(st->st_mode) || (folderToo && S_ISDIR(st->st_mode)))) {
        bool folder = S_ISDIR(st->st_mode);
        ::close(fd);
        // Set after the close, which may change errno; fs_ReadFileUpTo turns both values into
        // NotAFile.
        errno = folder ? EISDIR : EINVAL;
        return -1;
    }
    // Non-blocking mode was needed for the open only; later reads get an ordinary descriptor.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

FILE* fs_fopen(const char* gamePath, const char* mode) {
    if (!gamePath || !mode) return nullptr;
    std::string path = fs_Resolve(gamePath);
    // Modes that can write or create go straight to fopen.
    if (mode[0] != 'r' || std::strchr(mode, '+')) return std::fopen(path.c_str(), mode);
    struct stat st;
    int fd = OpenToRead(path, &st, true);
    if (fd < 0) return nullptr;
    FILE* fp = ::fdopen(fd, mode);
    // fdopen takes over the descriptor only when it succeeds.
    if (!fp) ::close(fd);
    return fp;
}

fs_ReadResult fs_ReadFileUpTo(const char* path, bool gamePath, size_t maxBytes, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (!path || !*path) return fs_ReadResult::Missing;
    struct stat st;
    int fd = OpenToRead(gamePath ? fs_Resolve(path) : std::string(path), &st, false);
    if (fd < 0) {
        if (errno == ENOENT) return fs_ReadResult::Missing;
        return errno == EISDIR || errno == EINVAL ? fs_ReadResult::NotAFile : fs_ReadResult::Failed;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        return fs_ReadResult::TooLarge;
    }
    // The file may grow while it is read: never more than the bound.
    bytes.resize(static_cast<size_t>(st.st_size) + 1);
    // The buffer has one byte more than the reported size, so a file of 10 bytes fills 10 of 11
    // and the next read returns 0 without growing it.
    size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            // Growth stops at maxBytes + 1, and that one extra byte proves the file too large.
            // With a bound of 12 and a file growing past 10, the buffer goes from 11 to 13, and 13
            // bytes read means TooLarge.
            if (have > maxBytes) break;
            bytes.resize(std::min(maxBytes + 1, have * 2));
        }
        ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            bytes.clear();
            return fs_ReadResult::Failed;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    if (have > maxBytes) {
        bytes.clear();
        return fs_ReadResult::TooLarge;
    }
    bytes.resize(have);
    return fs_ReadResult::Ok;
}

std::string fs_ReadRefusal(fs_ReadResult result, size_t maxBytes) {
    switch (result) {
        case fs_ReadResult::Ok: return "read";
        case fs_ReadResult::Missing: return "does not exist";
        case fs_ReadResult::NotAFile: return "is not a file (a folder, a device or a pipe)";
        case fs_ReadResult::TooLarge: return "is larger than " + std::to_string(maxBytes) + " bytes";
        case fs_ReadResult::Failed: break;
    }
    return "cannot be read";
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
    // An existing target is found in its own spelling, so "save.dat" replaces "SAVE.DAT" instead
    // of landing beside it.
    return std::rename(fs_Resolve(fromGamePath).c_str(), fs_Resolve(toGamePath).c_str());
}

bool fs_MakeDir(const char* gamePath) {
    std::string path = fs_Resolve(gamePath);
    // Makes one level only; the parent folder must already exist.
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

bool fs_ListFolder(const char* gamePath, std::vector<std::string>& names) {
    names.clear();
    DIR* d = ::opendir(fs_Resolve(gamePath ? gamePath : "").c_str());
    if (!d) return false;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.push_back(e->d_name);
    }
    ::closedir(d);
    // readdir gives no fixed order; sorting makes the listing repeatable.
    std::sort(names.begin(), names.end());
    return true;
}

bool fs_ReadRest(FILE* fp, std::vector<uint8_t>& bytes) {
    if (!fp) return false;
    uint8_t block[16384];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, fp)) > 0) bytes.insert(bytes.end(), block, block + n);
    // fread returns 0 both at the end and on an error, and only ferror tells them apart.
    return std::ferror(fp) == 0;
}

bool fs_ReadWholeFile(const char* gamePath, std::vector<uint8_t>& bytes, bool dataName) {
    bytes.clear();
    FILE* fp = dataName ? fs_fopen_data(gamePath, "rb") : fs_fopen(gamePath, "rb");
    if (!fp) return false;
    bool ok = fs_ReadRest(fp, bytes);
    std::fclose(fp);
    return ok;
}

namespace {

struct WriteFailure {
    bool on = false;
    std::string path;
    long afterBytes = -1;
    fs_Failure how = fs_Failure::NoSpace;
} gWriteFailure;

bool FailureFor(const std::string& path, fs_Failure how) {
    // Both sides are resolved, so a different spelling of the same file still matches.
    return gWriteFailure.on && gWriteFailure.how == how && fs_Resolve(path.c_str()) == gWriteFailure.path;
}

}  // namespace

void fs_FailWritesForTest(const char* gamePath, long afterBytes, fs_Failure how) {
    gWriteFailure.on = gamePath != nullptr;
    gWriteFailure.path = gamePath ? fs_Resolve(gamePath) : std::string();
    gWriteFailure.afterBytes = afterBytes;
    gWriteFailure.how = how;
}

fs_ReplacingFile::~fs_ReplacingFile() {
    Abandon();
}

bool fs_ReplacingFile::Open(const char* gamePath, bool dataName) {
    // An object can be reused: a write still open is dropped first, with its temporary.
    Abandon();
    failed_ = false;
    written_ = 0;
    if (!gamePath || (dataName && !fs_IsConfined(gamePath))) {
        failed_ = true;
        return false;
    }
    path_ = gamePath;
    // The same folder means the same file system, which rename needs.
    temporary_ = path_ + ".tmp";
    fp_ = fs_fopen(temporary_.c_str(), "wb");
    if (!fp_) failed_ = true;
    return fp_ != nullptr;
}

bool fs_ReplacingFile::Write(const void* data, size_t size) {
    if (failed_ || !fp_) return false;
    bool noSpace = FailureFor(path_, fs_Failure::NoSpace), kill = FailureFor(path_, fs_Failure::Kill);
    // With afterBytes 100 and 90 bytes written, a write of 20 would reach 110, so 10 bytes go out
    // before the failure.
    if ((noSpace || kill) && written_ + static_cast<long>(size) > gWriteFailure.afterBytes) {
        size_t part = gWriteFailure.afterBytes > written_ ? static_cast<size_t>(gWriteFailure.afterBytes - written_) : 0;
        if (part) std::fwrite(data, 1, part, fp_);
        if (kill) {
            // _exit flushes no streams and runs no destructors, so both are flushed by hand and
            // the temporary stays behind.
            std::fflush(fp_);
            std::fflush(stdout);
            ::_exit(9);
        }
        errno = ENOSPC;
        failed_ = true;
        return false;
    }
    if (size && std::fwrite(data, 1, size, fp_) != size) failed_ = true;
    written_ += static_cast<long>(size);
    return !failed_;
}

fs_WriteResult fs_ReplacingFile::Commit() {
    if (!fp_) return fs_WriteResult::Open;
    // fflush must precede fsync, which sees only what has left the stream's buffer, and both
    // precede the rename so that the new name never points at unsynced data.
    bool ok = !failed_ && std::fflush(fp_) == 0 && ::fsync(::fileno(fp_)) == 0;
    int closed = std::fclose(fp_);
    if (FailureFor(path_, fs_Failure::Close)) closed = EOF;
    // Cleared so that Abandon, run later by the destructor, neither closes the stream twice nor
    // removes anything.
    fp_ = nullptr;
    if (!ok) {
        fs_remove(temporary_.c_str());
        failed_ = true;
        return fs_WriteResult::Write;
    }
    if (closed != 0) {
        fs_remove(temporary_.c_str());
        failed_ = true;
        return fs_WriteResult::Close;
    }
    if (FailureFor(path_, fs_Failure::Rename) || fs_rename(temporary_.c_str(), path_.c_str()) != 0) {
        fs_remove(temporary_.c_str());
        failed_ = true;
        return fs_WriteResult::Rename;
    }
    return fs_WriteResult::Ok;
}

void fs_ReplacingFile::Abandon() {
    // An open stream marks an unfinished write; after Commit or a failed Open there is nothing to
    // do.
    if (!fp_) return;
    std::fclose(fp_);
    fp_ = nullptr;
    fs_remove(temporary_.c_str());
}

fs_WriteResult fs_ReplaceFile(const char* gamePath, const void* data, size_t size, bool dataName) {
    fs_ReplacingFile file;
    if (!file.Open(gamePath, dataName)) return fs_WriteResult::Open;
    // The result can be ignored because a failure is remembered and Commit then answers Write.
    file.Write(data, size);
    return file.Commit();
}
