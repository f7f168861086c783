// A project's script state in a save game, read into the instance of the script
// "door" bound to project 1.
#include <cstdio>
#include <memory>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmalloc.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Scrload.h"
#include "fuzzrig.h"
#include "scriptfixtures.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("scriptstate", argc, argv);
    for (const auto& [name, bytes] : fuzzscript::ListedScripts()) fuzz::WriteFixture(name, bytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FreshEngine();
    ResetScriptEngineForTest();
    SetScriptPath("LEVEL1");
    int k = MallocNewProject(-1);
    OrgProjectStruct* door = Pro[k];
    door->Flag |= PRO_INUSE;
    if (!fuzz::Survives([&] { BindScript("door.1", door, 0); }) || !door->pScriptInstance)
        fuzz::Broken("the fixture script does not bind");
    fuzz::WriteInput("save.dat", data, size);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen("save.dat", "rb"), std::fclose);
    if (!file) fuzz::Broken("cannot open the input");
    // After a rejection the release of the fatal path took the records.
    if (fuzz::Survives([&] { LoadScriptState(door, file.get()); })) door->pScriptInstance = nullptr;
    return 0;
}
