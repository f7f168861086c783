// The looping-sounds section of a save game: every sound started again on its
// project, among the camera and three more projects.
#include <cstdio>
#include <memory>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/Sound/Sound.h"
#include "fixtures.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("loopsounds", argc, argv);
    for (const auto& [name, bytes] : fuzzfix::Sounds()) fuzz::WriteFixture(name, bytes);
    fuzz::StartSound();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FreshEngine();
    for (int i = 0; i < 3; ++i) GetProject(nullptr, 0);
    fuzz::WriteInput("save.dat", data, size);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen("save.dat", "rb"), std::fclose);
    if (!file) fuzz::Broken("cannot open the input");
    fuzz::Survives([&] { LoadAllLoopingSounds(file.get(), "the save game"); });
    fuzz::StopSound();
    fuzz::StartSound();
    return 0;
}
