// The engine without the game: linked from the engine, the program layer and the
// platform only, every file of the engine taken whole, so that any call the
// engine still makes up into the game fails the link. Runs a few engine steps.
#include <cstdio>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmalloc.h"
#include "system/Fatal.h"

int main() {
    const int index = MallocNewProject(-1);
    MallocVertexList(10);
    if (index < 0 || PMax <= index || VMax < 10) {
        std::printf("the engine alone did not allocate (project %d, PMax %d, VMax %d)\n", index, PMax, VMax);
        return 1;
    }
    FreeAllChunkMemory();
    std::printf("the engine links and runs alone\n");
    return 0;
}
