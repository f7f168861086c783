// The object cache "LEVEL%d\ocache.dat": the pools filled to the sizes it
// lists, from the fixture library, where every entry has one free project
// already. A broken cache is one not used, never fatal.
#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Preload.h"
#include "fixtures.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("objcache", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FreshEngineWithLibrary(datakit::BuildObjectLibrary(fuzzfix::Library()));
    // The pool search for an entry's first project then ends at once, however
    // many projects the cache asks for.
    for (int i = 0; i < nFiles; ++i) MakeProject(i, 0);
    fuzz::WriteInput("LEVEL1\\ocache.dat", data, size);
    std::string text;
    if (!fuzz::Survives([] { LoadProjectList("LEVEL1\\ocache.dat"); }, &text))
        fuzz::Broken("the object cache is fatal: \"%s\"", text.c_str());
    return 0;
}
