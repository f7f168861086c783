// Plays a small level in the working folder the way the game does across runs:
// preloads the level's caches, makes the level's projects and animations, and
// writes the caches at the level end. Prints the table sizes after the preload
// and after the play; the log is the standard output.
#include <cstdio>
#include <initializer_list>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Animate.h"
#include "engine/3dcode/Preload.h"

namespace {

int CountProjects(const char* name) {
    int di = GetDataIndex(name), n = 0;
    for (int i = 0; i < PMax; ++i) n += Pro[i]->DataIndex == di;
    return n;
}

int CountTriples(const char* name) {
    int di = GetDataIndex(name), n = 0;
    for (int i = 0; i < OMax; ++i) n += Obj[i]->DataIndex == di && Obj[i]->ObjectType == OBJECT_LARGE;
    return n;
}

void Summary(const char* when) {
    char counts[256];
    int n = 0;
    for (const char* name : {"crate", "tower", "guard"})
        n += std::snprintf(counts + n, sizeof counts - n, " %s=%d/%d", name, CountProjects(name), CountTriples(name));
    std::printf("%s PMax=%d OMax=%d AMax=%d%s\n", when, PMax, OMax, AMax, counts);
    std::fflush(stdout);
}

void Play() {
    int crates[3];
    for (int& k : crates) {
        k = GetProject("crate", 0);
        GetObjects(k);
    }
    FreeProject(Pro[crates[1]]);
    GetObjects(GetProject("tower", 0));
    int walk = LoadAnimation(0, 3, "ANM\\guard.anm", 1.0f, 1);
    int fall = LoadAnimation(4, 0xFFFF, "ANM\\guard.anm", 1.0f, 0);
    for (int i = 0; i < 2; ++i) {
        int guard = GetProject("guard", 0);
        AddAnimationToProject(guard, walk);
        AddAnimationToProject(guard, fall);
        Morph(guard, 0, 0.5f, 1.0f);
    }
}

}  // namespace

int main() {
    GetProject(nullptr, 0);  // the camera, made before the caches are read
    LoadAniList("LEVEL1\\acache.dat");
    LoadProjectList("LEVEL1\\ocache.dat");
    Summary("PRELOADED");
    Play();
    Summary("PLAYED");
    SaveAniList("LEVEL1\\acache.dat");
    SaveProjectList("LEVEL1\\ocache.dat");
    return 0;
}
