// The lobby's reading of the game's shared input: the input is a run of memory
// images (544 bytes each, as any process may have left them), read one after the
// other as the lobby reads one per tick and coded into the local player's frame.
// Whatever the memory holds, a read gives a snapshot or nothing, and every frame
// is one player's: look bytes the game reads back, steps of at most 7 and a
// weapon key of at most 12.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzzrig.h"
#include "lobby/KeyBindings.h"
#include "platform/inputshare.h"

namespace {

constexpr size_t kImage = 544;
// The memory of a process id that is no game's: this harness's own id, far up.
uint32_t SharePid() { return 0x40000000u + static_cast<uint32_t>(::getpid()); }
std::string shareName;

void RemoveShare() { ::unlink(shareName.c_str()); }

void Fill(const uint8_t* image) {
    int fd = ::open(shareName.c_str(), O_CREAT | O_RDWR, 0600);
    if (fd < 0) fuzz::Broken("no shared memory %s", shareName.c_str());
    if (::ftruncate(fd, kImage) != 0 || ::pwrite(fd, image, kImage, 0) != static_cast<ssize_t>(kImage))
        fuzz::Broken("the shared memory cannot be written");
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("inputshare", argc, argv);
    lobby::LobbyLogEnable(false);
    shareName = InputShareName(SharePid());
    if (shareName.empty()) fuzz::Broken("no folder for the shared input");
    std::atexit(RemoveShare);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const lobby::Bindings bindings = lobby::DefaultBindings();
    uint8_t image[kImage] = {};
    std::memcpy(image, data, size < kImage ? size : kImage);
    Fill(image);
    InputShareReader reader;
    if (!InputShareOpen(&reader, SharePid())) fuzz::Broken("the shared memory does not open");
    lobby::MouseTrack mouse;
    lobby::TapTrack taps;
    for (size_t at = 0; at < size || at == 0; at += kImage) {
        std::memset(image, 0, sizeof image);
        std::memcpy(image, data + at, size - at < kImage ? size - at : kImage);
        Fill(image);
        InputSnapshot snapshot;
        bool live = InputShareRead(reader, &snapshot);
        lobby::Frame f = lobby::CodeFrame(bindings, live ? &snapshot : nullptr, &mouse, &taps);
        if (f[0] != 1) fuzz::Broken("a frame for %u players", f[0]);
        for (int k : {1, 2}) {
            int8_t b = static_cast<int8_t>(f[k]);
            int pixels = lobby::LookPixels(b);
            if (pixels < -29 || pixels > 29 || lobby::LookByte(pixels) != b) fuzz::Broken("look byte %d", b);
        }
        for (int nibble : {f[3] & 0xF, f[3] >> 4}) {
            int step = nibble >= 8 ? nibble - 16 : nibble;
            if (step < -7 || step > 7) fuzz::Broken("a step of %d", step);
        }
        if ((f[4] >> 3) > 12) fuzz::Broken("weapon key %d", f[4] >> 3);
        if (size == 0) break;
    }
    InputShareClose(&reader);
    return 0;
}
