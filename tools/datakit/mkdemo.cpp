// Writes the demo data folder the game is played on.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "datakit/wavfile.h"

namespace {

// The level's music on the CD, the ambient loop and a few effects.
bool WriteSounds(const std::string& dir) {
    using datakit::WavFormat;
    std::error_code ec;
    std::filesystem::create_directories(dir + "/CDAUDIO", ec);
    std::filesystem::create_directories(dir + "/SOUNDS/FX", ec);

    WavFormat music;
    music.channels = 2;
    music.bits = 16;
    music.rate = 22050;
    WavFormat effect16;
    effect16.bits = 16;
    effect16.rate = 22050;
    WavFormat effect8;  // 8-bit mono at 11025

    return datakit::WriteWav(dir + "/CDAUDIO/track02.wav", music, datakit::MusicTrack(music, 19.2)) &&
           datakit::WriteWav(dir + "/Track2.wav", effect8, datakit::Noise(effect8, 4.0, 0.12, 17)) &&
           datakit::WriteWav(dir + "/SOUNDS/rakexplo.wav", effect16,
                             datakit::Noise(effect16, 1.2, 0.9, 4711, 1.0)) &&
           datakit::WriteWav(dir + "/SOUNDS/FX/fall.wav", effect8, datakit::Sweep(effect8, 0.6, 800.0, 200.0, 0.7)) &&
           datakit::WriteWav(dir + "/SOUNDS/FX/cswim.wav", effect8, datakit::Noise(effect8, 0.5, 0.3, 99, 0.3));
}

}  // namespace

#include "datakit/datakit.h"

namespace {

// The first small object library: the ground, a crate and a tower.
datakit::ObjectLibrary DemoLibrary() {
    datakit::ObjectLibrary library;
    library.entries.push_back(datakit::MakeGrid("ground", 8, 128.0f, 0.0f, 90, 120, 60));
    library.entries.push_back(datakit::MakeBox("crate", 16.0f, 16.0f, 16.0f, 150, 110, 60));
    library.entries.push_back(datakit::MakeBox("tower", 40.0f, 160.0f, 40.0f, 130, 130, 140));
    return library;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdemo <folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    if (!WriteSounds(dir)) {
        std::fprintf(stderr, "%s: cannot write the sounds\n", dir.c_str());
        return 1;
    }
    if (!datakit::WriteObjectLibrary(dir + "/objects.dat", DemoLibrary())) {
        std::perror((dir + "/objects.dat").c_str());
        return 1;
    }
    std::printf("demo data written to %s\n", dir.c_str());
    return 0;
}
