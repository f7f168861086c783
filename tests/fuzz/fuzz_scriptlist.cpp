// The level's script preload list "LEVEL1\scrcache.dat": the listed scripts that
// exist are loaded, then the list is written anew. A broken list only ends the
// preload: it is never fatal.
#include <string>

#include "game/Script/Scrinst.h"
#include "game/Script/Scrload.h"
#include "fuzzrig.h"
#include "scriptfixtures.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("scriptlist", argc, argv);
    for (const auto& [name, bytes] : fuzzscript::ListedScripts()) fuzz::WriteFixture(name, bytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetScriptEngineForTest();
    SetScriptPath("LEVEL1");
    fuzz::WriteInput("LEVEL1\\scrcache.dat", data, size);
    std::string text;
    bool survived = fuzz::Survives(
        [] {
            LoadScriptList("LEVEL1\\scrcache.dat");
            SaveScriptList("LEVEL1\\scrcache.dat");
        },
        &text);
    if (!survived) fuzz::Broken("a broken preload list is fatal: %s", text.c_str());
    return 0;
}
