// A level for tests and benchmarks: the demo data folder that mkdemo writes, the
// start of a level as the game shell runs it, and the camera's aim.
#pragma once

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/Misc/Land.h"
#include "game/Tessary/shell/Tessary.h"
#include "platform/crt.h"

namespace rig {

// The build folder: the test and benchmark programs lie one folder below it.
inline std::string BuildDir() {
#ifdef TEST_BINARY_DIR
    return TEST_BINARY_DIR;
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
#endif
}

// Writes the demo data into the folder; true when mkdemo succeeded.
inline bool WriteDemo(const std::string& folder) {
    std::string command = "'" + BuildDir() + "/mkdemo' '" + folder + "' >/dev/null";
    return std::system(command.c_str()) == 0;
}

// Level 1 from the object library in the working directory, as the game shell
// starts it: the random generator seeded, the engine started with the moon in
// the sky, and the landscape "land" set up with the given view radius.
inline void StartLevel(float viewRadius, float horizonY = 0.0f) {
    OpenObjectFile();
    RunningLevel = 1;
    crt_srand(4711);
    Init3D();
    SetPlanet("skymoon", 0);
    InitLandFaces("land", nullptr, viewRadius, horizonY);
    // The level's own script may have set the landscape up first, with its radius.
    SetViewRadius(viewRadius);
}

// Turns a project to look along (dx, dy, dz) with its Right axis level.
inline void LookAlong(OrgProjectStruct* p, float dx, float dy, float dz) {
    float n = std::sqrt(dx * dx + dy * dy + dz * dz);
    p->Dof.RX = dx / n, p->Dof.RY = dy / n, p->Dof.RZ = dz / n;
    float h = std::sqrt(p->Dof.RX * p->Dof.RX + p->Dof.RZ * p->Dof.RZ);
    p->Right.RX = p->Dof.RZ / h, p->Right.RY = 0, p->Right.RZ = -p->Dof.RX / h;
    p->Up.RX = p->Dof.RY * p->Right.RZ - p->Dof.RZ * p->Right.RY;
    p->Up.RY = p->Dof.RZ * p->Right.RX - p->Dof.RX * p->Right.RZ;
    p->Up.RZ = p->Dof.RX * p->Right.RY - p->Dof.RY * p->Right.RX;
}

}  // namespace rig
