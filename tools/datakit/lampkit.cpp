/*
 * Makes the lamp's object and script, and adds the lamp to a level's library, world list and
 * GLOBAL folder.
 */
#include "datakit/lampkit.h"

#include <filesystem>
#include <system_error>

#include "datakit/scriptasm.h"

namespace datakit {

ObjEntry MakeLamp(const std::string& name) { return MakeBox(name, 1.5f, 2.0f, 1.5f, 255, 236, 180); }

// The colour goes into the text as given, without clamping.
std::string LampScriptSource(int red, int green, int blue) {
    // Mode 0 bakes no light into a moving project: the lamp counts as moving for
    // the call, then stands still.
    return "func startup\n"
           "  num -1\n  num 1\n  num 1\n  call LUMSetProjectVars\n"
           "  num -1\n  num " + std::to_string(red) + "\n  num " + std::to_string(green) + "\n  num " +
           std::to_string(blue) + "\n  num 0\n  call LUMSetLight\n"
           "  num -1\n  num 1\n  num 0\n  call LUMSetProjectVars\n"
           "  num -1\n  num 2\n  num 0\n  call LUMSetProjectVars\n"
           "  ret\n";
}

bool AddLamp(const std::string& dir, ObjectLibrary& library, std::vector<WorldEntry>& world, ObjVertex at,
             float angle) {
    // Library and world are changed before the script is written, so they keep the lamp even when
    // the result is false.
    library.entries.push_back(MakeLamp());
    world.push_back(Facing("lamp_1", at, angle));
    // The error code is not looked at; the result comes from the script write alone.
    std::error_code ec;
    std::filesystem::create_directories(dir + "/GLOBAL", ec);
    return WriteScriptSource(dir + "/GLOBAL/lamp.scr", LampScriptSource(255, 220, 150));
}

}  // namespace datakit
