#include "datakit/aiguards.h"

namespace datakit {

ObjEntry MakeLof() { return MakeBox("Lof", 0.5f, 0.5f, 0.5f); }

ObjEntry MakeCover(const std::string& name, float halfX, float halfY, float halfZ) {
    return MakeBox(name, halfX, halfY, halfZ, 120, 100, 70);
}

std::vector<AIFileRecord> GuardRecords(const std::string& name, const std::vector<ObjVertex>& loop,
                                       const ObjVertex& post, const ObjVertex& facing) {
    AIFileRecord patrol;
    patrol.mode = "p";
    patrol.name = name;
    patrol.ext = "1";
    patrol.routes = loop;
    AIFileRecord guard;
    guard.mode = "g";
    guard.name = name;
    guard.ext = "2";
    guard.routes = {post, facing};
    return {patrol, guard};
}

std::string GuardScriptSource(int guard) {
    std::string n = std::to_string(guard);
    return "var arg\n"
           "func startup\n  ret\n"
           "func seeplayer arg\n  text \"seeplayer \"\n  num " + n + "\n  call LUMPrintValue\n  ret\n"
           "func heardfiring arg\n  text \"heardfiring \"\n  num " + n + "\n  call LUMPrintValue\n  ret\n"
           "func patrolend\n  text \"patrolend \"\n  num " + n + "\n  call LUMPrintValue\n  ret\n";
}

std::string WeaponRowScriptSource(int row) {
    return "func startup\n  num -1\n  num 17\n  num " + std::to_string(row) + "\n  call LUMSetProjectVars\n  ret\n";
}

}  // namespace datakit
