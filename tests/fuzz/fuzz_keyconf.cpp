// The lobby's reading of the key file "keyconf.dat": whatever the text, every
// action ends with at most eight keys, each a scan code or a mouse button, none twice.
#include <algorithm>
#include <string>

#include "fuzzrig.h"
#include "lobby/KeyBindings.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("keyconf", argc, argv);
    lobby::LobbyLogEnable(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lobby::Bindings b = lobby::ParseKeyConf(std::string(reinterpret_cast<const char*>(data), size));
    for (int a = 0; a < lobby::ACT_COUNT; ++a) {
        const std::vector<int>& keys = b.keys[a];
        if (keys.size() > lobby::kMaxKeysPerAction) fuzz::Broken("%s has %zu keys", lobby::ActionName(a), keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] < 1 || keys[i] >= lobby::kMouse1 + 3) fuzz::Broken("%s has key %d", lobby::ActionName(a), keys[i]);
            if (std::count(keys.begin(), keys.end(), keys[i]) != 1) fuzz::Broken("%s has a key twice", lobby::ActionName(a));
        }
    }
    return 0;
}
