// What the AI's guards need of a level: the invisible line-of-fire ray, an object
// that gives cover, the guards' records of the level's AI file and their script,
// which logs what the guards notice.
#pragma once

#include <string>
#include <vector>

#include "datakit/aifiles.h"
#include "datakit/objects.h"

namespace datakit {

// "Lof": a small box with a collision mesh, cast once per ray.
ObjEntry MakeLof();
// A crate whose horizontal extents (2 x halfX, 2 x halfZ) lie between 60 and 300:
// the AI hides behind it.
ObjEntry MakeCover(const std::string& name, float halfX = 40.0f, float halfY = 30.0f, float halfZ = 40.0f);
// A patrol ("p") walking the loop of points and a guard post ("g") at post,
// facing along facing (a point one step ahead).
std::vector<AIFileRecord> GuardRecords(const std::string& name, const std::vector<ObjVertex>& loop,
                                       const ObjVertex& post, const ObjVertex& facing);
// A guard's script: logs a line in "seeplayer", "heardfiring" and "patrolend",
// each followed by the guard's number, so that the log tells the guards apart;
// the first two the first time only (they come every tick the guard sees or hears).
std::string GuardScriptSource(int guard = 1);
// Script lines that log "<what> <guard>" the first time they run: the variable
// flag marks it done; later runs jump to the label after.
std::string OnceLine(const std::string& flag, const std::string& what, int guard, const std::string& after);
// The script of a hand weapon a guard carries: the weapon fires the given row of
// the weapon table (without one it fires row 0, the knife's, whose shots do not
// fly).
std::string WeaponRowScriptSource(int row);

}  // namespace datakit
