// Texture entries of the renderer table for tests and benchmarks that run the
// engine without a back end.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace rig {

struct TextureRequest {
    std::string name;
    int colorKey;
};

// Every request of RecordTexture, in order.
inline std::vector<TextureRequest>& TextureRequests() {
    static std::vector<TextureRequest> requests;
    return requests;
}

// One stable handle per name, as a back end gives.
inline void* TextureHandle(const std::string& name) {
    static std::map<std::string, int> handles;
    return &handles[name];
}

// A texture entry that records the request and answers the name's handle.
inline void* RecordTexture(const char* name, int colorKey) {
    TextureRequests().push_back({name, colorKey});
    return TextureHandle(name);
}

// One handle for every texture, asked for nothing.
inline void* AnyTexture(const char*, int) {
    static int handle;
    return &handle;
}

}  // namespace rig
