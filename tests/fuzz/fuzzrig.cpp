/*
 * Turns a loader's fatal exit into an exception and rebuilds what it tore down, so that one
 * process can run many inputs. Begin comes first: it makes the working folder current and installs
 * the hook whose throw Survives catches. A harness then writes its input and makes the loader
 * call. After a rejection, ReleaseAfterRejection releases everything and uses the started flags to
 * bring back just what this process had running, and CheckNothingLeftOpen compares the open files.
 * Broken is the other way out: it aborts, which the fuzzer records as a crash.
 */
#include "fuzzrig.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/Camera.h"
#include "datakit/binary.h"
#include "engine/Direct3d/D3dmain.h"
#include "engine/Direct3d/D3dtex.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Direct3d/Tga.h"
#include "engine/Misc/Land.h"
#include "game/Misc/SaveGameFile.h"
#include "game/Network/MultiPlayer.h"
#include "platform/ddraw.h"
#include "platform/dsound.h"
#include "platform/win32.h"
#include "rig/display.h"
#include "rig/enginereset.h"
#include "rig/level.h"
#include "rig/textures.h"
#include "engine/Sound/Sound.h"
#include "system/System.h"
#include "game/Tessary/Kv_tsy.h"
#include "system/Fatal.h"
#include "game/Tessary/shell/Tessary.h"

// A rejection ends the game's process, so what a loader holds at that moment is
// not a leak: leaks are not looked for. Faults of undefined behaviour are crashes.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

namespace fuzz {

namespace {

const char* harnessName = "fuzz";
std::string workFolder;
// The process that made the folder. A forked child that exits runs the same exit handlers, and the
// comparison with this keeps it from deleting its parent's folder.
pid_t owner = 0;
// Counted per Survives call, before the call runs, so a harness that calls it twice for one input
// counts two.
unsigned long inputs = 0, rejections = 0;

// What the harness started once per process, to start again after a release.
bool backEndStarted = false, backEndHardware = true, soundStarted = false, landStarted = false;
std::string landLibrary;
std::string lastInput;  // the input's file: what is started again must not read it

// The throw unwinds through the loader to Survives or Starts; outside both it would end the
// process. Globals and raw pointers the loader had set stay as they were, hence the release
// afterwards.
void Reject(const char* text) { throw Rejected{text}; }

void RemoveWorkFolder() {
    if (::getpid() != owner || workFolder.empty()) return;
    std::error_code ec;
    // Steps out first, so that the current folder is not the one being deleted. The error codes
    // keep a failure here from throwing out of an exit handler.
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(workFolder, ec);
    workFolder.clear();
}

// "/tmp/fuzz-NAME.PID". A harness that crashed left its folder behind: the
// folders of processes that are gone are removed first.
std::string MakeWorkFolder(const char* name) {
    std::string prefix = std::string("fuzz-") + name + ".";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec)) {
        std::string folder = entry.path().filename().string();
        // The prefix ends in a dot, so "fuzz-world." does not match "fuzz-worldobjects.12".
        if (folder.compare(0, prefix.size(), prefix) != 0) continue;
        long pid = std::strtol(folder.c_str() + prefix.size(), nullptr, 10);
        // Signal 0 delivers nothing and just asks whether the process exists. ESRCH means it is
        // gone; any other error, such as a process of another user, leaves the folder alone. A
        // name without a number gives 0, which kill would take as the caller's own group.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(entry.path(), ec);
    }
    std::string folder = "/tmp/" + prefix + std::to_string(::getpid());
    // A dead process may have had this same id. The loop spared its folder because the id is alive
    // again, and create_directory answers false for a folder that exists.
    std::filesystem::remove_all(folder, ec);
    if (!std::filesystem::create_directory(folder, ec)) Broken("no working folder %s", folder.c_str());
    return folder;
}

void Finish() {
    if (::getpid() != owner) return;
    std::fprintf(stderr, "%s: %lu inputs, %lu rejected through the fatal path\n", harnessName, inputs,
                 rejections);
    RemoveWorkFolder();
}

// Paths among the arguments (corpus folders, inputs, crash-file prefixes) still
// name what they named once the working folder is current.
void AbsolutePaths(int* argc, char*** argv, const std::string& startFolder) {
    // Static because argv points into both vectors for the rest of the process.
    static std::vector<std::string> kept;
    static std::vector<char*> args;
    bool prefixGiven = false;
    for (int i = 1; i < *argc; ++i) {
        std::string a = (*argv)[i];
        if (!a.empty() && a[0] != '-' && a[0] != '/') {
            a = startFolder + "/" + a;
        } else {
            for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
                size_t n = std::strlen(flag);
                if (a.compare(0, n, flag) == 0) {
                    if (std::strcmp(flag, "-artifact_prefix=") == 0) prefixGiven = true;
                    // Started in "/work", "-dict=a.dict" becomes "-dict=/work/a.dict"; an empty or
                    // absolute value stays as given.
                    if (a.size() > n && a[n] != '/') a = std::string(flag) + startFolder + "/" + a.substr(n);
                }
            }
        }
        kept.push_back(a);
    }
    // The closing slash matters: libFuzzer puts the prefix directly before the file name.
    if (!prefixGiven) kept.push_back("-artifact_prefix=" + startFolder + "/");
    args.push_back((*argv)[0]);  // libFuzzer wants its own program name back
    // Pointers are taken once kept has stopped growing, since growth could move the strings.
    for (std::string& a : kept) args.push_back(a.data());
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
}

// A set-up step of the harness itself; its rejection is not counted.
template <class F>
bool Starts(F step) {
    try {
        step();
    } catch (const Rejected& r) {
        std::fprintf(stderr, "%s: %s\n", harnessName, r.text.c_str());
        return false;
    }
    return true;
}

}  // namespace

void OpenMainWindow() {
    if (!rig::OpenMainWindow()) Broken("the main window does not open");
}

void Begin(const char* name, int* argc, char*** argv) {
    harnessName = name;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string start = std::filesystem::current_path().string();
    AbsolutePaths(argc, argv, start);
    workFolder = MakeWorkFolder(name);
    std::filesystem::current_path(workFolder);
    owner = ::getpid();
    std::atexit(Finish);
    SetTestClock(true, 0);
    SetFatalHook(Reject);
}

void WriteFixture(const std::string& path, const std::string& bytes) {
    std::string name = path;
    for (char& c : name)
        if (c == '\\') c = '/';
    std::filesystem::path p(name);
    // A bare name such as "fuzz.wav" has no parent, and create_directories fails on an empty path.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    if (!datakit::WriteBytes(name, bytes)) Broken("cannot write %s", name.c_str());
}

void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    lastInput = path;
    WriteFixture(path, std::string(reinterpret_cast<const char*>(data), size));
}

void RemoveFile(const std::string& path) {
    std::string name = path;
    for (char& c : name)
        if (c == '\\') c = '/';
    std::error_code ec;
    std::filesystem::remove(name, ec);
}

void Broken(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", harnessName, text);
    // abort skips the exit handlers, so the folder is removed here.
    RemoveWorkFolder();
    std::abort();
}

void CountInput() { ++inputs; }
void CountRejection() { ++rejections; }

void FreshEngine() {
    ResetEngine();
    gPacketCounter = 1000;
    pPlayers = nullptr;
    nPlayers = 0;
    localPlayer = 0;
    if (!D3DRunning) CreateTextureFunc = rig::AnyTexture;
    // The first project after the reset, so it takes index 0 and a harness's own projects start at
    // 1.
    GetProject(nullptr, 0);  // the camera
}

void FreshEngineWithLibrary(const std::string& libraryBytes) {
    static bool written = false;
    // Later calls ignore libraryBytes, so a process can use one library here.
    if (!written) WriteFixture("objects.dat", libraryBytes);
    written = true;
    FreshEngine();
    if (!Starts([] { OpenObjectFile(); })) Broken("the fixture library does not open");
}

void StartLandscape(const std::string& libraryBytes) {
    landStarted = true;
    // On a restart libraryBytes is landLibrary itself, and the self-assignment changes nothing.
    landLibrary = libraryBytes;
    WriteFixture("objects.dat", libraryBytes);
    std::filesystem::create_directories("LEVEL1");
    ResetEngine();
    // The check below reads a negative gLandScape as "not started"; an index from before the reset
    // would pass it.
    gLandScape = gLandView = gWaterBottom = gHorizon = -1;  // emptied with the engine (after a release too)
    SunProInx = -1;
    CreateTextureFunc = rig::AnyTexture;
    gPacketCounter = 0;
    bool started = Starts([] {
        SetVideoParams(640, 480, 16);
        rig::StartLevel(400.0f, -50.0f);
    });
    if (!started || gLandScape < 0) Broken("the fixture landscape does not start");
}

void StartBackEnd(bool hardware) {
    if (backEndStarted) return;
    backEndStarted = true;
    backEndHardware = hardware;
    OpenMainWindow();
    std::filesystem::create_directories("24bits");
    DDResetForTest();
    DDSetCapsForTest(rig::SmallMachine(64, 48));  // its 8-bit mode is the software path
    InitTimer();
    CloseTextureCache();
    D3DUseHW = hardware ? 1 : 0;
    VideoCard = 0;
    UseDepthBuffer = 1;
    DeviceSinglepass = 1;
    ZSortOn = 1;
    FrontClipPlane = 1.0f;
    nCreateTexturesWithMipmaps = 8;
    KV_GetStd_OptionsMenu(&InfOptionsMenu);
    SetVideoParams(64, 48, 16);
    if (InitD3D(-1) != 1) Broken("the Direct3D back end does not start");
}

void StartSound() {
    // Unlike the back end, a second call is not skipped: it opens the device again, so StopSound
    // or a release belongs between two calls.
    soundStarted = true;
    OpenMainWindow();
    InitTimer();
    AudioUseSinkForTest(AUDIO_SINK_NULL);
    DoNotPlayAnySounds = 1;
    InhibitAsync = 1;  // every load on this thread
    if (InitFX(2, 16, 22050, 8) != 1) Broken("the sound device does not open");
}

void StopSound() {
    soundStarted = false;
    RestoreFX();
}

void CheckNothingLeftOpen() {
    // The files open after the rejection before, by path (a pipe or a socket has
    // a name of its own).
    static std::map<std::string, int> before;
    std::map<std::string, int> now;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        ++now[std::filesystem::read_symlink(it->path(), ignored).string()];
    }
    for (const auto& [path, n] : now) {
        auto was = before.find(path);
        // A file leaked once per rejection is recorded as 1, then found at 2 and reported. A path
        // new since the last rejection passes. The listing's own descriptor appears under "/proc/"
        // and is left out.
        if (was != before.end() && n > was->second && path != "/proc/self/fd" &&
            path.compare(0, 6, "/proc/") != 0)
            Broken("a rejected input left %s open (%d times now, %d after the rejection before)", path.c_str(), n,
                   was->second);
    }
    // Each rejection is compared with the one just before it, not with a highest count.
    before = std::move(now);
}

void ReleaseAfterRejection() {
    // The save game a rejected load was reading (the game's process ends there).
    if (GameFP) {
        std::fclose(GameFP);
        GameFP = nullptr;
    }
    RestoreAll();
    if (!lastInput.empty()) RemoveFile(lastInput);
    if (backEndStarted) {
        // Cleared first, since StartBackEnd returns at once while it is set.
        backEndStarted = false;
        StartBackEnd(backEndHardware);
    }
    if (soundStarted) StartSound();
    if (landStarted) StartLandscape(landLibrary);
}

}  // namespace fuzz
