// The script-event section of a save game: delayed script calls of the bound
// instance of project 1 (functions "Explode" of two parameters and "Tick" of
// none), queued at the current tick 1000 plus their saved delay, then run.
#include <cstdio>
#include <memory>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/Misc/Event.h"
#include "game/Network/MultiPlayer.h"
#include "game/Script/Scrfunc.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Scrload.h"
#include "game/Script/Scrmem.h"
#include "fuzzrig.h"

namespace {

// Both functions return at once: a call that falls due runs and ends, so only the
// section itself can be rejected.
uint16_t params[2] = {0, 1};
FuncInfoStruct functions[2] = {{"Explode", 0, 2, params}, {"Tick", 0, 0, nullptr}};
InstructionStruct lines[1] = {{OP_RETURN, 0, {0}, {nullptr}}};
ScriptStruct script{"bomb.scr", 8, 2, functions, nullptr, 1, lines};
ScriptInstanceStruct instance{};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("events", argc, argv);
    instance.ScriptCode = &script;
    instance.VarStart = static_cast<uint16_t>(AllocateVariableMem(2));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FreshEngine();
    OrgProjectStruct* bomb = Pro[GetProject(nullptr, 0)];
    bomb->pScriptInstance = &instance;
    instance.pProject = bomb;
    fuzz::WriteInput("save.dat", data, size);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen("save.dat", "rb"), std::fclose);
    if (!file) fuzz::Broken("cannot open the input");
    fuzz::Survives([&] {
        LoadAllScriptEvents(file.get());
        for (int i = 0; i < 3; ++i) {
            ++gPacketCounter;
            CheckEvents();
        }
    });
    DeleteAllEvents();
    return 0;
}
