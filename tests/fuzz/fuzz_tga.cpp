// TGA pictures: decoded into a fresh texture cache, then read back from it by the
// loaders of both back ends, at full and at low detail.
#include <cstdlib>

#include "engine/Direct3d/Tga.h"
#include "game/Tessary/Kv_tsy.h"
#include "fuzzrig.h"
#include "platform/ddraw.h"

namespace {

constexpr const char* kCache = "24bits\\textures.dat";

void ReadBack(const char* name) {
    int alpha = 0;
    if (IDirectDrawSurface4* surface = LoadFromTGACache(&alpha, kCache, name, 8)) surface->Release();
    TextureInfoStruct info{};
    if (LoadFromTGACacheTo3DFX(&info, kCache, name, 8)) std::free(info.data);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("tga", argc, argv);
    fuzz::StartBackEnd();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CloseTextureCache();
    fuzz::RemoveFile(kCache);
    fuzz::WriteInput("24bits\\fuzz.tga", data, size);
    fuzz::Survives([] {
        if (!AddTGAToCache(kCache, "fuzz.tga")) return;
        OptionsMenu()->DetailLevel = 128;
        ReadBack("fuzz.tga");
        OptionsMenu()->DetailLevel = 0;
        ReadBack("FUZZ.TGA");
    });
    OptionsMenu()->DetailLevel = 128;
    return 0;
}
