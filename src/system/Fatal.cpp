#include "system/Fatal.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "system/System.h"

char ErrStr[256];
int Busy = 0;

namespace {
void (*fatalHook)(const char* text) = nullptr;
// Filled by the game before main; constant-initialised, so that a registration
// made by another file's start-up code is never overwritten.
void (*fatalRelease)() = nullptr;
void (*endOfPlay)() = nullptr;
// The innermost file being read on this thread.
thread_local ReadingFile* reading = nullptr;

bool IsWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether the text holds the name as a word of its own ("AIMap" in "(AIMap.raw)",
// not in "LoadAIMap"), ignoring case.
bool Holds(const char* text, const char* name) {
    size_t n = std::strlen(name);
    if (n == 0) return true;
    for (const char* t = text; *t; ++t)
        if (strncasecmp(t, name, n) == 0 && (t == text || !IsWordCharacter(t[-1])) && !IsWordCharacter(t[n]))
            return true;
    return false;
}

// Whether the text names the file, by its path or by its last component.
bool NamesFile(const char* text, const char* path) {
    if (Holds(text, path)) return true;
    const char* last = path;
    for (const char* c = path; *c; ++c)
        if (*c == '\\' || *c == '/') last = c + 1;
    return Holds(text, last);
}

// " (<file>)" after the text (before a closing line break) when a file is being
// read and the text does not name it. A text too long for both is cut to make
// room for the name.
void AddFileName(char* text, size_t size, const char* path) {
    if (!path || NamesFile(text, path)) return;
    size_t end = std::strlen(text);
    size_t body = end;
    while (body > 0 && (text[body - 1] == '\n' || text[body - 1] == '\r')) --body;
    char suffix[300];
    std::snprintf(suffix, sizeof suffix, " (%s)%.*s", path, static_cast<int>(end - body > 4 ? 4 : end - body),
                  text + body);
    size_t length = std::strlen(suffix);
    if (length >= size / 2) return;  // a name that long would leave no text
    if (body + length > size - 1) body = size - 1 - length;
    std::memcpy(text + body, suffix, length + 1);
}

}  // namespace

ReadingFile::ReadingFile(const char* fileName) : outer(reading), open(true) {
    name[0] = 0;
    if (fileName) std::snprintf(name, sizeof name, "%s", fileName);
    reading = this;
}

void ReadingFile::End() {
    if (!open) return;
    open = false;
    // Scopes close innermost first; one ended early is taken out wherever it is.
    if (reading == this) {
        reading = outer;
        return;
    }
    for (ReadingFile* r = reading; r; r = r->outer)
        if (r->outer == this) {
            r->outer = outer;
            return;
        }
}

void SetFatalHook(void (*hook)(const char* text)) { fatalHook = hook; }
void SetFatalRelease(void (*release)()) { fatalRelease = release; }
void SetEndOfPlay(void (*end)()) { endOfPlay = end; }

void RunFatalRelease() {
    if (fatalRelease) fatalRelease();
}

void ExitGame(const char* text) {
    if (Busy == 1) return;
    std::printf("%s\n", text);
    std::fflush(stdout);
    if (fatalHook) {
        fatalHook(text);
        return;
    }
    Busy = 1;
    if (endOfPlay) endOfPlay();
    RestoreSystem();
    Busy = 0;
    std::exit(0);
}

void Error(const char* format, ...) {
    if (Busy == 1) return;
    Busy = 1;
    va_list args;
    va_start(args, format);
    std::vsnprintf(ErrStr, sizeof ErrStr, format, args);
    va_end(args);
    if (reading) AddFileName(ErrStr, sizeof ErrStr, reading->Name());
    std::printf("Error:%s\n", ErrStr);
    std::fflush(stdout);
    if (fatalHook) {
        Busy = 0;  // the hook unwinds: a later error is a new one
        fatalHook(ErrStr);
        Busy = 1;
    }
    RunFatalRelease();
    ShowError(ErrStr);
    RestoreSystem();
    Busy = 0;
    std::exit(1);
}
