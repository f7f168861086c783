// The effects section of a save game: one entry after the other for the projects
// 1 to 4, as the bindings section reads them.
#include <cstdio>
#include <memory>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmalloc.h"
#include "game/Tessary/combat/Effects.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("effects", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FreshEngine();
    ResetEffectsForTest();
    MallocNewProject(-1);  // the camera
    OrgProjectStruct* projects[4];
    for (OrgProjectStruct*& p : projects) {
        int k = MallocNewProject(-1);
        p = Pro[k];
        p->Flag |= PRO_INUSE;
    }
    fuzz::WriteInput("save.dat", data, size);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen("save.dat", "rb"), std::fclose);
    if (!file) fuzz::Broken("cannot open the input");
    bool read = fuzz::Survives([&] {
        for (OrgProjectStruct* p : projects) {
            LoadSmokeEffect(p, file.get());
            // A smoking project always has its emitter back.
            if ((p->EffectFlag & EFFECT_SMOKING) && !p->pEffect) fuzz::Broken("Pro[%d] smokes without a record", p->ProInx);
        }
    });
    if (!read) return 0;  // the release of the fatal path took the records
    for (OrgProjectStruct* p : projects)
        if (p->pEffect) FreeEffect(p);
    return 0;
}
