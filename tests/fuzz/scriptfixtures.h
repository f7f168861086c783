// The script harnesses' fixtures, seeds and regression cases, written with the
// datakit writers (the seed writer calls ScriptSeeds).
#pragma once

#include <string>
#include <vector>

#include "datakit/scriptasm.h"
#include "datakit/scriptfiles.h"

namespace fuzzscript {

// A script of every kind of line: functions with and without parameters,
// variables, numbers, a text, a built-in, jumps and raw opcodes.
inline std::string DoorScript() {
    return datakit::ScriptImage(datakit::AssembleScript(R"(
var got runs
func startup n
  ref got
  ref n
  store
  ref runs
  ref runs
  num 1
  add
  store
  ret
func touched other nx ny nz
  ref got
  jz skip
  text "door"
  num 0
  text "startup"
  num 0.5
  call LUMCallScript
skip:
  num 2
  num 3
  xor
  jgz done
  jmp done
done:
  nop
  op 200 01 02
  ret
)"));
}

// The preload list's fixtures: one script in the level folder, one in "GLOBAL".
inline std::vector<std::pair<std::string, std::string>> ListedScripts() {
    return {{"LEVEL1\\door.scr", DoorScript()}, {"GLOBAL\\crate.scr", DoorScript()}};
}

struct Case {
    const char* harness;
    const char* kind;   // "seeds" or "regressions"
    std::string name;
    std::string bytes;
};

inline std::vector<Case> ScriptSeeds() {
    std::vector<Case> cases;
    cases.push_back({"script", "seeds", "door", DoorScript()});
    cases.push_back({"script", "seeds", "empty", datakit::ScriptImage(datakit::ScriptFile{})});

    datakit::ScriptPreloadList list;
    for (const char* name : {"door.scr", "crate.scr", "gone.scr"}) {
        datakit::ScriptListName entry;
        entry.name = name;
        list.names.push_back(entry);
    }
    cases.push_back({"scriptlist", "seeds", "three", datakit::ScriptListImage(list)});

    datakit::ScriptState state;   // the door's variables: got, runs, n, other, nx, ny, nz
    state.line = 5;
    state.variables = {1.0f, 2.0f, -1.0f, 0.0f, 0.5f, -0.5f, 0.0f};
    cases.push_back({"scriptstate", "seeds", "door", datakit::ScriptStateImage(state)});
    return cases;
}

}  // namespace fuzzscript
