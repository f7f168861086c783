// Windows-style paths of the data onto the POSIX file system: "\" becomes "/",
// a drive prefix ("c:\") means the working directory, and every component is
// matched ignoring letter case ("LEVEL1" and "level1" name the same folder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The POSIX path for a game path. Existing components are matched ignoring case;
// a component that does not exist is kept as spelt (so a new file can be created).
std::string fs_Resolve(const char* gamePath);

// True when a name taken from a data file stays inside the working directory:
// not absolute, no drive prefix, no ".." component.
bool fs_IsConfined(const char* gamePath);

// fopen on a game path. Opened to read ("r" without "+"), a device or a named
// pipe (whose open would wait for a writer) does not open; a folder opens as
// fopen opens it, and its reads fail.
FILE* fs_fopen(const char* gamePath, const char* mode);
// fopen on a name that came from a data file: NULL when it is not confined.
FILE* fs_fopen_data(const char* gamePath, const char* mode);

bool fs_Exists(const char* gamePath);
int fs_remove(const char* gamePath);
// Renames over an existing file (for writing through a temporary file).
int fs_rename(const char* fromGamePath, const char* toGamePath);
bool fs_MakeDir(const char* gamePath);
// The names of a folder's entries ("." and ".." left out), in byte order; an
// empty path is the working directory. False when the folder cannot be listed.
bool fs_ListFolder(const char* gamePath, std::vector<std::string>& names);

// Reads the rest of an open file; false on a read error (what was read stays in bytes).
bool fs_ReadRest(FILE* fp, std::vector<uint8_t>& bytes);
// Reads a whole file; false when it cannot be opened or read. dataName: the name
// came from a data file and must stay inside the working directory.
bool fs_ReadWholeFile(const char* gamePath, std::vector<uint8_t>& bytes, bool dataName = false);

// How a bounded read of a whole file ended.
enum class fs_ReadResult { Ok, Missing, NotAFile, TooLarge, Failed };
// Reads a whole file of at most maxBytes: a game path (gamePath), or a path of
// this machine as given (a file named in a setting). A name that is no regular
// file, or a larger file, is refused before anything is read into memory.
fs_ReadResult fs_ReadFileUpTo(const char* path, bool gamePath, size_t maxBytes, std::vector<uint8_t>& bytes);
// Why a read was refused, as the end of a sentence naming the file ("does not
// exist", "is larger than 65536 bytes", ...).
std::string fs_ReadRefusal(fs_ReadResult result, size_t maxBytes);

// How a replacing write ended.
enum class fs_WriteResult { Ok, Open, Write, Close, Rename };

// A file rewritten through "<name>.tmp" beside it: every write is checked, the
// file is flushed, synced and closed, then renamed over the old one. Until Commit
// succeeds the old file is untouched; a failed or abandoned write removes the
// temporary.
class fs_ReplacingFile {
public:
    fs_ReplacingFile() = default;
    fs_ReplacingFile(const fs_ReplacingFile&) = delete;
    fs_ReplacingFile& operator=(const fs_ReplacingFile&) = delete;
    ~fs_ReplacingFile();

    // Opens the temporary; false when it cannot be created (or, with dataName,
    // the name leaves the working directory).
    bool Open(const char* gamePath, bool dataName = false);
    // False once any write has failed; later writes are skipped.
    bool Write(const void* data, size_t size);
    bool Failed() const { return failed_; }
    // Finishes the file; on any failure the temporary is removed and the old file kept.
    fs_WriteResult Commit();
    // Drops the temporary without touching the old file.
    void Abandon();

private:
    FILE* fp_ = nullptr;
    long written_ = 0;
    std::string path_;
    std::string temporary_;
    bool failed_ = false;
};

// Writes a whole image through a temporary file renamed over the old one.
fs_WriteResult fs_ReplaceFile(const char* gamePath, const void* data, size_t size, bool dataName = false);
inline fs_WriteResult fs_ReplaceFile(const char* gamePath, const std::vector<uint8_t>& image, bool dataName = false) {
    return fs_ReplaceFile(gamePath, image.data(), image.size(), dataName);
}

// Tests: a failure of the replacing writes to one named file. NoSpace fails the
// write that passes afterBytes bytes, Kill ends the process there (exit code 9,
// the bytes before it written and flushed), Close fails the close and Rename the
// rename. A null name ends the failure.
enum class fs_Failure { NoSpace, Kill, Close, Rename };
void fs_FailWritesForTest(const char* gamePath, long afterBytes, fs_Failure how);
