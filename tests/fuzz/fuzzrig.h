// What every fuzz harness shares: a working folder of its own, the fatal path
// turned into an exception that the harness catches and counts, and the parts of
// the engine the loaders need, started once per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Thrown in place of ending the process when a loader rejects its input.
struct Rejected {
    std::string text;
};

// Once per process, from LLVMFuzzerInitialize: the harness's name for the
// summary at exit, headless drivers, a fresh working folder made current
// (removed at exit; one that a crash left is removed by the next run), the
// settable clock and the fatal hook. Paths among the
// arguments are made absolute first, and crash files go to the folder the
// harness was started in unless an artifact prefix is given.
void Begin(const char* name, int* argc, char*** argv);

// The input written as a file in the working folder ("\" separates folders, as
// the game writes names; missing folders are made).
void WriteInput(const std::string& path, const uint8_t* data, size_t size);
// A file of the working folder's fixture.
void WriteFixture(const std::string& path, const std::string& bytes);
void RemoveFile(const std::string& path);

// Runs one loader call. A rejection through the fatal path is counted and
// answered false (its text in *text); anything else goes on as it would.
template <class F>
bool Survives(F call, std::string* text = nullptr);

// A loader broke a promise that holds whatever its input: reported as a crash.
[[noreturn]] void Broken(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The engine as before its first record (what the records held on the heap
// returned too), with the camera as project 0, the
// tick counter at 1000 and a texture entry that hands out one dummy texture.
void FreshEngine();
// The engine as above with an object library written once from the fixture and
// opened afresh.
void FreshEngineWithLibrary(const std::string& libraryBytes);

// The engine with the landscape of the library (its entry "land"), level 1,
// once per process.
void StartLandscape(const std::string& libraryBytes);

// The main window, once per process.
void OpenMainWindow();
// The main window, then the Direct3D back end on the stand-in machine (its
// hardware or its software path, 64 x 48); once per process.
void StartBackEnd(bool hardware = true);
// The main window and the sound device on the silent output; again after StopSound.
void StartSound();
void StopSound();

// Counting, for Survives.
void CountInput();
void CountRejection();
// After a rejection, the release the game's fatal path makes (RestoreAll:
// devices, the lobby link, every record's heap blocks and the arena), so a
// fault of that release shows on the input that caused it; then what the
// harness started once (back end, sound, landscape) is started again.
void ReleaseAfterRejection();

// A rejected input leaves no file open: the game ends its process there, a
// harness goes on to the next input. What a loader keeps open for the next call
// (a library file, say) stays open once; a file open more often after this
// rejection than after the one before is a leak (the replays run every input
// twice, so that it shows on one input).
void CheckNothingLeftOpen();

template <class F>
bool Survives(F call, std::string* text) {
    CountInput();
    try {
        call();
    } catch (const Rejected& r) {
        CountRejection();
        if (text) *text = r.text;
        ReleaseAfterRejection();
        CheckNothingLeftOpen();
        return false;
    }
    return true;
}

}  // namespace fuzz
