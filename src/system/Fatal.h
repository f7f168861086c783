// The single fatal-error path of the game and its normal end from anywhere.
// Both live at the bottom of src/, beside the window and the log they release;
// what the game itself must release on the way out it registers at start.
#pragma once

// The text of the last fatal error (cut to 255 characters).
extern char ErrStr[256];
// 1 while the fatal path or the normal end is under way: a nested call returns
// at once, and the lobby link only logs the writes that find no reader.
extern int Busy;

// Logs "Error:<text>", releases everything, shows the text and ends the process
// with exit code 1. A call made while one is under way returns at once, so code
// after it must leave its work in a safe state.
void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The file a loader is reading, for the fatal texts its content causes. While one
// lives, Error appends " (<file>)" to a text that does not name the file already
// (by its path or by its last component, in any case). They nest, the innermost
// naming its file, and belong to the thread that made them; one of no file (NULL)
// names none within it. `End` stops naming before the scope closes (for what the
// loader goes on to do with the file shut).
class ReadingFile {
public:
    explicit ReadingFile(const char* fileName);
    ~ReadingFile() { End(); }
    ReadingFile(const ReadingFile&) = delete;
    ReadingFile& operator=(const ReadingFile&) = delete;
    void End();
    const char* Name() const { return name; }

private:
    char name[260];
    ReadingFile* outer;
    bool open;
};

// The normal end of the program from wherever it is (the lobby ended the game):
// logs the text, releases everything as the end of play does and ends the
// process with exit code 0, with no box. While a fatal hook is set it calls the
// hook as Error does.
void ExitGame(const char* text);

// Fuzzers: while a hook is set, Error logs its text and calls the hook in place
// of releasing everything and ending the process. The hook does not return: it
// unwinds to whoever installed it (by throwing). NULL removes it.
void SetFatalHook(void (*hook)(const char* text));

// What the game releases on the way out, registered by the game at start (before
// main). `release` runs on the fatal path after the log line and before the box,
// and after a crash report (the devices, the engine, the lobby link); `endOfPlay`
// runs on the normal end before the window and the log close (the last log lines
// and the same release). NULL releases nothing.
void SetFatalRelease(void (*release)());
void SetEndOfPlay(void (*endOfPlay)());
// The registered release, run by the crash report (nothing when none is registered).
void RunFatalRelease();
