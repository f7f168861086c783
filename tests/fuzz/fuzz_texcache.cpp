// The texture cache "24bits\textures.dat" as found on disk: the pictures its
// directory names read back by both back ends' loaders, and a new picture added.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Direct3d/Tga.h"
#include "fixtures.h"
#include "fuzzrig.h"
#include "platform/ddraw.h"

namespace {

constexpr const char* kCache = "24bits\\textures.dat";

// The first names of the input's directory, as the harness asks for them.
std::vector<std::string> Names(const uint8_t* data, size_t size) {
    std::vector<std::string> names;
    for (size_t i = 0; i < 4 && 4 + 17 * (i + 1) <= size; ++i) {
        const char* field = reinterpret_cast<const char*>(data + 4 + 17 * i);
        names.emplace_back(field, strnlen(field, 13));
    }
    names.push_back("missing.tga");
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("texcache", argc, argv);
    fuzz::StartBackEnd();
    for (const auto& [name, bytes] : fuzzfix::Pictures()) fuzz::WriteFixture(name, bytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CloseTextureCache();
    fuzz::WriteInput(kCache, data, size);
    std::vector<std::string> names = Names(data, size);
    fuzz::Survives([&] {
        for (const std::string& name : names) {
            int alpha = 0;
            if (IDirectDrawSurface4* surface = LoadFromTGACache(&alpha, kCache, name.c_str(), 8)) surface->Release();
            TextureInfoStruct info{};
            if (LoadFromTGACacheTo3DFX(&info, kCache, name.c_str(), 8)) std::free(info.data);
        }
        AddTGAToCache(kCache, "Crate.tga");
    });
    return 0;
}
